/*
 * Edits the device layers of a CompositionSpec in place, each addressed by scene and layer index.
 * The update functions run a callback on the payload, while the 2D/3D switch and the motion preset
 * write through the pointer from deviceAt, and the choreography preset swaps the layer itself for
 * several. The stash for 3D scenes belongs to the caller and is keyed by position, not by layer
 * identity, so an entry applies to whichever layer sits at that position.
 */
#include "core/authoring/DeviceAuthoring.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/authoring/LayerAuthoring.hpp"
#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"

namespace klipo::DeviceAuthoring {

std::string stashKey(std::int64_t scene, std::int64_t layer) { return fmt::format("{}.{}", scene, layer); }

DeviceContent* deviceAt(CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    return target ? target->content.asDevice() : nullptr;
}

const DeviceContent* deviceAt(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec, scene, layer);
    return target ? target->content.asDevice() : nullptr;
}

bool updateDevice(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                  const std::function<void(DeviceContent&)>& edit) {
    return LayerAuthoring::updateContent(spec, scene, layer, edit);
}

bool updateDevice3D(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                    const std::function<void(DeviceScene3D&)>& edit) {
    // The flag carries the result out of the callback: updateDevice cannot tell that the device
    // had no 3D scene to edit.
    bool edited = false;
    updateDevice(spec, scene, layer, [&](DeviceContent& device) {
        if (!device.scene3D) return;
        // The edit works on a copy, so one that throws partway does not leave a half-changed scene
        // here.
        DeviceScene3D copy = *device.scene3D;
        edit(copy);
        device.scene3D = std::move(copy);
        edited = true;
    });
    return edited;
}

bool updatePlacement(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                     const std::function<void(DevicePlacementSpec&)>& edit) {
    bool edited = false;
    updateDevice(spec, scene, layer, [&](DeviceContent& device) {
        if (!device.placement) return;
        DevicePlacementSpec copy = *device.placement;
        edit(copy);
        device.placement = std::move(copy);
        edited = true;
    });
    return edited;
}

void setDevice3D(CompositionSpec& spec, Scene3DStash& stash, std::int64_t scene, std::int64_t layer,
                 bool enabled) {
    DeviceContent* device = deviceAt(spec, scene, layer);
    if (!device) return;
    const std::string key = stashKey(scene, layer);
    if (!enabled) {
        if (!device->scene3D) return;
        // Replaces an older scene stashed for the same position, so the latest one comes back.
        // After the move the optional still holds a moved-from scene; the reset below is what
        // makes the layer 2D.
        stash.insert_or_assign(key, std::move(*device->scene3D));
        device->scene3D.reset();
        return;
    }
    if (device->scene3D) return;
    const auto stashed = stash.find(key);
    // A default-built scene is the one a layer gets when first made 3D.
    device->scene3D = stashed != stash.end() ? stashed->second : DeviceScene3D{};
}

bool deviceHasAuthoredMotion(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer) {
    const DeviceContent* device = deviceAt(spec, scene, layer);
    if (!device) return false;
    if (device->scene3D || device->placement) return true;
    // The pointer cannot be null here, since deviceAt has already found a layer at this position.
    return SceneAuthoring::layerAt(spec, scene, layer)->enter.has_value();
}

bool applyDeviceMotionPreset(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                             const DeviceMotionPreset& preset, const DeviceMotionParams& params) {
    DeviceContent* device = deviceAt(spec, scene, layer);
    if (!device) return false;
    const DeviceMotion motion = DeviceMotionExpander::expand(preset, params);
    device->placement = motion.placement;
    device->scene3D = motion.scene3D;
    device->motionPreset.reset();
    SceneAuthoring::layerAt(spec, scene, layer)->enter = motion.enter;
    CompositionScene& target = spec.scenes[std::size_t(scene)];
    // A 4 s scene given a 6.5 s motion becomes 6.5 s long; a 10 s scene stays at 10 s.
    target.durationSec = std::max(target.durationSec, motion.sceneDurationSec);
    return true;
}

bool applyDeviceChoreographyPreset(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                                   DeviceChoreographyPreset preset, const DeviceChoreographyParams& params) {
    const CompositionLayer* source = SceneAuthoring::layerAt(spec, scene, layer);
    if (!source) return false;
    std::optional<DeviceChoreography> formation =
        DeviceChoreographyExpander::expand(preset, *source, spec.output, params);
    // Returning before the first change to the layers keeps the promise that false means nothing
    // was touched.
    if (!formation) return false;
    // Computed before the erase below, because `source` points into the vector that the erase
    // changes. A layer starting at 2 s with a 5 s formation needs the scene to last 7 s.
    const double end = source->fromSec + formation->durationSec;
    CompositionScene& target = spec.scenes[std::size_t(scene)];
    const auto at = target.layers.begin() + static_cast<std::ptrdiff_t>(layer);
    // erase returns the position of the following layer, or the end, and inserting before it puts
    // the formation in the old layer's slot: replacing B by X and Y in A, B, C gives A, X, Y, C.
    // Indexes of later layers shift accordingly.
    const auto next = target.layers.erase(at);
    target.layers.insert(next, std::make_move_iterator(formation->layers.begin()),
                         std::make_move_iterator(formation->layers.end()));
    target.durationSec = std::max(target.durationSec, end);
    return true;
}

}  // namespace klipo::DeviceAuthoring
