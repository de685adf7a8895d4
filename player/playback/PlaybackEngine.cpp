#include "player/playback/PlaybackEngine.hpp"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "core/support/TimeTicks.hpp"

namespace klipo {

namespace {
// Often enough that a frame goes on screen within a few milliseconds of its time.
constexpr std::chrono::milliseconds tickPeriod{4};
// Frames are asked for up to this many beyond the time a frame asked for
// now can be back: enough for a build and a paint that overlap the next
// build.
constexpr int framesAhead = 3;
// Buffers out at once: two in flight, the ones waiting for their time, the
// one on screen and one a view may still hold.
constexpr int renderBuffers = 8;
constexpr std::size_t framesOut = renderBuffers - 2;  // in flight and waiting
// The frames whose round trips say how long the next one takes: few, so
// that one slow frame (a phone's first, a decoder opening) or a scene drawn
// faster soon no longer holds frames back.
constexpr std::size_t tripsKept = 2;
constexpr double epsilon = 1e-9;

double toSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

struct PlaybackEngine::Core : std::enable_shared_from_this<Core> {
    struct Ready {
        std::uint64_t epoch;
        MediaTime time;
        double sec;
        std::shared_ptr<Raster> pixels;
    };
    struct Seek {
        SeekCompletion done;
        std::uint64_t epoch;
    };
    struct Observer {
        ObserverToken token;
        double interval;
        TimeObserver fn;
        double nextFire;
    };

    PlaybackServices s;
    std::shared_ptr<const PlayerItem> item;
    std::shared_ptr<VideoCompositor> compositor;
    double durationSec = 0;
    MediaTime frameDuration{1, 30};
    double frameSec = 1.0 / 30;

    // Frames asked for before the newest seek, new item, redraw, play or
    // pause are stale.
    std::uint64_t epoch = 0;
    double rate = 0;
    bool muted = false;
    ActionAtItemEnd action = ActionAtItemEnd::pause;

    // The clock: media time `anchorSec` at host time `anchorHost`, moving at
    // `rate`, or wherever the sound is while it plays.
    double anchorSec = 0;
    std::chrono::nanoseconds anchorHost{0};
    MediaTime pausedAt{0, MediaTime::defaultTimescale};
    bool audioRunning = false;

    int inFlight = 0;
    std::int64_t nextFrame = 0;
    // From request to return, of the latest frames asked for while playing
    // (a paused frame is drawn with none beside it): a frame asked for now is
    // expected back after the longest of them.
    std::deque<std::chrono::nanoseconds> trips;
    std::deque<Ready> ready;  // ascending
    std::optional<MediaTime> exactWanted;
    std::optional<PresentedFrame> presented;
    std::uint64_t presentedEpoch = 0;
    std::optional<Seek> seek;
    bool endNotified = false;
    bool ticking = false;

    std::vector<Observer> observers;
    ObserverToken nextToken = 1;
    ItemEnded onEnded;
    FrameOutput output;
    ObserverToken outputToken = 0;
    PlaybackStats stats;

    explicit Core(PlaybackServices services) : s(std::move(services)) {
        if (!s.clock) s.clock = &MonotonicClock::steady();
        if (!s.owner) s.owner = std::make_shared<InlineTaskExecutor>();
        if (!s.workers) s.workers = std::make_shared<InlineTaskExecutor>();
        anchorHost = s.clock->now();
    }

    double now(std::chrono::nanoseconds host) {
        if (rate == 0) return anchorSec;
        if (audioRunning) {
            if (auto p = s.audio->position(host)) {
                anchorSec = *p;
                anchorHost = host;
            } else {
                audioRunning = false;  // the device went away: the steady clock goes on from here
            }
        }
        return std::clamp(anchorSec + toSeconds(host - anchorHost) * rate, 0.0, durationSec);
    }
    double now() { return now(s.clock->now()); }
    void reanchor() {
        auto host = s.clock->now();
        anchorSec = now(host);
        anchorHost = host;
    }

    MediaTime itemDuration() const { return item ? item->duration() : MediaTime{0, MediaTime::defaultTimescale}; }
    MediaTime clampToItem(MediaTime t) const {
        MediaTime end = itemDuration();
        if (t.value < 0 || t.timescale <= 0) return {0, MediaTime::defaultTimescale};
        return compareMediaTimes(t, end) > 0 ? end : t;
    }
    // The frame shown at `t`: at the end, the last one inside the item.
    MediaTime exactFrameTime(MediaTime t) const {
        MediaTime end = itemDuration();
        if (compareMediaTimes(t, end) >= 0 && end.value > 0) return {end.value - 1, end.timescale};
        return t;
    }
    MediaTime gridTime(std::int64_t k) const { return {k * frameDuration.value, frameDuration.timescale}; }

