/*
 * Shows device edits and preview zooming at once, without rebuilding the preview for each step.
 * Edits gather in liveScene3DHold_ and livePlacementHold_, go to the pooled 3D renderers, and are
 * drawn as live frames on the background queue; commitLiveEdits then writes them into spec_, while
 * dropLiveEdits discards them. A drag needs beginDeviceDrag first, then any number of move, rotate
 * or scale steps, then endDeviceDrag. Zooming uses the same renderers and frames but holds
 * nothing, and a delayed refresh follows it.
 */
#include <chrono>

#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorPreview.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo {

namespace {

// Each zoom step restarts this wait, so steps at 0, 100 and 200 ms lead to one rebuild at about
// 450 ms.
constexpr std::chrono::milliseconds overscanCommitDelay{250};

// Converts every live frame; one for the process.
const ImageContext& liveCIContext() {
    // Built on first use, which happens on a background thread; the language guarantees that a
    // local static is initialised only once even if several threads arrive together.
    static const ImageContext context;
    return context;
}

// The frame at its own extent, the size the preview drew it at. The
// document's output may have changed meanwhile, even to a size the preview
// refused to build; that size is never allocated here.
std::shared_ptr<const Raster> liveRaster(const Image& frame) {
    const ImageRect extent = frame.extent();
    // Neither extent describes a finite set of pixels to allocate, so there is no frame.
    if (extent.isEmpty() || extent.isInfinite()) return nullptr;
    const PixelRegion region = PixelRegion::covering(extent);
    // The width is widened before multiplying so that the area is computed in 64 bits: 50,000 by
    // 50,000 is 2,500,000,000, already past a signed 32-bit int.
    if (region.width > CompositionOutputLimits::maxSidePx || region.height > CompositionOutputLimits::maxSidePx ||
        std::int64_t(region.width) * region.height > CompositionOutputLimits::maxPixels)
        return nullptr;
    return std::make_shared<const Raster>(liveCIContext().render(frame, region));
}

}  // namespace

// --- Holds

void CompositionEditorModel::liveUpsertUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec,
                                                       const Vector3& tilt, double depth,
                                                       const NormalizedVec2& offset, double scale) {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    // Only a device with a 3D scene can be edited live. This check also covers showLiveEdit, which
    // dereferences the layer and its device without testing them.
    if (!device || !device->scene3D) return;
    // Starting from the held values, where there are any, lets successive live edits build on each
    // other. Both are copies, so spec_ is untouched.
    std::optional<DeviceScene3D> scene3D = liveScene3D(*device);
    std::optional<DevicePlacementSpec> placement = livePlacement(*device);
    DeviceKeyframes::upsertUnifiedKeyframe(scene3D, placement, atSec, {tilt, depth, offset, scale});
    liveScene3DHold_ = std::move(scene3D);
    livePlacementHold_ = std::move(placement);
    liveScene3DTarget_ = {scene, layer};
    showLiveEdit(scene, layer);
}

void CompositionEditorModel::liveUpdateScene3D(std::int64_t scene, std::int64_t layer,
                                               const std::function<void(DeviceScene3D&)>& edit) {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    if (!device || !device->scene3D) return;
    // The dereference cannot fail: there is either a hold or the document's scene, which was
    // checked above.
    DeviceScene3D scene3D = *liveScene3D(*device);
    edit(scene3D);
    liveScene3DHold_ = std::move(scene3D);
    liveScene3DTarget_ = {scene, layer};
    showLiveEdit(scene, layer);
}

void CompositionEditorModel::liveUpdatePlacement(std::int64_t scene, std::int64_t layer,
                                                 const std::function<void(DevicePlacementSpec&)>& edit) {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    if (!device || !device->scene3D) return;
    // A device without a placement starts from the default one, so edit has a value to change.
    DevicePlacementSpec placement = livePlacement(*device).value_or(DevicePlacementSpec{});
    edit(placement);
    livePlacementHold_ = std::move(placement);
    liveScene3DTarget_ = {scene, layer};
    showLiveEdit(scene, layer);
}

// The document stays as it is; the pooled renderer shows the holds.
void CompositionEditorModel::showLiveEdit(std::int64_t scene, std::int64_t layer) {
    // The holds count as unsaved work, although spec_ has not changed yet.
    setHasUnsavedChanges(true);
    const CompositionLayer& target = *SceneAuthoring::layerAt(spec_, scene, layer);
    const DeviceContent& device = *target.content.asDevice();
    if (previews_) {
        previews_->setLiveMode(true);
        if (const std::optional<DeviceScene3D> scene3D = liveScene3D(device))
            previews_->liveApply(Composition3DRendererPool::key(scene, layer, target.id), *scene3D,
                                 overscannedPlacement(livePlacement(device)));
    }
    // The frame is requested after the renderers have the new values, so that it is drawn with
    // them.
    requestLiveFrame();
}

