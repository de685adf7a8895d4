#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "player/playback/PreviewPlayer.hpp"

namespace klipo {

// A preview player for tests of its users: it records what it is told and
// lets the test decide when seeks finish, time passes and items end. Frames
// are drawn only when asked for (`renderFrames`), through the item's own
// compositor, so a test can look at what the preview would show.
class FakePreviewPlayer final : public PreviewPlayer {
public:
    struct SeekCall {
        MediaTime target;
        SeekCompletion done;
    };

    void replaceCurrentItem(std::shared_ptr<const PlayerItem> item) override;
    std::shared_ptr<const PlayerItem> currentItem() const override { return item_; }
    void play() override;
    void pause() override;
    double rate() const override { return rate_; }
    void setRate(double rate) override;
    MediaTime currentTime() const override { return time_; }
    // Waits for `completeSeek`; a newer seek finishes the waiting one with false.
    void seek(MediaTime to, SeekCompletion done) override;
    ObserverToken addPeriodicTimeObserver(MediaTime interval, TimeObserver observer) override;
    void removeTimeObserver(ObserverToken token) override;
    void setOnItemEnded(ItemEnded callback) override { onEnded_ = std::move(callback); }
    void setActionAtItemEnd(ActionAtItemEnd action) override { action_ = action; }
    void setMuted(bool muted) override { muted_ = muted; }
    bool isMuted() const override { return muted_; }
    void redrawCurrentFrame() override;
    ObserverToken setFrameOutput(FrameOutput output) override;
    void clearFrameOutput(ObserverToken token) override;
    std::optional<PresentedFrame> presentedFrame() const override;

    // --- for the test ---
    // Finishes the waiting seek: the time moves to its target (when
    // `finished`) and, with `renderFrames`, the frame there is drawn.
    bool completeSeek(bool finished = true);
    bool hasPendingSeek() const { return pendingSeek_.has_value(); }
    // Moves the time as playback would and calls the time observers.
    void advanceTo(MediaTime t);
    void fireTimeObservers();
    // Playback reached the end of the current item.
    void reachEnd();
    // Asks the item's compositor for the frame at `t` and shows it once
    // finished (at once when the compositor works inline). A frame finished
    // on another thread is shown and handed to the output there, unless its
    // item was replaced or the player is gone by then. False without item.
    bool renderFrame(MediaTime t);

    bool renderFrames = false;
    int playCalls = 0;
    int pauseCalls = 0;
    int redrawCalls = 0;
    int itemReplacements = 0;
    std::vector<MediaTime> seekTargets;
    std::vector<MediaTime> renderedTimes;
    ActionAtItemEnd actionAtItemEnd() const { return action_; }
    size_t timeObserverCount() const { return observers_.size(); }

private:
    std::shared_ptr<const PlayerItem> item_;
    std::shared_ptr<VideoCompositor> compositor_;
    double rate_ = 0;
    MediaTime time_{0, MediaTime::defaultTimescale};
    bool muted_ = false;
    ActionAtItemEnd action_ = ActionAtItemEnd::pause;
    std::optional<SeekCall> pendingSeek_;
    std::map<ObserverToken, TimeObserver> observers_;
    ObserverToken nextToken_ = 1;
    ItemEnded onEnded_;

    // What finishing frames touch: they may finish on a compositor's thread
    // while the test replaces the item, swaps the output or drops the player.
    struct Frames {
        std::mutex lock;
        std::uint64_t item = 0;  // bumped by every replacement
        FrameOutput output;
        ObserverToken outputToken = 0;
        std::optional<PresentedFrame> presented;
    };
    std::shared_ptr<Frames> frames_ = std::make_shared<Frames>();
};

}  // namespace klipo