    void post(std::function<void()> work) { s.owner->post(std::move(work)); }

    void startTicker() {
        if (ticking || !s.ticker) return;
        ticking = true;
        std::weak_ptr<Core> weak = weak_from_this();
        s.ticker->start(tickPeriod, [weak] {
            if (auto c = weak.lock()) c->tick();
        });
    }
    void stopTicker() {
        if (!ticking) return;
        ticking = false;
        s.ticker->stop();
    }

    void startAudio(double from) {
        if (audioRunning || !s.audio || !item || !item->audioMix() || muted || rate != 1.0) return;
        anchorSec = from;
        anchorHost = s.clock->now();
        audioRunning = s.audio->start(item->asset(), *item->audioMix(), from);
    }
    void stopAudio() {
        if (!audioRunning) return;
        reanchor();
        audioRunning = false;
        s.audio->stop();
    }

    void issue(MediaTime time) {
        if (!compositor) return;
        ++inFlight;
        ++stats.requested;
        std::weak_ptr<Core> weak = weak_from_this();
        auto request = std::make_shared<VideoFrameRequest>(
            time, item->videoComposition()->instructionAt(time),
            [weak, owner = s.owner, e = epoch, time, asked = asking()](VideoFrameRequest::Result r) {
                owner->post([weak, e, time, asked, r = std::move(r)]() mutable {
                    if (auto c = weak.lock()) c->finished(e, time, asked, std::move(r));
                });
            });
        s.workers->post([compositor = compositor, request = std::move(request)]() mutable {
            compositor->startRequest(std::move(request));
        });
    }

    // Media seconds from asking for a frame to having it back, while playing.
    double leadSec() const {
        if (rate == 0 || trips.empty()) return 0;
        return toSeconds(*std::max_element(trips.begin(), trips.end())) * rate;
    }

    void requestAhead(double t) {
        // Frames slower than their time on screen (a lit 3D phone drawn
        // without a GPU) are asked for at the time they will be back, so
        // that they show in their time; those in between are never drawn.
        const double back = t + leadSec();
        while (inFlight < maxInFlight) {
            if (exactWanted) {
                issue(*exactWanted);
                exactWanted.reset();
                continue;
            }
            if (rate == 0 || !item) return;
            if (std::size_t(inFlight) + ready.size() >= framesOut) return;
            double sec = gridTime(nextFrame).seconds();
            if (sec >= durationSec) return;
            if (sec + frameSec <= back + epsilon) {
                // Its time on screen is over before it could be back.
                std::int64_t k = checkedTicks(back / frameSec + epsilon, TickRounding::down);
                stats.skipped += std::max<std::int64_t>(k - nextFrame, 0);
                nextFrame = std::max(nextFrame + 1, k);
                continue;
            }
            if (sec > back + framesAhead * frameSec + epsilon) return;
            issue(gridTime(nextFrame));
            ++nextFrame;
        }
    }

    // A frame from before the newest seek, item, redraw, play or pause is no
    // measure: the playhead left it, or what it shows may have changed
    // since, so the first frame drawn since goes on screen (and finishes the
    // seek) however late or early it is.
    bool newerThanShown(const Ready& r) const {
        return !presented || presentedEpoch < r.epoch || r.sec > presented->time.seconds() + epsilon;
    }

    void present(const Ready& r, double t) {
        presented = PresentedFrame{r.pixels, r.time};
        presentedEpoch = r.epoch;
        ++stats.presented;
        if (rate > 0) stats.maxPresentLagSec = std::max(stats.maxPresentLagSec, t - r.sec);
        if (seek && r.epoch >= seek->epoch) completeSeek(true);
        if (output) output(*presented);
    }

    void presentDue(double t) {
        std::optional<Ready> due;
        while (!ready.empty() && ready.front().sec <= t + epsilon) {
            if (due) ++stats.late;  // a newer frame is due already
            due = std::move(ready.front());
            ready.pop_front();
        }
        if (due) present(*due, t);
    }

    // When a request is made, if its round trip counts.
    std::optional<std::chrono::nanoseconds> asking() const {
        return rate > 0 ? std::optional(s.clock->now()) : std::nullopt;
    }

