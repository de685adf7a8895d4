#pragma once

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"

namespace klipo {

struct CompositionSpec;

// Turns motion preset references into explicit motions: the hand-built
// recipes or the reference catalog, then the anchor, the face-inward yaw and
// the start delay that every motion shares.
struct DeviceMotionExpander {
    static DeviceMotion expand(const DeviceMotionPreset& preset, const DeviceMotionParams& params);

    // Every device layer naming a motion preset gets that motion written in
    // and loses the reference; every other layer stays as it was. Layers are
    // rewritten in order, so a scene ends up as long as its longest motion.
    static CompositionSpec bake(CompositionSpec spec);
};

}  // namespace klipo
