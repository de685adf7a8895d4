/*
 * Edits the device layers of a composition and reads back their keyframed state. The editing
 * methods find a layer by scene and layer index and pass a lambda to update or checkedEdit, while
 * DeviceAuthoring, DeviceKeyframes or a DeviceMotion does the actual change. Reads go to spec_
 * directly, except that unifiedState prefers the values held by a live edit, so it reports what
 * the preview shows and not only what the document stores. Keyframe times are seconds from the
 * layer's own start, and layerLocalTime converts the playhead to them.
 */
#include <algorithm>
#include <cmath>

#include "core/choreography/DeviceMotion.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

// --- Device layers

void CompositionEditorModel::updateDevice(std::int64_t scene, std::int64_t layer,
                                          const std::function<void(DeviceContent&)>& edit) {
    // The lambda captures edit and both indexes by reference, so it must not outlive this call.
    // The same goes for the other [&] lambdas passed to update and checkedEdit here.
    update([&](CompositionSpec& s) { DeviceAuthoring::updateDevice(s, scene, layer, edit); });
}

void CompositionEditorModel::updateDevice3D(std::int64_t scene, std::int64_t layer,
                                            const std::function<void(DeviceScene3D&)>& edit) {
    update([&](CompositionSpec& s) { DeviceAuthoring::updateDevice3D(s, scene, layer, edit); });
}

void CompositionEditorModel::updatePlacement(std::int64_t scene, std::int64_t layer,
                                             const std::function<void(DevicePlacementSpec&)>& edit) {
    update([&](CompositionSpec& s) { DeviceAuthoring::updatePlacement(s, scene, layer, edit); });
}

void CompositionEditorModel::setDevice3D(std::int64_t scene, std::int64_t layer, bool enabled) {
    // The lambda changes this local copy, and the member is replaced only through setScene3DStash.
    // The copy is moved from afterwards, so update has to have run the lambda by then.
    Scene3DStash stash = scene3DStash_;
    update([&](CompositionSpec& s) { DeviceAuthoring::setDevice3D(s, stash, scene, layer, enabled); });
    setScene3DStash(std::move(stash));
}

bool CompositionEditorModel::deviceHasAuthoredMotion(std::int64_t scene, std::int64_t layer) const {
    return DeviceAuthoring::deviceHasAuthoredMotion(spec_, scene, layer);
}

void CompositionEditorModel::applyDeviceMotionPreset(std::int64_t scene, std::int64_t layer,
                                                     const DeviceMotionPreset& preset,
                                                     const DeviceMotionParams& params) {
    checkedEdit(
        [&](CompositionSpec& s) { return DeviceAuthoring::applyDeviceMotionPreset(s, scene, layer, preset, params); });
}

void CompositionEditorModel::applyDeviceChoreographyPreset(std::int64_t scene, std::int64_t layer,
                                                           DeviceChoreographyPreset preset,
                                                           const DeviceChoreographyParams& params) {
    // The lambda returns what DeviceAuthoring reports, and that result must reach checkedEdit; a
    // plain update would lose it.
    checkedEdit([&](CompositionSpec& s) {
        return DeviceAuthoring::applyDeviceChoreographyPreset(s, scene, layer, preset, params);
    });
}

void CompositionEditorModel::applyDeviceMotion(std::int64_t scene, std::int64_t layer, const DeviceMotion& motion) {
    update([&](CompositionSpec& s) { motion.apply(s, scene, layer); });
}

// --- Device keyframes

void CompositionEditorModel::addPoseKeyframe(std::int64_t scene, std::int64_t layer) {
    updateDevice3D(scene, layer, [](DeviceScene3D& s) { DeviceKeyframes::appendPoseKeyframe(s); });
}

void CompositionEditorModel::addDepthKeyframe(std::int64_t scene, std::int64_t layer) {
    updateDevice3D(scene, layer, [](DeviceScene3D& s) { DeviceKeyframes::appendDepthKeyframe(s); });
}

void CompositionEditorModel::addPlacementKeyframe(std::int64_t scene, std::int64_t layer) {
    updateDevice(scene, layer, [](DeviceContent& d) { DeviceKeyframes::appendPlacementKeyframe(d); });
}

