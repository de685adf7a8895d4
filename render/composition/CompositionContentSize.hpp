#pragma once

#include <filesystem>
#include <optional>

#include "core/composition/CompositionLayer.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The natural size of a layer's content in output pixels, before the
// layer's own transform, for the inspector. Text is measured as the text
// layer lays it out, images by their pixels (at `heightFraction` of the
// output height when set), shapes by their fractions of the canvas. Device,
// video and fill layers, and anything that cannot be measured, give (0, 0).
struct CompositionContentSize {
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    // An image's pixels are counted from its file's header alone.
    static Size of(const CompositionLayer& layer, const CompositionSpec& spec,
                   const std::optional<std::filesystem::path>& assetRoot);
    // An image layer whose picture is `width` × `height` pixels.
    static Size ofImage(const ImageContent& image, double width, double height, const CompositionSpec& spec);
};

}  // namespace klipo
