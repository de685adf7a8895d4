#include "player/testing/FakePreviewPlayer.hpp"

#include <utility>

namespace klipo {

void FakePreviewPlayer::replaceCurrentItem(std::shared_ptr<const PlayerItem> item) {
    ++itemReplacements;
    if (pendingSeek_) completeSeek(false);
    item_ = std::move(item);
    compositor_.reset();
    presented_.reset();
    time_ = {0, MediaTime::defaultTimescale};
}

void FakePreviewPlayer::play() {
    ++playCalls;
    setRate(1);
}

void FakePreviewPlayer::pause() {
    ++pauseCalls;
    setRate(0);
}

void FakePreviewPlayer::setRate(double rate) {
    if (rate == rate_) return;
    rate_ = rate;
    fireTimeObservers();
}

void FakePreviewPlayer::seek(MediaTime to, SeekCompletion done) {
    if (pendingSeek_) completeSeek(false);
    seekTargets.push_back(to);
    pendingSeek_ = SeekCall{to, std::move(done)};
}

bool FakePreviewPlayer::completeSeek(bool finished) {
    if (!pendingSeek_) return false;
    SeekCall call = std::move(*pendingSeek_);
    pendingSeek_.reset();
    if (finished && item_) {
        time_ = call.target;
        if (renderFrames) renderFrame(time_);
        fireTimeObservers();
    }
    if (call.done) call.done(finished && item_ != nullptr);
    return true;
}

PreviewPlayer::ObserverToken FakePreviewPlayer::addPeriodicTimeObserver(MediaTime, TimeObserver observer) {
    ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void FakePreviewPlayer::removeTimeObserver(ObserverToken token) { observers_.erase(token); }

void FakePreviewPlayer::redrawCurrentFrame() {
    ++redrawCalls;
    if (rate_ == 0 && renderFrames) renderFrame(time_);
}

void FakePreviewPlayer::advanceTo(MediaTime t) {
    time_ = t;
    fireTimeObservers();
}

void FakePreviewPlayer::fireTimeObservers() {
    auto copy = observers_;
    for (auto& [token, fn] : copy) fn(time_);
}

void FakePreviewPlayer::reachEnd() {
    if (!item_) return;
    time_ = item_->duration();
    if (action_ == ActionAtItemEnd::pause) rate_ = 0;
    fireTimeObservers();
    if (onEnded_) onEnded_(item_);
}

bool FakePreviewPlayer::renderFrame(MediaTime t) {
    if (!item_) return false;
    const VideoComposition& v = *item_->videoComposition();
    if (!compositor_ && v.customVideoCompositor) {
        compositor_ = v.customVideoCompositor();
        compositor_->renderContextChanged(std::make_shared<PreviewRenderContext>(v.renderWidth, v.renderHeight));
    }
    if (!compositor_) return false;
    renderedTimes.push_back(t);
    auto request = std::make_shared<VideoFrameRequest>(
        t, v.instructionAt(t), [this, t](VideoFrameRequest::Result r) {
            if (r.outcome != VideoFrameRequest::Outcome::composed) return;
            presented_ = PresentedFrame{std::move(r.frame), t};
            if (output_) output_(*presented_);
        });
    compositor_->startRequest(std::move(request));
    return true;
}

}  // namespace klipo
