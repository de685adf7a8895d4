#pragma once

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"

namespace klipo {

// Turns motion preset references into explicit motions: the hand-built
// recipes or the reference catalog, then the anchor, the face-inward yaw and
// the start delay that every motion shares.
struct DeviceMotionExpander {
    static DeviceMotion expand(const DeviceMotionPreset& preset, const DeviceMotionParams& params);
};

}  // namespace klipo
