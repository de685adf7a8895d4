/*
 * Expands a preset and its parameters into a finished motion, and writes such motions into a
 * composition. The unshifted motion comes from a recipe or the catalog, then gets its sideways
 * offset and inward yaw, and last its delay. Baking repeats this for each device layer that names
 * a preset.
 */
#include "core/choreography/DeviceMotionExpander.hpp"

#include <algorithm>

#include "core/choreography/DeviceMotionRecipes.hpp"
#include "core/choreography/DeviceMotionWriting.hpp"
#include "core/choreography/SignedZero.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"

namespace klipo {

namespace {

DeviceMotion base(const DeviceMotionPreset& preset, const DeviceMotionParams& params) {
    // A recipe wins over the catalog; an empty result falls through to it.
    if (auto recipe = DeviceMotionRecipes::build(preset.rawValue(), params.durationSec, params.direction,
                                                 params.intensity))
        return *recipe;
    if (preset == DeviceMotionPreset::riseYaw360NoBlur) {
        DeviceMotion motion = DeviceMotionReferenceCatalog::expand(DeviceMotionPreset::riseYaw360, params);
        motion.scene3D.motionBlur = 0;
        return motion;
    }
    return DeviceMotionReferenceCatalog::expand(preset, params);
}

// Shifts the device sideways by `a` canvas heights and, for a 3D device,
// turns it by `f` degrees towards the canvas centre.
void anchor(DeviceMotion& motion, double a, double f) {
    // A centred device has no inward side, so the yaw is skipped too.
    if (a == 0) return;
    if (!motion.placement.track.empty()) {
        for (auto& key : motion.placement.track) key.offset.x = unsignedZero(key.offset.x + a);
    } else {
        // Without placement keys the offset goes into the first x track, or into a new one with a
        // single key, so it is applied only once.
        auto it = std::find_if(motion.tracks.begin(), motion.tracks.end(),
                               [](const PropertyTrack& t) { return t.property == AnimProperty::x; });
        if (it != motion.tracks.end()) {
            for (auto& key : it->keyframes) key.value = unsignedZero(key.value + a);
        } else {
            motion.tracks.push_back({AnimProperty::x, {{0, a, TimingCurve::linear(), {}, {}}}});
        }
    }
    if (f == 0 || !motion.uses3D) return;
    // An offset of 0.2 with 20 degrees gives a yaw of -20; an offset of -0.2 gives +20.
    const double yaw = a > 0 ? -f : f;
    if (motion.scene3D.poseTrack.empty()) {
        motion.scene3D.tiltDegrees.y = unsignedZero(motion.scene3D.tiltDegrees.y + yaw);
    } else {
        for (auto& key : motion.scene3D.poseTrack) key.tiltDegrees.y = unsignedZero(key.tiltDegrees.y + yaw);
    }
}

}  // namespace

DeviceMotion DeviceMotionExpander::expand(const DeviceMotionPreset& preset, const DeviceMotionParams& params) {
    DeviceMotion motion = base(preset, params);
    anchor(motion, params.anchorX, params.faceInwardDeg);
    // The delay comes last so that it also moves an x key added by `anchor`.
    return motion.delayed(params.startAtSec);
}

CompositionSpec DeviceMotionExpander::bake(CompositionSpec spec) {
    for (CompositionScene& scene : spec.scenes) {
        for (CompositionLayer& layer : scene.layers) {
            const DeviceContent* device = layer.content.asDevice();
            if (!device || !device->motionPreset) continue;
            // Copied, because writing into the layer drops the reference `device` points to.
            const DeviceMotionRef ref = *device->motionPreset;
            DeviceMotionWriting::writeInto(expand(ref.preset, ref.params), scene, layer);
        }
    }
    return spec;
}

}  // namespace klipo
