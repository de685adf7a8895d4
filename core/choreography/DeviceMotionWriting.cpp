/*
 * Turns a device motion into layer data, either over an existing device layer or as a one-scene
 * preview. apply checks the indices and the content type, then hands scene and layer to writeInto,
 * which overwrites the layer's motion fields and may lengthen the scene. previewSpec builds its
 * own spec without going through writeInto, so a field added to the motion has to be handled in
 * both. firstDeviceLayer finds the pair of indices that apply takes.
 */
#include "core/choreography/DeviceMotionWriting.hpp"

#include "core/choreography/DeviceMotion.hpp"
#include "core/support/TimeOrder.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {

void DeviceMotionWriting::writeInto(const DeviceMotion& motion, CompositionScene& scene, CompositionLayer& layer) {
    DeviceContent* device = layer.content.asDevice();
    if (!device) return;
    // Whatever the motion lacks is cleared, so nothing from an earlier motion lingers under the
    // new one.
    device->scene3D = motion.uses3D ? std::optional(motion.scene3D) : std::nullopt;
    device->placement = motion.placement.track.empty() ? std::nullopt : std::optional(motion.placement);
    // With no motion preset named any more, a later preset bake has no motion to expand over these
    // tracks.
    device->motionPreset.reset();
    layer.enter = motion.enter;
    layer.tracks = motion.tracks;
    // The motion plays from the layer's start, so the scene must reach past
    // the layer's offset; a layer starting before the scene counts from 0.
    const double start = layer.fromSec > 0 ? layer.fromSec : 0.0;
    const double needed = start + motion.sceneDurationSec;
    // A scene timed in beats keeps its length, and no scene is shortened: a 3 s motion on a layer
    // at 1.5 s stretches a 4 s scene to 4.5 s.
    if (!scene.durationBeats && scene.durationSec < needed) scene.durationSec = needed;
}

bool DeviceMotion::apply(CompositionSpec& spec, std::ptrdiff_t scene, std::ptrdiff_t layer) const {
    if (scene < 0 || std::size_t(scene) >= spec.scenes.size()) return false;
    CompositionScene& target = spec.scenes[std::size_t(scene)];
    if (layer < 0 || std::size_t(layer) >= target.layers.size()) return false;
    CompositionLayer& device = target.layers[std::size_t(layer)];
    // writeInto skips other content silently, so the check is repeated here to report false.
    if (!device.content.asDevice()) return false;
    DeviceMotionWriting::writeInto(*this, target, device);
    return true;
}

CompositionSpec DeviceMotion::previewSpec(const std::string& screenPath, const CompositionOutput& output) const {
    DeviceContent device;
    device.mockup = DeviceMockup::iPhone16Pro();
    device.screen = ScreenSource::still(screenPath);
    device.basePaddingPx = 82.0;
    if (!placement.track.empty()) device.placement = placement;
    if (uses3D) device.scene3D = scene3D;

    CompositionLayer layer;
    layer.fromSec = 0;
    layer.position = PixelPoint{960, 540};  // the gallery's stage, whatever the output size
    layer.opacity = 1.0;
    layer.enter = enter;
    layer.tracks = tracks;
    layer.content.value = std::move(device);

    CompositionScene scene;
    scene.durationSec = timeorder::atLeast(sceneDurationSec, 0.1);
    scene.layers.push_back(std::move(layer));

    CompositionSpec spec;
    spec.schemaVersion = 1;
    spec.output = output;
    spec.background = BackgroundFill::solid(RGBAColor(0.05, 0.05, 0.08, 1.0));
    spec.scenes.push_back(std::move(scene));
    spec.seed = 0;
    return spec;
}

std::optional<std::pair<std::size_t, std::size_t>> DeviceMotion::firstDeviceLayer(const CompositionSpec& spec) {
    for (std::size_t s = 0; s < spec.scenes.size(); ++s)
        for (std::size_t l = 0; l < spec.scenes[s].layers.size(); ++l)
            if (spec.scenes[s].layers[l].content.asDevice()) return std::pair(s, l);
    return std::nullopt;
}

}  // namespace klipo
