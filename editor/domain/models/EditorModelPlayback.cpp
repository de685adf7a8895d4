#include <cmath>

#include <fmt/format.h>

#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorPreview.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {

void CompositionEditorModel::togglePlay() {
    if (player_->rate() != 0) {
        player_->pause();
        return;
    }
    // At (or just before) the end, play starts over.
    if (currentTime_ >= outputDuration_ - 0.05) seek(0);
    // Every frame played is drawn exact: a lit phone at scrub quality shows
    // a screen held from another time or the clip's key frame before it.
    endScrubQuality();
    player_->play();
}

void CompositionEditorModel::endScrubQuality() {
    if (scrubEndTask_) scrubEndTask_->cancel();
    scrubEndTask_.reset();
    setScrubQualityOn(false);
}

void CompositionEditorModel::setScrubQualityOn(bool on) {
    scrubQualityOn_ = on;
    // Frames played are drawn exact, as `togglePlay` says.
    setPreviewScrubQuality(on && player_->rate() == 0);
}

void CompositionEditorModel::setPreviewScrubQuality(bool on) {
    if (previewScrubQuality_ == on) return;
    previewScrubQuality_ = on;
    if (built_) built_->setScrubQuality(on);
}

// Built for dragging: one frame-exact player seek at a time, the newest
// request next, and the playhead held where the newest request put it until
// 300 ms after the last one, playing or paused: the player's time lags the
// drag while a seek is in flight.
void CompositionEditorModel::seek(double seconds) {
    ScrubLog::info("model", fmt::format("seek t={:.2f}", seconds));
    const double clamped = std::isnan(seconds) ? 0.0 : std::max(std::min(seconds, outputDuration_), 0.0);
    setCurrentTime(clamped);
    seekTarget_ = MediaTime::fromSeconds(clamped);
    if (!seekInFlight_) issueChainedSeek();

    setScrubQualityOn(true);
    if (scrubEndTask_) scrubEndTask_->cancel();
    scrubEndTask_ = modelReturn().after(scrubEndDelay, [](CompositionEditorModel& model) {
        model.setScrubQualityOn(false);
        // The paused frame is asked for again, now at full quality.
        if (model.player_->rate() == 0)
            model.player_->seek(MediaTime::fromSeconds(model.currentTime_ + 0.001), [] {});
    });
}

void CompositionEditorModel::issueChainedSeek() {
    if (!seekTarget_) return;
    const MediaTime target = *seekTarget_;
    seekTarget_.reset();
    seekInFlight_ = true;
    const std::uint64_t chained = ++chainedSeek_;
    // A completion that never comes must not hold every later seek back;
    // the player lets go of a seek that a newer one replaces.
    if (chainedSeekLimitTask_) chainedSeekLimitTask_->cancel();
    chainedSeekLimitTask_ = modelReturn().after(
        chainedSeekLimit, [chained](CompositionEditorModel& model) { model.chainedSeekEnded(chained); });
    player_->seek(target, [back = modelReturn(), chained] {
        back.later([chained](CompositionEditorModel& model) { model.chainedSeekEnded(chained); });
    });
}

void CompositionEditorModel::chainedSeekEnded(std::uint64_t chained) {
    if (!seekInFlight_ || chained != chainedSeek_) return;
    seekInFlight_ = false;
    if (chainedSeekLimitTask_) chainedSeekLimitTask_->cancel();
    chainedSeekLimitTask_.reset();
    if (seekTarget_) issueChainedSeek();
}

}  // namespace klipo