    void finished(std::uint64_t e, MediaTime time, std::optional<std::chrono::nanoseconds> asked,
                  VideoFrameRequest::Result r) {
        --inFlight;
        const bool current = e == epoch && item;
        const double t = now();
        if (asked && r.outcome == VideoFrameRequest::Outcome::composed) {
            trips.push_back(s.clock->now() - *asked);
            if (trips.size() > tripsKept) trips.pop_front();
        }
        if (r.outcome != VideoFrameRequest::Outcome::composed || !r.frame) {
            ++stats.failed;
            if (current && seek && e >= seek->epoch) completeSeek(true);
        } else if (current) {
            Ready frame{e, time, time.seconds(), std::move(r.frame)};
            if (rate == 0) {
                // Paused: the exact frame asked for, or at the end one asked
                // for while playing that covers the time the player stopped at.
                if (compareMediaTimes(time, exactFrameTime(pausedAt)) == 0 ||
                    (frame.sec <= t + epsilon && newerThanShown(frame)))
                    present(frame, t);
            } else if (frame.sec + frameSec <= t + epsilon) {
                // Shown now it would run behind the clock; the frames asked
                // for next allow for this one's round trip.
                ++stats.late;
            } else {
                auto at = std::find_if(ready.begin(), ready.end(), [&](const Ready& o) { return o.sec > frame.sec; });
                ready.insert(at, std::move(frame));
                presentDue(t);
            }
        }
        requestAhead(t);
    }

    void completeSeek(bool reached) {
        auto done = std::move(seek->done);
        seek.reset();
        fireObservers(now(), true);
        if (done) post([done, reached] { done(reached); });
    }

    void reachEnd() {
        presentDue(durationSec);
        if (endNotified) return;
        endNotified = true;
        stopAudio();
        anchorSec = durationSec;
        anchorHost = s.clock->now();
        if (action == ActionAtItemEnd::pause) {
            rate = 0;
            pausedAt = itemDuration();
            stopTicker();
            ready.clear();
        }
        // The last frame stays on screen. Slow frames may not have reached
        // it, and a seek just before the end may have had no request yet.
        if (!presented || presentedEpoch != epoch || presented->time.seconds() + frameSec + epsilon < durationSec) {
            exactWanted = exactFrameTime(itemDuration());
            requestAhead(durationSec);
        }
        fireObservers(durationSec, true);
        if (onEnded) post([cb = onEnded, ended = item] { cb(ended); });
    }

    void tick() {
        if (!item || rate == 0) return;
        double t = now();
        presentDue(t);
        if (t >= durationSec)
            reachEnd();
        else
            requestAhead(t);
        fireObservers(t, false);
    }

    void fireObservers(double t, bool force) {
        auto copy = observers;
        for (const auto& o : copy) {
            if (!force && t + epsilon < o.nextFire) continue;
            double next = (std::floor(t / o.interval + epsilon) + 1) * o.interval;
            for (auto& live : observers)
                if (live.token == o.token) live.nextFire = next;
            o.fn(MediaTime::fromSeconds(t));
        }
    }

    void setRate(double r) {
        r = std::isfinite(r) && r > 0 ? r : 0;
        if (r == rate) return;
        stopAudio();
        reanchor();
        double t = anchorSec;
        if (r == 0 || rate == 0) {
            // Frames asked for before a play or a pause may show what has
            // changed since (a picture saved again): the first frame after
            // either is one drawn after it, the paused one drawn anew even
            // at the time of the frame on screen.
            ++epoch;
            ready.clear();
        } else {
            presentDue(t);
        }
        rate = r;
        if (r > 0) {
            // A frame still wanted while a seek is open stays wanted: at
            // the end nothing else would be asked for to finish the seek.
            if (!seek) exactWanted.reset();
            if (item) {
                nextFrame = checkedTicks(t / frameSec - epsilon, TickRounding::up);
                startAudio(t);
                requestAhead(t);
            }
            startTicker();
        } else {
            stopTicker();
            pausedAt = clampToItem(MediaTime::fromSeconds(t));
            if (item) {
                exactWanted = exactFrameTime(pausedAt);
                requestAhead(t);
            }
        }
        fireObservers(t, true);
    }

    void seekTo(MediaTime to, SeekCompletion done) {
        if (seek) completeSeek(false);
        if (!item) {
            if (done) post([done] { done(false); });
            return;
        }
        MediaTime target = clampToItem(to);
        double sec = target.seconds();
        ++epoch;
        ready.clear();
        exactWanted.reset();
        endNotified = false;
        stopAudio();
        anchorSec = sec;
        anchorHost = s.clock->now();
        seek = Seek{std::move(done), epoch};
        if (rate > 0) {
            startAudio(sec);
            nextFrame = checkedTicks(sec / frameSec + epsilon, TickRounding::down);
            requestAhead(sec);
        } else {
            pausedAt = target;
            exactWanted = exactFrameTime(target);
            requestAhead(sec);
        }
    }