Vector3 CompositionEditorModel::deviceRestTilt(std::int64_t scene, std::int64_t layer) const {
    const DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer);
    return device && device->scene3D ? DeviceLiveEdit::restTilt(*device->scene3D) : Vector3{};
}

// The axis is a pointer to member, so the caller picks which component of the tilt changes.
void CompositionEditorModel::liveSetRestTilt(std::int64_t scene, std::int64_t layer, double Vector3::*axis,
                                             double value) {
    liveUpdateScene3D(scene, layer, [&](DeviceScene3D& s) { DeviceLiveEdit::setRestTilt(s, axis, value); });
}

// --- Dragging the phone

void CompositionEditorModel::beginDeviceDrag(std::int64_t scene, std::int64_t layer) {
    // The time is fixed here for the whole drag, so every step writes the same keyframe even if
    // the playhead moves meanwhile.
    const double atSec = layerLocalTime(scene, layer);
    const std::optional<DeviceUnifiedState> state = unifiedState(scene, layer, atSec);
    if (!state) {
        // With no start, the drag methods below return at once, and an earlier drag's start cannot
        // be reused.
        deviceDragStart_.reset();
        return;
    }
    deviceDragStart_ = DeviceDragStart{scene, layer, atSec, state->tilt, state->depth, state->offset, state->scale};
}

void CompositionEditorModel::dragTo(const DeviceKeyframes::UnifiedState& state) {
    // The drag must have begun; the three callers check that before coming here.
    const DeviceDragStart& start = *deviceDragStart_;
    liveUpsertUnifiedKeyframe(start.scene, start.layer, start.atSec, state.tilt, state.depth, state.offset,
                              state.scale);
}

void CompositionEditorModel::dragDeviceMove(double dxPoints, double dyPoints, double fittedHeight,
                                            DeviceMoveAxis axis) {
    if (!deviceDragStart_) return;
    const DeviceDragStart& start = *deviceDragStart_;
    // The distances count from where the drag began, not from the last step, because the offset is
    // worked out from the stored start. A step of 10 points followed by one of 15 moves the phone
    // by 15, not 25.
    const auto offset = DeviceLiveEdit::movedOffset(start, dxPoints, dyPoints, fittedHeight, previewOverscan_, axis);
    if (!offset) return;
    dragTo({start.tilt, start.depth, *offset, start.scale});
}

void CompositionEditorModel::dragDeviceRotate(const DeviceGizmoMath::ViewPoint& start,
                                              const DeviceGizmoMath::ViewPoint& current,
                                              const DeviceGizmoMath::ViewPoint& center, double radius) {
    if (!deviceDragStart_) return;
    const DeviceDragStart& from = *deviceDragStart_;
    // The tilt turns from the one stored at the beginning, using the pointer's first and current
    // points, so rounding does not pile up from step to step.
    dragTo({DeviceGizmoMath::arcballTilt(from.tilt, start, current, center, radius), from.depth, from.offset,
            from.scale});
}

void CompositionEditorModel::dragDeviceScale(double dyPoints) {
    if (!deviceDragStart_) return;
    const DeviceDragStart& start = *deviceDragStart_;
    dragTo({start.tilt, start.depth, start.offset, DeviceLiveEdit::draggedScale(start.scale, dyPoints)});
}

void CompositionEditorModel::endDeviceDrag() {
    deviceDragStart_.reset();
    commitLiveEdits();
}

void CompositionEditorModel::commitLiveEdits() {
    // A render still running sets its frame but starts no other.
    liveRenderInFlight_ = false;
    liveRenderDirty_ = false;
    if (previews_) previews_->setLiveMode(false);
    if (liveScene3DTarget_ && (liveScene3DHold_ || livePlacementHold_)) {
        const auto [scene, layer] = *liveScene3DTarget_;
        // The layer is looked up again by index, and if no device is there the holds are simply
        // discarded. The values go straight into spec_, not through update, so the signal is
        // emitted here.
        if (DeviceContent* device = DeviceAuthoring::deviceAt(spec_, scene, layer)) {
            // Each part is written only if it was held; the other keeps the document's value.
            if (liveScene3DHold_) device->scene3D = std::move(*liveScene3DHold_);
            if (livePlacementHold_) device->placement = std::move(*livePlacementHold_);
            emit specChanged();
        }
    }
    liveScene3DHold_.reset();
    livePlacementHold_.reset();
    liveScene3DTarget_.reset();
    // This runs even when nothing was held, and after the holds are cleared, so reads through
    // liveScene3D and livePlacement give the document's values again.
    documentEdited();
}

