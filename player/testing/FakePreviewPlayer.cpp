/*
 * Nothing moves by itself here: play, pause and seek record the call and set state, and the test
 * moves time by finishing seeks, advancing or reaching the end, which calls the time observers.
 * Frames are drawn by the item's own compositor, made on first use and kept until the item is
 * replaced. Its results come back through a shared, locked block, since they may finish on another
 * thread; the rest of the state has no lock and belongs to one thread.
 */
#include "player/testing/FakePreviewPlayer.hpp"

#include <utility>

namespace klipo {

void FakePreviewPlayer::replaceCurrentItem(std::shared_ptr<const PlayerItem> item) {
    ++itemReplacements;
    // Done before the item changes, so the waiting seek's callback still sees the old item.
    if (pendingSeek_) completeSeek(false);
    item_ = std::move(item);
    compositor_.reset();
    {
        std::lock_guard guard(frames_->lock);
        // A request made for the old item carries the old number, so its result is dropped when it
        // arrives late.
        ++frames_->item;
        frames_->presented.reset();
    }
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
    // An unchanged rate fires no observers: two play() calls in a row raise playCalls by 2 but
    // notify once.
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
    // Cleared before anyone is called, so an observer or callback that seeks again leaves its new
    // seek waiting.
    pendingSeek_.reset();
    if (finished && item_) {
        time_ = call.target;
        if (renderFrames) renderFrame(time_);
        fireTimeObservers();
    }
    // Without an item the seek reports false, even when finished with true.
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
    // A copy, so observers may add or remove observers while being called; one removed in this
    // round may still get its call.
    auto copy = observers_;
    for (auto& [token, fn] : copy) fn(time_);
}

void FakePreviewPlayer::reachEnd() {
    if (!item_) return;
    time_ = item_->duration();
    // Set directly, as setRate would fire the observers once more; they are called once, with the
    // rate already 0.
    if (action_ == ActionAtItemEnd::pause) rate_ = 0;
    fireTimeObservers();
    if (onEnded_) onEnded_(item_);
}

PreviewPlayer::ObserverToken FakePreviewPlayer::setFrameOutput(FrameOutput output) {
    FrameOutput old;  // ends outside the lock: it may hold what a test waits on
    std::lock_guard guard(frames_->lock);
    old = std::exchange(frames_->output, std::move(output));
    // The counter is shared with the time observers and starts at 1, which leaves 0 to mean no
    // output.
    return frames_->outputToken = nextToken_++;
}

void FakePreviewPlayer::clearFrameOutput(ObserverToken token) {
    FrameOutput old;
    std::lock_guard guard(frames_->lock);
    // The token of an output replaced since no longer matches, so its holder cannot clear the
    // newer one.
    if (token != frames_->outputToken) return;
    old = std::exchange(frames_->output, nullptr);
    frames_->outputToken = 0;
}

std::optional<PresentedFrame> FakePreviewPlayer::presentedFrame() const {
    std::lock_guard guard(frames_->lock);
    return frames_->presented;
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
    std::uint64_t item;
    {
        std::lock_guard guard(frames_->lock);
        item = frames_->item;
    }
    auto request = std::make_shared<VideoFrameRequest>(
        t, v.instructionAt(t), [weak = std::weak_ptr<Frames>(frames_), item, t](VideoFrameRequest::Result r) {
            auto frames = weak.lock();
            if (!frames || r.outcome != VideoFrameRequest::Outcome::composed) return;
            PresentedFrame shown{std::move(r.frame), t};
            FrameOutput output;
            {
                std::lock_guard guard(frames->lock);
                if (frames->item != item) return;
                frames->presented = shown;
                // Copied under the lock, so an output cleared just after this may still get this
                // one frame.
                output = frames->output;
            }
            // Called outside the lock, so the output may set another one.
            if (output) output(shown);
        });
    compositor_->startRequest(std::move(request));
    return true;
}

}  // namespace klipo
