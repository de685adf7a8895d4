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
// The round trips that say how long the next one takes. Few, so that a
// scene drawn slower or faster soon speaks; the estimate passes over one
// far beyond the rest (a phone's first frame, a decoder opening).
constexpr std::size_t tripsKept = 5;
constexpr double outlierFactor = 3;
// Round trips it takes before frames are asked for by them: until then a
// frame back after its time still shows, so the first frames after the
// first play show within a round trip however slow they are.
constexpr std::size_t tripsTrusted = 3;
// Frames are asked for as if back this many frame periods after the round
// trips say: a frame early waits on the screen's clock, one late is lost.
constexpr double marginFrames = 1;
constexpr double epsilon = 1e-9;

double toSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

struct PlaybackEngine::Core : std::enable_shared_from_this<Core> {
    struct Ready {
        std::uint64_t epoch;
        MediaTime time;
        double sec;
        std::shared_ptr<Raster> pixels;
        // Asked for while playing before the round trips were trusted.
        bool blind = false;
    };
    struct Asked {
        std::chrono::nanoseconds at;
        // Frames in flight then: 0 or 1.
        int ahead;
        bool blind;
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
    // pause are stale. Numbers are never given twice.
    std::uint64_t epoch = 0;
    std::uint64_t epochsMade = 0;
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
    // The latest frame of this epoch asked for while playing, by its place
    // on the frame grid: frames are asked for in order.
    std::optional<std::int64_t> lastAsked;
    // Until the round trips are trusted, the first frame asked for after a
    // play, a seek or a new item is the one at the clock.
    std::optional<std::int64_t> firstWanted;
    // From request to return, of the latest frames, over seeks and items.
    // Where one thread draws one frame at a time (a lit phone) a frame asked
    // for behind another takes both their times, where two do, its own: the
    // trips of frames asked for alone and behind another are told apart.
    struct Trip {
        std::chrono::nanoseconds took;
        int ahead;
    };
    std::deque<Trip> trips;
    std::chrono::nanoseconds lastBack{0};
    // The drawing times of the two latest frames back: from their request,
    // or from the return before them when they waited behind that one.
    std::deque<double> draws;
    std::deque<Ready> ready;  // ascending
    // An item that stays at its end is mostly started over from there (the
    // gallery's loop): its first frames are asked for before the end, by the
    // time they can be back after it, in an epoch of their own that a seek
    // to the start made at the end takes up. A loop shorter than a round
    // trip so still shows frames, and one longer starts without a gap.
    struct NextPass {
        std::uint64_t epoch = 0;
        std::optional<std::int64_t> lastAsked;
        std::deque<Ready> ready;  // ascending
    };
    std::optional<NextPass> nextPass;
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

    void issue(MediaTime time) { issue(time, epoch); }
    void issue(MediaTime time, std::uint64_t e) {
        if (!compositor) return;
        const Asked asked = asking();
        ++inFlight;
        ++stats.requested;
        std::weak_ptr<Core> weak = weak_from_this();
        auto request = std::make_shared<VideoFrameRequest>(
            time, item->videoComposition()->instructionAt(time),
            [weak, owner = s.owner, e, time, asked](VideoFrameRequest::Result r) {
                owner->post([weak, e, time, asked, r = std::move(r)]() mutable {
                    if (auto c = weak.lock()) c->finished(e, time, asked, std::move(r));
                });
            });
        s.workers->post([compositor = compositor, request = std::move(request)]() mutable {
            compositor->startRequest(std::move(request));
        });
    }

    // Seconds from asking for a frame, with `ahead` others in flight, to
    // having it back: the longest of the latest round trips of frames asked
    // for alike that is within a few times their median. Where few were
    // asked for alike, one behind another is taken to take as long as those
    // ahead of it together.
    double expectedTrip(int ahead) const {
        std::vector<double> alike;
        for (auto it = trips.rbegin(); it != trips.rend() && alike.size() < tripsKept; ++it)
            if (it->ahead == ahead) alike.push_back(toSeconds(it->took));
        // Too few of its kind to pass over one slow frame: the others tell too.
        if (alike.size() < 3)
            for (auto it = trips.rbegin(); it != trips.rend() && alike.size() < tripsKept; ++it)
                if (it->ahead != ahead) alike.push_back(toSeconds(it->took) * (ahead + 1) / (it->ahead + 1));
        if (alike.empty()) return 0;
        std::vector<double> sorted = alike;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[(sorted.size() - 1) / 2];
        double longest = median;
        for (double trip : sorted)
            if (trip <= outlierFactor * median) longest = trip;
        // Frames that all take longer now (a lit scene after a flat one):
        // the two latest drawings tell it before round trips do, the longer
        // of them while they are alike; one slow frame does not.
        double drawn = 0;
        if (draws.size() == 2) {
            const double shorter = std::min(draws[0], draws[1]), longer = std::max(draws[0], draws[1]);
            drawn = longer <= outlierFactor * shorter ? longer : shorter;
        }
        return std::max(longest, (ahead + 1) * drawn);
    }
    bool trustsTrips() const { return trips.size() >= tripsTrusted; }
    // Media seconds from now to when a frame asked for now is back, while
    // playing.
    double leadSec() const {
        if (rate == 0 || trips.empty()) return 0;
        return (expectedTrip(aheadNow()) + marginFrames * frameSec) * rate;
    }
    // Frames in flight ahead of one asked for now.
    int aheadNow() const { return std::min(inFlight, maxInFlight - 1); }