// Holds, target and drag belong to the document they were taken from.
void CompositionEditorModel::dropLiveEdits() {
    liveScene3DHold_.reset();
    livePlacementHold_.reset();
    liveScene3DTarget_.reset();
    deviceDragStart_.reset();
    // A rebuild still waiting from a zoom would otherwise fire after the edits are dropped.
    if (overscanCommitTask_) overscanCommitTask_->cancel();
    liveRenderInFlight_ = false;
    liveRenderDirty_ = false;
    if (previews_) previews_->setLiveMode(false);
}

// --- Live frames

void CompositionEditorModel::requestLiveFrame() {
    // Requests made during a render merge into one flag: five of them lead to one further render,
    // which shows the latest state.
    if (liveRenderInFlight_)
        liveRenderDirty_ = true;
    else
        issueLiveRender();
}

void CompositionEditorModel::issueLiveRender() {
    if (!built_) return;
    liveRenderInFlight_ = true;
    liveRenderDirty_ = false;
    // Everything the task needs is copied here, so the background thread does not read the model.
    // The shared preview stays alive until the render ends, even if built_ is replaced.
    background_->post([preview = built_, back = modelReturn(), stop = stop_.get_token(), t = currentTime_,
                       generation = openGeneration_] {
        std::shared_ptr<const Raster> frame;
        try {
            frame = liveRaster(preview->renderLiveFrame(t, stop));
        } catch (...) {
            // As a frame that cannot be converted: the last one stays.
        }
        back.later([frame = std::move(frame), generation](CompositionEditorModel& model) mutable {
            // Another document is open: its flags were reset by the close.
            if (generation != model.openGeneration_) return;
            if (frame) model.setLiveFrame(std::move(frame));
            // The flag is cleared after a failed render too. If it stayed set, requestLiveFrame
            // would only mark later requests as dirty and none would be drawn.
            model.liveRenderInFlight_ = false;
            if (model.liveRenderDirty_) model.issueLiveRender();
        });
    });
}

// --- Preview view

void CompositionEditorModel::setPreviewOverscan(double overscan) {
    // The refresh below already covers the new overscan, so a rebuild pending from a zoom is not
    // needed.
    if (overscanCommitTask_) overscanCommitTask_->cancel();
    assign(previewOverscan_, DeviceLiveEdit::clampedOverscan(overscan), &CompositionEditorModel::previewOverscanChanged);
    scheduleRefresh();
}

void CompositionEditorModel::zoomPreview(double factor) {
    const std::optional<double> overscan = DeviceLiveEdit::zoomedOverscan(previewOverscan_, factor);
    if (!overscan) return;
    assign(previewOverscan_, *overscan, &CompositionEditorModel::previewOverscanChanged);
    livePreviewTransform();
}

void CompositionEditorModel::setPreviewPan(double x, double y) {
    assign(previewPan_, NormalizedVec2{x, y}, &CompositionEditorModel::previewPanChanged);
}

void CompositionEditorModel::resetPreviewView() {
    if (overscanCommitTask_) overscanCommitTask_->cancel();
    assign(previewOverscan_, 1.0, &CompositionEditorModel::previewOverscanChanged);
    assign(previewPan_, NormalizedVec2::zero(), &CompositionEditorModel::previewPanChanged);
    scheduleRefresh();
}

// The document's own values, overscanned, go to every pooled 3D renderer;
// the preview is rebuilt for the new overscan once the zooming stops.
void CompositionEditorModel::livePreviewTransform() {
    if (overscanCommitTask_) overscanCommitTask_->cancel();
    // Without a built preview there is nothing to draw live, so the zoom goes directly to a normal
    // refresh.
    if (!built_) {
        scheduleRefresh();
        return;
    }
    if (previews_) {
        previews_->setLiveMode(true);
        for (std::size_t s = 0; s < spec_.scenes.size(); ++s) {
            const auto& layers = spec_.scenes[s].layers;
            for (std::size_t l = 0; l < layers.size(); ++l) {
                const DeviceContent* device = layers[l].content.asDevice();
                if (!device || !device->scene3D) continue;
                // The key is made of both indexes and the layer's id, as in showLiveEdit, so both
                // reach the same pooled renderer.
                previews_->liveApply(Composition3DRendererPool::key(std::int64_t(s), std::int64_t(l), layers[l].id),
                                     *device->scene3D, overscannedPlacement(device->placement));
            }
        }
    }
    requestLiveFrame();
    overscanCommitTask_ = modelReturn().after(overscanCommitDelay, [](CompositionEditorModel& model) {
        // Live mode ends before the refresh is scheduled, as it also ends in commitLiveEdits
        // before the document changes.
        if (model.previews_) model.previews_->setLiveMode(false);
        model.scheduleRefresh();
    });
}

}  // namespace klipo
