#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

// Brand colours from an app's icon.
struct IconPaletteExtractor {
    struct Palette {
        std::vector<RGBAColor> colors;  // most frequent first, alpha 1
        double weightedLuminance = 0.5;
        bool operator==(const Palette&) const = default;
    };

    // The side of the sample the colour statistics run on.
    static constexpr int sampleSide = 48;

    // `under` itself when it is an image file name (png, jpg, jpeg, heic),
    // else the best image below it: inside an ".appiconset" and named "icon"
    // first, then the larger file, then path order.
    static std::optional<std::filesystem::path> findIconImage(const std::filesystem::path& under);

    // The image drawn into 48 × 48 by area averaging; of the pixels at least
    // half opaque, the `maxColors` most frequent cells of a 16-level grid
    // (ties by cell) as their mean colours, and the mean luminance (0.5 when
    // no pixel counts). A negative count counts as 0.
    static Palette dominantColors(const Raster& image, int maxColors);

    // The most saturated colour with luminance strictly inside 0.08…0.95
    // (the earliest among equals), else the first colour; none for none.
    static std::optional<RGBAColor> pickAccent(const std::vector<RGBAColor>& colors);

    // The 48 × 48 sample: premultiplied RGBA bytes, rows from the image's top.
    static std::vector<std::uint8_t> sample(const Raster& image);
};

}  // namespace klipo