    std::int64_t frameAt(double sec) const { return checkedTicks(sec / frameSec + epsilon, TickRounding::down); }
    // The grid frame on screen, when it is of this epoch.
    std::optional<std::int64_t> shownFrame() const {
        if (!presented || presentedEpoch != epoch) return std::nullopt;
        return frameAt(presented->time.seconds());
    }

    // The next frame to ask for while playing at `t`: the earliest after
    // those asked for already that can be on screen by the time it is back,
    // up to a few beyond. Frames slower than their time on screen (a lit 3D
    // phone drawn without a GPU) are so asked for at the time they will be
    // back and show in their time, those in between never drawn. Frames are
    // asked for in order: a clip drawn on a screen decodes on from where it
    // was, and one asked for behind another has it seek back.
    std::optional<std::int64_t> wantedFrame(double t) const {
        if (firstWanted && !trustsTrips()) return firstWanted;
        std::optional<std::int64_t> after = shownFrame();
        if (lastAsked) after = std::max(after.value_or(*lastAsked), *lastAsked);
        return frameFrom(t + leadSec(), after);
    }

    // The frame of the item's next pass to ask for, once the frames wanted
    // reach past its end; never more than one pass ahead.
    std::optional<std::int64_t> wantedNextPassFrame(double t) const {
        if (action != ActionAtItemEnd::none || durationSec <= 0) return std::nullopt;
        return frameFrom(t + leadSec() - durationSec, nextPass ? nextPass->lastAsked : std::nullopt);
    }

    // The earliest frame inside the item at or after `back` and after
    // `after`, up to a few beyond `back`.
    std::optional<std::int64_t> frameFrom(double back, std::optional<std::int64_t> after) const {
        std::int64_t k = frameAt(std::max(back, 0.0));
        if (after) k = std::max(k, *after + 1);
        const double sec = gridTime(k).seconds();
        if (sec >= durationSec || sec > back + framesAhead * frameSec + epsilon) return std::nullopt;
        return k;
    }

    // Asks for `k` after `last`, counting those passed over.
    void askInOrder(std::optional<std::int64_t>& last, std::int64_t k, std::uint64_t e) {
        if (last) stats.skipped += std::max<std::int64_t>(k - *last - 1, 0);
        last = k;
        issue(gridTime(k), e);
    }

    void requestAhead(double t) {
        while (inFlight < maxInFlight) {
            if (exactWanted) {
                issue(*exactWanted);
                exactWanted.reset();
                continue;
            }
            if (rate == 0 || !item) return;
            const std::size_t waiting = ready.size() + (nextPass ? nextPass->ready.size() : 0);
            if (std::size_t(inFlight) + waiting >= framesOut) return;
            if (auto k = wantedFrame(t)) {
                firstWanted.reset();
                askInOrder(lastAsked, *k, epoch);
            } else if (auto next = wantedNextPassFrame(t)) {
                if (!nextPass) nextPass = NextPass{++epochsMade, {}, {}};
                askInOrder(nextPass->lastAsked, *next, nextPass->epoch);
            } else {
                return;
            }
        }
    }

    // Nothing asked for before goes on screen; while playing, `first` is
    // the frame to ask for first until round trips are trusted.
    void newEpoch(std::optional<std::int64_t> first = std::nullopt) {
        epoch = ++epochsMade;
        ready.clear();
        lastAsked.reset();
        nextPass.reset();
        firstWanted = first;
    }

    static void insertInOrder(std::deque<Ready>& list, Ready frame) {
        auto at = std::find_if(list.begin(), list.end(), [&](const Ready& o) { return o.sec > frame.sec; });
        list.insert(at, std::move(frame));
    }

    // A frame from before the newest seek, item, redraw, play or pause is no
    // measure: the playhead left it, or what it shows may have changed
    // since, so any frame drawn since is newer, whatever its time.
    bool newerThanShown(const Ready& r) const {
        return !presented || presentedEpoch < r.epoch || r.sec > presented->time.seconds() + epsilon;
    }

