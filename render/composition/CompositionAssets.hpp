#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/geometry/GeometryTypes.hpp"
#include "core/support/FileStamp.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// Asset paths of a composition, resolved by the one rule every layer kind
// and the audio mux share (`CompositionAssetPath`).
struct CompositionAssets {
    static std::filesystem::path resolve(std::string_view path, const std::optional<std::filesystem::path>& assetRoot);
    // An image fill with a non-empty path gets the resolved path; every
    // other fill comes back unchanged.
    static BackgroundFill absolutized(const BackgroundFill& fill, const std::optional<std::filesystem::path>& assetRoot);
};

// A crop of an image in fractions of its extent (top-left origin), moved so
// its lower-left corner sits at the origin.
struct CompositionSourceCrop {
    // No rect: the image unchanged. The rect is clamped into the image (each
    // side at least 0.001 before the edge limit), so a crop at the right or
    // bottom edge can be empty.
    static Image apply(const Image& image, const std::optional<NormalizedRect>& rect);
};

}  // namespace klipo
