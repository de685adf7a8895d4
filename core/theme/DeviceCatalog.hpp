#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/theme/DeviceMockup.hpp"

namespace klipo {

// One phone frame of the built-in catalog. Rows are never written to JSON;
// documents store only `id`.
struct BundledDevice {
    std::string id;
    std::string displayName;
    // The frame image is "<resourceName>.png" among the render resources.
    std::string resourceName;
    // Fractions of the frame image's width (x, width) and height (y, height).
    NormalizedRect screen;
    // Times the shorter side of the screen rectangle in pixels.
    double screenCornerRadiusFraction = 0;
    // Frame image width divided by height.
    double frameAspect = 0;

    bool operator==(const BundledDevice&) const = default;
};

struct DeviceCatalog {
    // The 28 rows, built once on first use.
    static const std::vector<BundledDevice>& all();
    static const BundledDevice& iPhone16Pro();
    static const BundledDevice& defaultDevice();
    // Exact, case-sensitive, untrimmed match; no fallback.
    static std::optional<BundledDevice> device(std::string_view id);
};

}  // namespace klipo
