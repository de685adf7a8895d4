#include <algorithm>

#include <fmt/format.h>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/NumberText.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/models/EditorPreview.hpp"

namespace klipo {

namespace fs = std::filesystem;

// One run of refreshNow, carried through its background steps.
struct CompositionEditorModel::Refresh {
    std::uint64_t epoch = 0;
    std::function<void()> done;
    std::string key;
    CompositionSpec preview;  // the composition as the preview shows it
    std::optional<fs::path> assetRoot;
    double totalSec = 0;  // of the composition itself, for the carrier
    std::optional<std::string> statusBefore;  // while the carrier was prepared
};

void CompositionEditorModel::update(const std::function<void(CompositionSpec&)>& edit) {
    edit(spec_);
    emit specChanged();
    documentEdited();
}

void CompositionEditorModel::documentEdited() {
    setHasUnsavedChanges(true);
    scheduleRefresh();
}

void CompositionEditorModel::scheduleRefresh() {
    if (refreshTask_) refreshTask_->cancel();
    const bool immediate =
        !isRefreshing_ && (!lastRefreshAt_ || scheduler_->now() - *lastRefreshAt_ >
                                                  std::chrono::duration<double>(immediateRefreshThresholdSec));
    // A burst of edits refreshes once, 120 ms after its last edit; an edit
    // after a quiet spell at once (still as a task of its own).
    const auto delay = immediate ? EditorScheduler::Duration::zero() : EditorScheduler::Duration(trailingDelay);
    refreshTask_ = modelReturn().after(delay, [](CompositionEditorModel& model) { model.refreshNow(); });
}

void CompositionEditorModel::refreshNow(std::function<void()> done) {
    if (!isLoaded_ || !bundleURL_) {
        if (done) done();
        return;
    }
    auto refresh = std::make_shared<Refresh>();
    refresh->epoch = ++refreshEpoch_;
    refresh->done = std::move(done);
    isRefreshing_ = true;

    // A lint error leaves the preview as it is.
    for (const auto& finding : CompositionLint::lint(spec_)) {
        if (finding.level != CompositionLint::Level::error) continue;
        setErrorMessage(finding.path + ": " + finding.message);
        refreshEnded(refresh);
        return;
    }

    refresh->key = structuralKey();
    refresh->preview = overscanned(spec_);
    refresh->assetRoot = bundleURL_;
    refresh->totalSec = CompositionTimeline(spec_).totalSec();
    if (built_ && refresh->key == lastStructuralKey_)
        swapFrameSource(std::move(refresh));
    else
        rebuildPreview(std::move(refresh));
}

// The structure unchanged: the player item stays, only its frames change.
// The source is built off the model's thread and swapped in on it.
void CompositionEditorModel::swapFrameSource(std::shared_ptr<Refresh> refresh) {
    background_->post([previews = previews_, back = modelReturn(), current = built_, stop = stop_.get_token(),
                       refresh] {
        std::shared_ptr<EditorFrameSource> source;
        std::exception_ptr error;
        try {
            source = previews->makeFrameSource(refresh->preview, refresh->assetRoot, current.get(), stop);
        } catch (...) {
            error = std::current_exception();
        }
        back.later([refresh, source = std::move(source), error](CompositionEditorModel& model) mutable {
            if (error) return model.refreshFailed(refresh, errorDescription(error));
            if (refresh->epoch != model.refreshEpoch_ || !model.built_) return model.refreshEnded(refresh);
            model.built_->setFrameSource(std::move(source));
            model.redrawCurrentFrame();
            model.refreshSucceeded(refresh);
        });
    });
}

void CompositionEditorModel::rebuildPreview(std::shared_ptr<Refresh> refresh) {
    background_->post([previews = previews_, back = modelReturn(), base = carrier_, stop = stop_.get_token(), refresh] {
        std::exception_ptr error;
        fs::path carrier;
        try {
            // A long clip takes minutes to write: the status line says so.
            // A claim on it that may never go by itself is shown as an error
            // naming what to remove, while the wait goes on.
            carrier = previews->ensureCarrier(
                refresh->totalSec, base, stop,
                [&back, &refresh] {
                    back.later([refresh](CompositionEditorModel& model) {
                        refresh->statusBefore = model.statusMessage_;
                        model.setStatusMessage(std::string(preparingPreviewMessage));
                    });
                },
                [&back, &refresh](const std::string& sentence) {
                    back.later([refresh, sentence](CompositionEditorModel& model) {
                        if (refresh->epoch == model.refreshEpoch_) model.setErrorMessage("Preview failed: " + sentence);
                    });
                });
        } catch (...) {
            error = std::current_exception();
        }
        back.later([refresh, error, carrier](CompositionEditorModel& model) {
            if (refresh->statusBefore && model.statusMessage_ == preparingPreviewMessage)
                model.setStatusMessage(*refresh->statusBefore);
            if (error) return model.refreshFailed(refresh, errorDescription(error));
            // The new preview builds fresh 3D renderers.
            model.removeAllRenderers();
            // A stop (quit, the model going) ends the build between layers and
            // the picture reads it waits for at once.
            model.background_->post([previews = model.previews_, back = model.modelReturn(), current = model.built_,
                                     stop = model.stop_.get_token(), carrier, refresh] {
                std::shared_ptr<EditorPreview> preview;
                std::exception_ptr error;
                try {
                    preview = previews->make(refresh->preview, refresh->assetRoot, carrier, current.get(), stop);
                } catch (...) {
                    error = std::current_exception();
                }
                back.later([refresh, preview = std::move(preview), error](CompositionEditorModel& model) mutable {
                    if (error) return model.refreshFailed(refresh, errorDescription(error));
                    model.installPreview(refresh, std::move(preview));
                });
            });
        });
    });
}

void CompositionEditorModel::installPreview(std::shared_ptr<Refresh> refresh, std::shared_ptr<EditorPreview> preview) {
    // A newer refresh or a close came in while building: the preview goes.
    if (refresh->epoch != refreshEpoch_) return refreshEnded(refresh);

    built_ = std::move(preview);
    setOutputDuration(built_->totalSec());
    const double playhead = player_->hasItem() ? player_->currentTime() : 0;
    player_->replaceCurrentItem(built_);
    lastStructuralKey_ = refresh->key;
    // The playhead stays where it was, or at the new end when that is earlier.
    player_->seek(MediaTime::fromSeconds(std::min(outputDuration_, playhead)), [back = modelReturn(), refresh] {
        back.later([refresh](CompositionEditorModel& model) {
            if (refresh->epoch != model.refreshEpoch_) return model.refreshEnded(refresh);
            model.refreshSucceeded(refresh);
        });
    });
}

void CompositionEditorModel::refreshSucceeded(const std::shared_ptr<Refresh>& refresh) {
    setErrorMessage(std::nullopt);
    prewarm3D();
    // A frame left from a live device edit goes once the preview has caught up.
    if (liveFrame_ && !liveRenderInFlight_) {
        modelReturn().after(trailingDelay, [epoch = refresh->epoch](CompositionEditorModel& model) {
            if (epoch == model.refreshEpoch_ && !model.liveRenderInFlight_ && model.liveFrame_)
                model.setLiveFrame(nullptr);
        });
    }
    refreshEnded(refresh);
}

void CompositionEditorModel::refreshFailed(const std::shared_ptr<Refresh>& refresh, const std::string& description) {
    // An overtaken refresh reports nothing.
    if (refresh->epoch == refreshEpoch_) setErrorMessage("Preview failed: " + description);
    refreshEnded(refresh);
}

void CompositionEditorModel::refreshEnded(const std::shared_ptr<Refresh>& refresh) {
    isRefreshing_ = false;
    lastRefreshAt_ = scheduler_->now();
    if (auto done = std::move(refresh->done)) done();
}

// Scene and transition lengths, frame rate, size and the audio section but
// for the bed's tempo and first beat: what decides the player item.
std::string CompositionEditorModel::structuralKey() const {
    std::string key;
    for (std::size_t i = 0; i < spec_.scenes.size(); ++i) {
        const CompositionScene& scene = spec_.scenes[i];
        if (i > 0) key += ',';
        key += NumberText::description(scene.durationSec);
        key += '@';
        key += scene.transition ? NumberText::description(scene.transition->durationSec) : "-";
    }
    key += fmt::format("|{}|{}x{}|", spec_.output.fps, spec_.output.widthPx, spec_.output.heightPx);
    if (spec_.audio) {
        CompositionAudio audio = *spec_.audio;
        if (audio.music) {
            audio.music->bpm.reset();
            audio.music->firstBeatSec = 0;
        }
        try {
            key += JsonEncoder{false, true}.encode(audio);
        } catch (const std::exception&) {
            // Not encodable (a NaN gain): the part stays empty.
        }
    } else {
        key += "null";
    }
    return key;
}

void CompositionEditorModel::redrawCurrentFrame() {
    if (player_->rate() == 0 && player_->hasItem()) player_->redrawCurrentFrame();
}

// Builds the 3D renderers of the first 3D scene ahead of playback and
// scrubbing; the frames themselves are thrown away.
void CompositionEditorModel::prewarm3D() {
    const auto start = first3DSceneStart();
    if (!start) return;
    if (prewarmTask_) prewarmTask_->cancel();
    prewarmTask_ = std::make_shared<ScheduledTask>();
    prewarmStep(prewarmTask_, refreshEpoch_, *start, 0);
}

// Two frames: the scene well under way, then just after its start.
void CompositionEditorModel::prewarmStep(std::shared_ptr<ScheduledTask> task, std::uint64_t epoch, double start,
                                         int step) {
    static constexpr double offsets[] = {0.55, 0.3};
    if (task->isCancelled() || !built_ || epoch != refreshEpoch_) return;
    // A stop (quit, the model going) lets go of a frame still waited for:
    // the model's background work is joined behind it.
    background_->post([preview = built_, back = modelReturn(), stop = stop_.get_token(), task, epoch, start, step] {
        preview->renderLiveFrame(start + offsets[step], stop);
        if (stop.stop_requested() || std::size_t(step) + 1 == std::size(offsets)) return;
        back.later([task, epoch, start, step](CompositionEditorModel& model) {
            model.prewarmStep(task, epoch, start, step + 1);
        });
    });
}

std::optional<double> CompositionEditorModel::first3DSceneStart() const {
    for (std::size_t i = 0; i < spec_.scenes.size(); ++i) {
        for (const CompositionLayer& layer : spec_.scenes[i].layers) {
            const DeviceContent* device = layer.content.asDevice();
            if (device && device->scene3D) return sceneStartSec(std::int64_t(i));
        }
    }
    return std::nullopt;
}

std::optional<DevicePlacementSpec> CompositionEditorModel::overscannedPlacement(
    const std::optional<DevicePlacementSpec>& placement) const {
    const double o = previewOverscan_;
    if (!placement || o >= noOverscan) return placement;
    DevicePlacementSpec result = *placement;
    for (DevicePlacementKeyframe& key : result.track) {
        key.offset = {key.offset.x * o, key.offset.y * o};
        key.scale = std::max(key.scale * o, DevicePlacementKeyframe::minScale);
    }
    return result;
}

CompositionSpec CompositionEditorModel::overscanned(const CompositionSpec& spec) const {
    if (previewOverscan_ >= noOverscan) return spec;
    CompositionSpec result = spec;
    for (CompositionScene& scene : result.scenes)
        for (CompositionLayer& layer : scene.layers)
            if (DeviceContent* device = layer.content.asDevice(); device && device->placement)
                device->placement = overscannedPlacement(device->placement);
    return result;
}

}  // namespace klipo