    void present(const Ready& r, double t) {
        if (rate > 0) stats.maxPresentLagSec = std::max(stats.maxPresentLagSec, t - r.sec);
        presented = PresentedFrame{r.pixels, r.time};
        presentedEpoch = r.epoch;
        ++stats.presented;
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
        if (due && newerThanShown(*due))
            present(*due, t);
        else if (due)
            ++stats.late;
    }

    // While playing, a frame back after its time on screen is dropped: a
    // lit phone's screen shown behind the clock shows the wrong moment of
    // its clip, and the round trips keep the next frames on time. Only one
    // asked for before they were trusted still goes on screen when newer
    // than the one there, so the first frames after the first play show
    // within a round trip however slow.
    bool showsLate(const Ready& r) const { return r.blind && newerThanShown(r); }

    Asked asking() const {
        return Asked{s.clock->now(), aheadNow(), rate > 0 && !trustsTrips()};
    }

    // A frame drawn alone while paused tells how long one takes as well as
    // one drawn while playing.
    void learn(const Asked& asked) {
        const auto back = s.clock->now();
        draws.push_back(toSeconds(back - std::max(asked.at, lastBack)));
        if (draws.size() > 2) draws.pop_front();
        lastBack = back;

        trips.push_back({back - asked.at, asked.ahead});
        if (trips.size() > 4 * tripsKept) trips.pop_front();
    }

    void finished(std::uint64_t e, MediaTime time, Asked asked, VideoFrameRequest::Result r) {
        --inFlight;
        const bool current = e == epoch && item;
        const double t = now();
        if (r.outcome == VideoFrameRequest::Outcome::composed) learn(asked);
        if (r.outcome != VideoFrameRequest::Outcome::composed || !r.frame) {
            ++stats.failed;
            if (current && seek && e >= seek->epoch) completeSeek(true);
        } else if (!current && nextPass && e == nextPass->epoch) {
            insertInOrder(nextPass->ready, Ready{e, time, time.seconds(), std::move(r.frame), false});
        } else if (current) {
            Ready frame{e, time, time.seconds(), std::move(r.frame), asked.blind};
            if (rate == 0) {
                // Paused: the exact frame asked for, or at the end one asked
                // for while playing that covers the time the player stopped at.
                if (compareMediaTimes(time, exactFrameTime(pausedAt)) == 0 ||
                    (frame.sec <= t + epsilon && newerThanShown(frame)))
                    present(frame, t);
            } else if (frame.sec + frameSec <= t + epsilon) {
                if (showsLate(frame))
                    present(frame, t);
                else
                    ++stats.late;
            } else {
                insertInOrder(ready, std::move(frame));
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
        // Frames already asked for the next pass are sooner to be seen.
        const bool lastShown =
            presented && presentedEpoch == epoch && presented->time.seconds() + frameSec + epsilon >= durationSec;
        if (!lastShown && !(nextPass && nextPass->lastAsked)) {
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
            newEpoch(r > 0 ? std::optional(checkedTicks(t / frameSec - epsilon, TickRounding::up)) : std::nullopt);
        } else {
            presentDue(t);
        }
        // Played again where it ended, it ends there again.
        if (rate == 0 && r > 0) endNotified = false;
        rate = r;
        if (r > 0) {
            // A frame still wanted while a seek is open stays wanted: at
            // the end nothing else would be asked for to finish the seek.
            if (!seek) exactWanted.reset();
            if (item) {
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
        if (nextPass && endNotified && rate > 0 && target.value == 0) {
            // Started over from the end: the next pass's frames are this epoch's.
            epoch = nextPass->epoch;
            ready = std::move(nextPass->ready);
            lastAsked = nextPass->lastAsked;
            nextPass.reset();
            firstWanted = lastAsked ? std::nullopt : std::optional<std::int64_t>(0);
        } else {
            newEpoch(rate > 0 ? std::optional(frameAt(sec)) : std::nullopt);
        }
        exactWanted.reset();
        endNotified = false;
        stopAudio();
        anchorSec = sec;
        anchorHost = s.clock->now();
        seek = Seek{std::move(done), epoch};
        if (rate > 0) {
            startAudio(sec);
            presentDue(sec);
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
        newEpoch(rate > 0 ? std::optional<std::int64_t>(0) : std::nullopt);
        presented.reset();
        exactWanted.reset();
        endNotified = false;
        item = std::move(next);
        compositor.reset();
        anchorSec = 0;
        anchorHost = s.clock->now();
        pausedAt = {0, MediaTime::defaultTimescale};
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
        newEpoch();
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
