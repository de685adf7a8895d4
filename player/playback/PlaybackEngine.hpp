#pragma once

#include <memory>

#include "player/playback/PlaybackServices.hpp"
#include "player/playback/PreviewPlayer.hpp"

namespace klipo {

// Counts for the bench and the tests.
struct PlaybackStats {
    long long requested = 0;
    // Went on screen in their time.
    long long presented = 0;
    // Finished after their time on screen had passed, while playing, or a
    // newer one was due already: not shown.
    long long late = 0;
    // Never asked for: passed over between two frames on screen.
    long long skipped = 0;
    long long failed = 0;
    // Largest distance between the clock and a frame's time when it went on
    // screen while playing.
    double maxPresentLagSec = 0;
};

// The preview player over injected threads, clock and sound: requests
// frames at the item's frame duration (at most two in flight; while
// playing, as the pacer chooses: in order, each the earliest that can be on
// screen by the time it is back, kept over seeks and items; exactly one per
// paused seek and one on pausing, and one at the end unless the frame there
// is on screen), presents them when the clock reaches them and keeps time
// with the sound when there is any. While playing, a frame back after its
// time shows only where the picture has stood at least as long as the frame
// is behind the clock. A seek while playing holds the clock and the sound
// at its time until its frame is on screen, then plays on from there. An
// item that stays at its end has the first frames of its next pass asked
// for before the end, for a seek to its start there. The first frame shown
// after a play or a pause is one asked for after it: what a frame shows may
// change meanwhile (a picture saved again). A seek finishes with the first
// of its frames to go on screen or fail.
class PlaybackEngine final : public PreviewPlayer {
public:
    static constexpr int maxInFlight = 2;

    explicit PlaybackEngine(PlaybackServices services);
    ~PlaybackEngine() override;

    void replaceCurrentItem(std::shared_ptr<const PlayerItem> item) override;
    std::shared_ptr<const PlayerItem> currentItem() const override;
    void play() override;
    void pause() override;
    double rate() const override;
    void setRate(double rate) override;
    MediaTime currentTime() const override;
    void seek(MediaTime to, SeekCompletion done) override;
    ObserverToken addPeriodicTimeObserver(MediaTime interval, TimeObserver observer) override;
    void removeTimeObserver(ObserverToken token) override;
    void setOnItemEnded(ItemEnded callback) override;
    void setActionAtItemEnd(ActionAtItemEnd action) override;
    void setMuted(bool muted) override;
    bool isMuted() const override;
    void redrawCurrentFrame() override;
    ObserverToken setFrameOutput(FrameOutput output) override;
    void clearFrameOutput(ObserverToken token) override;
    std::optional<PresentedFrame> presentedFrame() const override;

    PlaybackStats stats() const;
    bool audioClockLeads() const;
    // While playing, the clock stands at a seek's time until its frame shows.
    bool clockWaitsForSeek() const;
    int framesInFlight() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace klipo
