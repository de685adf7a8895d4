#pragma once

#include <cstdint>
#include <filesystem>

#include "core/theme/DeviceMockup.hpp"

namespace klipo {

// Measures the screen hole of a device frame picture: the transparent area
// that the border cannot reach, as a rectangle in fractions of the picture
// and a corner radius, the geometry the device catalog carries.
struct AlphaCutout {
    struct Result {
        NormalizedRect screen;            // y from the top edge
        double cornerRadiusFraction = 0;  // of the hole's shorter side, 0 … 0.5
        int frameWidth = 0;
        int frameHeight = 0;

        bool operator==(const Result&) const = default;
    };

    // A pixel is transparent when its alpha is below `alphaThreshold`.
    // Throws Failure. The picture is read through ImageFile, so its pixel
    // count, and with it the mask and the fill stack, stay under its cap.
    static Result detect(const std::filesystem::path& pngAt, std::uint8_t alphaThreshold);
};

}  // namespace klipo