    void replaceItem(std::shared_ptr<const PlayerItem> next) {
        if (seek) completeSeek(false);
        stopAudio();
        ++epoch;
        ready.clear();
        presented.reset();
        exactWanted.reset();
        endNotified = false;
        item = std::move(next);
        compositor.reset();
        trips.clear();
        anchorSec = 0;
        anchorHost = s.clock->now();
        pausedAt = {0, MediaTime::defaultTimescale};
        nextFrame = 0;
        if (!item) {
            durationSec = 0;
            stopTicker();
            return;
        }
        const VideoComposition& v = *item->videoComposition();
        frameDuration = v.frameDuration.value > 0 && v.frameDuration.timescale > 0 ? v.frameDuration : MediaTime{1, 30};
        frameSec = frameDuration.seconds();
        durationSec = item->duration().seconds();
        if (v.customVideoCompositor) compositor = v.customVideoCompositor();
        if (compositor)
            compositor->renderContextChanged(
                std::make_shared<PreviewRenderContext>(v.renderWidth, v.renderHeight, renderBuffers));
        if (rate > 0) {
            startAudio(0);
            startTicker();
        } else {
            exactWanted = exactFrameTime(pausedAt);
        }
        requestAhead(0);
    }

    void redraw() {
        if (!item || rate > 0) return;
        ++epoch;
        exactWanted = exactFrameTime(pausedAt);
        requestAhead(anchorSec);
    }
};

PlaybackEngine::PlaybackEngine(PlaybackServices services) : core_(std::make_shared<Core>(std::move(services))) {}

PlaybackEngine::~PlaybackEngine() {
    core_->stopTicker();
    core_->stopAudio();
}

void PlaybackEngine::replaceCurrentItem(std::shared_ptr<const PlayerItem> item) { core_->replaceItem(std::move(item)); }
std::shared_ptr<const PlayerItem> PlaybackEngine::currentItem() const { return core_->item; }
void PlaybackEngine::play() { core_->setRate(1); }
void PlaybackEngine::pause() { core_->setRate(0); }
double PlaybackEngine::rate() const { return core_->rate; }
void PlaybackEngine::setRate(double rate) { core_->setRate(rate); }

MediaTime PlaybackEngine::currentTime() const {
    if (core_->rate == 0) return core_->pausedAt;
    return MediaTime::fromSeconds(core_->now());
}

void PlaybackEngine::seek(MediaTime to, SeekCompletion done) { core_->seekTo(to, std::move(done)); }

PreviewPlayer::ObserverToken PlaybackEngine::addPeriodicTimeObserver(MediaTime interval, TimeObserver observer) {
    double sec = interval.seconds();
    if (!(sec > 0)) sec = 1.0 / 30;
    ObserverToken token = core_->nextToken++;
    double t = core_->now();
    core_->observers.push_back({token, sec, std::move(observer), (std::floor(t / sec + epsilon) + 1) * sec});
    return token;
}

void PlaybackEngine::removeTimeObserver(ObserverToken token) {
    auto& list = core_->observers;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& o) { return o.token == token; }), list.end());
}

void PlaybackEngine::setOnItemEnded(ItemEnded callback) { core_->onEnded = std::move(callback); }
void PlaybackEngine::setActionAtItemEnd(ActionAtItemEnd action) { core_->action = action; }

void PlaybackEngine::setMuted(bool muted) {
    if (core_->muted == muted) return;
    core_->muted = muted;
    if (muted)
        core_->stopAudio();
    else if (core_->rate > 0)
        core_->startAudio(core_->now());
}

bool PlaybackEngine::isMuted() const { return core_->muted; }
void PlaybackEngine::redrawCurrentFrame() { core_->redraw(); }
PreviewPlayer::ObserverToken PlaybackEngine::setFrameOutput(FrameOutput output) {
    core_->output = std::move(output);
    return core_->outputToken = core_->nextToken++;
}

void PlaybackEngine::clearFrameOutput(ObserverToken token) {
    if (token != core_->outputToken) return;
    core_->output = nullptr;
    core_->outputToken = 0;
}
std::optional<PresentedFrame> PlaybackEngine::presentedFrame() const { return core_->presented; }
PlaybackStats PlaybackEngine::stats() const { return core_->stats; }
bool PlaybackEngine::audioClockLeads() const { return core_->audioRunning; }
int PlaybackEngine::framesInFlight() const { return core_->inFlight; }

}  // namespace klipo
