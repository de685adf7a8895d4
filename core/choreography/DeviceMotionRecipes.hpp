#pragma once

#include <optional>
#include <string_view>

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"

namespace klipo {

// The thirteen motions written by hand rather than read from the reference
// catalog: fixed key tables stretched by the duration, mirrored by the
// direction and, in places, scaled by the intensity.
struct DeviceMotionRecipes {
    static bool has(std::string_view presetID);
    // None for an id without a recipe. `durationSec` none means the natural length.
    static std::optional<DeviceMotion> build(std::string_view presetID, std::optional<double> durationSec,
                                             DeviceMotionDirection direction, double intensity);
};

}  // namespace klipo