void CompositionEditorModel::removePoseKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index) {
    updateDevice3D(scene, layer, [&](DeviceScene3D& s) { DeviceKeyframes::removePoseKeyframe(s, index); });
}

void CompositionEditorModel::removeDepthKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index) {
    updateDevice3D(scene, layer, [&](DeviceScene3D& s) { DeviceKeyframes::removeDepthKeyframe(s, index); });
}

void CompositionEditorModel::removePlacementKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index) {
    updateDevice(scene, layer, [&](DeviceContent& d) { DeviceKeyframes::removePlacementKeyframe(d, index); });
}

void CompositionEditorModel::upsertPoseKeyframe(std::int64_t scene, std::int64_t layer, double atSec,
                                                const Vector3& tilt) {
    updateDevice3D(scene, layer, [&](DeviceScene3D& s) { DeviceKeyframes::upsertPoseKeyframe(s, atSec, tilt); });
}

void CompositionEditorModel::upsertDepthKeyframe(std::int64_t scene, std::int64_t layer, double atSec,
                                                 double value) {
    updateDevice3D(scene, layer, [&](DeviceScene3D& s) { DeviceKeyframes::upsertDepthKeyframe(s, atSec, value); });
}

void CompositionEditorModel::upsertPlacementKeyframe(std::int64_t scene, std::int64_t layer, double atSec,
                                                     const NormalizedVec2& offset, double scale) {
    checkedEdit([&](CompositionSpec& s) {
        // The device is looked up in the spec handed to the lambda, not in spec_, so the change
        // lands in the spec being edited. The returned bool tells checkedEdit whether there was a
        // device at all.
        DeviceContent* device = DeviceAuthoring::deviceAt(s, scene, layer);
        if (device) DeviceKeyframes::upsertPlacementKeyframe(device->placement, atSec, offset, scale);
        return device != nullptr;
    });
}

std::vector<double> CompositionEditorModel::unifiedKeyframeTimes(std::int64_t scene, std::int64_t layer) const {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    // An index without a device gives an empty list, which the callers below treat like a device
    // without keyframes.
    return device ? DeviceKeyframes::unifiedKeyframeTimes(*device) : std::vector<double>{};
}

void CompositionEditorModel::unifyKeyframeTimes(std::int64_t scene, std::int64_t layer) {
    // The times are collected before the edit starts, so the list stays fixed while
    // unifyKeyframeTimes rewrites the tracks. With none or one there is no edit at all.
    const std::vector<double> times = unifiedKeyframeTimes(scene, layer);
    if (times.size() < 2) return;
    updateDevice(scene, layer, [&](DeviceContent& d) { DeviceKeyframes::unifyKeyframeTimes(d, times); });
}

void CompositionEditorModel::upsertUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec,
                                                   const Vector3& tilt, double depth, const NormalizedVec2& offset,
                                                   double scale) {
    // Tilt, depth, offset and scale are written at one time in a single edit, so no reader of the
    // document meets a keyframe with only some of them changed.
    checkedEdit([&](CompositionSpec& s) {
        DeviceContent* device = DeviceAuthoring::deviceAt(s, scene, layer);
        if (device)
            DeviceKeyframes::upsertUnifiedKeyframe(device->scene3D, device->placement, atSec,
                                                   {tilt, depth, offset, scale});
        return device != nullptr;
    });
}

void CompositionEditorModel::removeUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec) {
    updateDevice(scene, layer, [&](DeviceContent& d) { DeviceKeyframes::removeUnifiedKeyframe(d, atSec); });
}

void CompositionEditorModel::moveUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double from, double to) {
    std::optional<double> sceneSec;
    // The index is checked before scenes is subscripted. Without such a scene sceneSec stays
    // empty, and moveTarget gets no scene length.
    if (SceneAuthoring::hasScene(spec_, scene)) sceneSec = spec_.scenes[std::size_t(scene)].durationSec;
    const auto target = DeviceKeyframes::moveTarget(unifiedKeyframeTimes(scene, layer), from, to, sceneSec);
    if (!target) return;
    // The keyframe goes to the time moveTarget chose, which need not equal the one asked for. When
    // it finds no target the method has already returned, and no edit is made.
    updateDevice(scene, layer, [&](DeviceContent& d) { DeviceKeyframes::moveUnifiedKeyframe(d, from, *target); });
}

