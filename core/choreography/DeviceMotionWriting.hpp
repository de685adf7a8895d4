#pragma once

namespace klipo {

struct DeviceMotion;
struct CompositionScene;
struct CompositionLayer;

// The one rewrite of a device layer by a motion, shared by the editor's
// apply and the reader's bake so the two never drift apart.
struct DeviceMotionWriting {
    // Does nothing to a layer that is not a device.
    static void writeInto(const DeviceMotion& motion, CompositionScene& scene, CompositionLayer& layer);
};

}  // namespace klipo