std::optional<DeviceScene3D> CompositionEditorModel::liveScene3D(const DeviceContent& device) const {
    // The 3D scene and the placement are held separately, so one can come from a live edit while
    // the other still comes from the document. The device is read only when there is no hold.
    return liveScene3DHold_ ? liveScene3DHold_ : device.scene3D;
}

std::optional<DevicePlacementSpec> CompositionEditorModel::livePlacement(const DeviceContent& device) const {
    return livePlacementHold_ ? livePlacementHold_ : device.placement;
}

std::optional<CompositionEditorModel::DeviceUnifiedState> CompositionEditorModel::unifiedState(std::int64_t scene,
                                                                                             std::int64_t layer,
                                                                                             double atSec) const {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    if (!device) return std::nullopt;
    // Going through the live values lets a second drag step, or a new drag before the commit,
    // start from what is on screen.
    return DeviceKeyframes::unifiedState(liveScene3D(*device), livePlacement(*device), atSec);
}

double CompositionEditorModel::layerLocalTime(std::int64_t scene, std::int64_t layer) const {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec_, scene, layer);
    // With the playhead at 7 s, a scene starting at 4 s and a layer starting 1 s into it, the
    // result is 2 s. It is not clamped, so a playhead before the layer gives a negative time. A
    // missing layer counts as starting with its scene.
    return currentTime_ - timelineStartSec(scene) - (target ? target->fromSec : 0.0);
}

// Where the renderer places the scene: lengths and transitions below 0 count
// as 0 there, as they do not in sceneStartSec's plain sum.
double CompositionEditorModel::timelineStartSec(std::int64_t scene) const {
    // A scene for which the timeline gives no time counts as starting at 0.
    return CompositionTimeline(spec_).globalTime(scene, 0).value_or(0);
}

std::optional<CompositionEditorModel::DeviceUnifiedState> CompositionEditorModel::currentUnifiedState(
    std::int64_t scene, std::int64_t layer) const {
    return unifiedState(scene, layer, layerLocalTime(scene, layer));
}

// --- Lengthening a scene by one keyframe

void CompositionEditorModel::appendKeyframe(std::int64_t scene, std::int64_t layer, double extraSec) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec_, scene, layer);
    if (!target) return;
    // The subscript is valid because layerAt has just found a layer in this scene.
    const double old = spec_.scenes[std::size_t(scene)].durationSec;
    // A NaN would become the scene's length.
    const double end = old + (std::isnan(extraSec) ? 0.01 : std::max(extraSec, 0.01));
    // target points into spec_, which the updates below change, so fromSec is copied here and
    // target is not used again.
    const double from = target->fromSec;
    // The pose is read at the old end, before anything is lengthened, and repeated at the new one.
    // For a 4 s scene, a layer from 1 s and 1.5 s extra, it is read at layer time 3 s and written
    // at 4.5 s, with the scene now 5.5 s long. An extra of -2 still adds 0.01 s.
    const std::optional<DeviceUnifiedState> state = unifiedState(scene, layer, old - from);

    update([&](CompositionSpec& s) { s.scenes[std::size_t(scene)].durationSec = end; });
    // A layer without a state to copy still gets its longer scene, but no keyframe and no seek.
    if (!state) return;
    update([&](CompositionSpec& s) {
        // The device is looked up afresh, since a pointer taken before the first update may no
        // longer be valid.
        if (DeviceContent* device = DeviceAuthoring::deviceAt(s, scene, layer))
            DeviceKeyframes::upsertUnifiedKeyframe(device->scene3D, device->placement, end - from, *state);
    });
    // Seeking comes last, when the scene already reaches the new end; before that the time would
    // lie past the scene's old length.
    seek(timelineStartSec(scene) + end);
}

}  // namespace klipo
