#include "player/playback/PlaybackEngine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "player/playback/FramePacer.hpp"

namespace klipo {

namespace {
// Often enough that a frame goes on screen within a few milliseconds of its time.
constexpr std::chrono::milliseconds tickPeriod{4};
// Buffers out at once: two in flight, the ones waiting for their time, the
// one on screen and one a view may still hold.
constexpr int renderBuffers = 8;
constexpr std::size_t framesOut = renderBuffers - 2;  // in flight and waiting
// Frames are asked for as if back this many frame periods after the pacer
// expects them: a frame early waits on the screen's clock.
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
    // While playing, the clock stands at `atSec` after a seek or a new item
    // until the first frame drawn for it is on screen, as a movie player's
    // does while it seeks: picture and sound then go on from there together,
    // however long that frame took.
    struct Hold {
        double atSec;
        // When that frame is expected back, the clock taken to run from then.
        std::chrono::nanoseconds landing;
    };
    // A grid frame out now, of an epoch.
    struct Asking {
        std::uint64_t epoch;
        std::int64_t frame;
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
    // `rate`, or wherever the sound is while it plays, or standing.
    double anchorSec = 0;
    std::chrono::nanoseconds anchorHost{0};
    MediaTime pausedAt{0, MediaTime::defaultTimescale};
    bool audioRunning = false;
    std::optional<Hold> hold;

    // Round trips over seeks and items: what they took says what the next
    // take. It knows the frames in flight.
    FramePacer pacer;
    std::vector<Asking> asking;
    // The latest frame of this epoch asked for while playing.
    std::optional<std::int64_t> lastAsked;
    // A seek went elsewhere and no frame was asked for there in order yet.
    bool sampleAfterSeek = false;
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
    // The clock when the picture on screen went up, or when play began.
    double shownSince = 0;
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
        if (hold) return hold->atSec;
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
    // The media time the clock will show at host time `host`, while playing.
    double clockAt(std::chrono::nanoseconds host) {
        if (hold) return hold->atSec + std::max(0.0, toSeconds(host - hold->landing)) * rate;
        const auto at = s.clock->now();
        return now(at) + toSeconds(host - at) * rate;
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
    std::int64_t frameAt(double sec) const { return FramePacer::frameAt(sec, frameSec); }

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
        if (hold || audioRunning || !s.audio || !item || !item->audioMix() || muted || rate != 1.0) return;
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

    // The clock goes on from where it stood, the sound with it.
    void releaseHold() {
        if (!hold) return;
        anchorSec = hold->atSec;
        anchorHost = s.clock->now();
        hold.reset();
        startAudio(anchorSec);
    }
    // While playing, a seek or a new item has the clock wait for its first
    // frame. Without a compositor no frame ever comes, so it runs on.
    void holdAt(double sec) {
        if (compositor)
            hold = Hold{sec, s.clock->now()};
        else
            startAudio(sec);
        shownSince = sec;
    }

    // `frame`: on the grid, asked for in order. Others are out of order.
    void issue(MediaTime time, std::uint64_t e, std::optional<std::int64_t> frame, bool inOrder) {
        if (!compositor) return;
        const FramePacer::Ticket ticket = pacer.asked(s.clock->now(), inOrder);
        ++stats.requested;
        if (frame) asking.push_back({e, *frame});
        std::weak_ptr<Core> weak = weak_from_this();
        auto request = std::make_shared<VideoFrameRequest>(
            time, item->videoComposition()->instructionAt(time),
            [weak, owner = s.owner, e, time, ticket, frame](VideoFrameRequest::Result r) {
                owner->post([weak, e, time, ticket, frame, r = std::move(r)]() mutable {
                    if (auto c = weak.lock()) c->finished(e, time, ticket, frame, std::move(r));
                });
            });
        s.workers->post([compositor = compositor, request = std::move(request)]() mutable {
            compositor->startRequest(std::move(request));
        });
    }

    // The grid frame on screen, when it is of this epoch.
    std::optional<std::int64_t> shownFrame() const {
        if (!presented || presentedEpoch != epoch) return std::nullopt;
        return frameAt(presented->time.seconds());
    }
    bool had(std::int64_t k) const {
        for (const auto& a : asking)
            if (a.epoch == epoch && a.frame == k) return true;
        for (const auto& r : ready)
            if (frameAt(r.sec) == k) return true;
        return false;
    }
    // The earliest frame of this epoch out or waiting that is newer than the
    // one on screen and can still go up in its time at `t`.
    std::optional<std::int64_t> coming(double t) const {
        const auto shown = shownFrame();
        const std::int64_t current = frameAt(t);
        std::optional<std::int64_t> first;
        auto consider = [&](std::int64_t k) {
            if ((!shown || k > *shown) && k >= current) first = std::min(first.value_or(k), k);
        };
        for (const auto& a : asking)
            if (a.epoch == epoch) consider(a.frame);
        for (const auto& r : ready) consider(frameAt(r.sec));
        return first;
    }

    // The earliest frame inside the item at or after `back` and after
    // `after`, up to a few beyond `back`: a looping item's next pass.
    std::optional<std::int64_t> frameFrom(double back, std::optional<std::int64_t> after) const {
        std::int64_t k = frameAt(std::max(back, 0.0));
        if (after) k = std::max(k, *after + 1);
        const double sec = gridTime(k).seconds();
        if (sec >= durationSec || sec > back + FramePacer::framesAhead * frameSec + epsilon) return std::nullopt;
        return k;
    }
    // Once the frames wanted reach past the end; never more than one pass ahead.
    std::optional<std::int64_t> wantedNextPassFrame(double wanted) const {
        if (action != ActionAtItemEnd::none || durationSec <= 0) return std::nullopt;
        return frameFrom(wanted - durationSec, nextPass ? nextPass->lastAsked : std::nullopt);
    }

    // Frames passed over between the latest asked for of a pass and `k`, now the latest.
    void skipTo(std::optional<std::int64_t>& last, std::int64_t k) {
        if (last) stats.skipped += std::max<std::int64_t>(k - *last - 1, 0);
        last = k;
    }

    void requestAhead(double t) {
        while (pacer.inFlight() < maxInFlight) {
            if (exactWanted) {
                const MediaTime at = *exactWanted;
                exactWanted.reset();
                if (hold) hold->landing = pacer.expectedBack(s.clock->now());
                // Played on from here, the grid frames after it follow.
                if (rate > 0) lastAsked = frameAt(at.seconds());
                issue(at, epoch, std::nullopt, false);
                continue;
            }
            if (rate == 0 || !item) return;
            const std::size_t waiting = ready.size() + (nextPass ? nextPass->ready.size() : 0);
            if (std::size_t(pacer.inFlight()) + waiting >= framesOut) return;
            FramePacer::Choice choice;
            const auto asked = s.clock->now(), back = pacer.expectedBack(asked);
            choice.wantedSec = clockAt(back) + marginFrames * frameSec;
            // The first frame asked for in order where a seek went is the
            // next after the clock, to tell the pace there: the pace from
            // before the seek may be another scene's.
            if (sampleAfterSeek) choice.wantedSec = hold ? hold->atSec : t + frameSec;
            choice.tripSec = toSeconds(back - asked);
            choice.frameSec = frameSec;
            choice.durationSec = durationSec;
            choice.lastAsked = lastAsked;
            choice.shown = shownFrame();
            choice.coming = coming(t);
            choice.had = [this](std::int64_t k) { return had(k); };
            if (auto k = FramePacer::choose(choice)) {
                sampleAfterSeek = false;
                const bool inOrder = !lastAsked || *k > *lastAsked;
                skipTo(lastAsked, *k);
                issue(gridTime(*k), epoch, *k, inOrder);
            } else if (auto next = wantedNextPassFrame(choice.wantedSec)) {
                if (!nextPass) nextPass = NextPass{++epochsMade, {}, {}};
                skipTo(nextPass->lastAsked, *next);
                issue(gridTime(*next), nextPass->epoch, *next, true);
            } else if (auto late = FramePacer::late(choice, t)) {
                skipTo(lastAsked, *late);
                issue(gridTime(*late), epoch, *late, true);
            } else {
                return;
            }
        }
    }

    // Nothing asked for before goes on screen.
    void newEpoch() {
        epoch = ++epochsMade;
        ready.clear();
        lastAsked.reset();
        nextPass.reset();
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
        shownSince = t;
        ++stats.presented;
        if (hold && r.epoch == epoch) releaseHold();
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

    // While playing, a frame back after its time on screen shows only where
    // the picture has stood at least as long as the frame is behind the
    // clock: a slow frame then moves a picture that would stand, and is never
    // further behind than the one it replaces had stood. One late behind
    // another that just went up is dropped; the next come on time.
    bool showsLate(const Ready& r) const { return newerThanShown(r) && r.sec + frameSec > shownSince + epsilon; }

    void finished(std::uint64_t e, MediaTime time, FramePacer::Ticket ticket, std::optional<std::int64_t> frame,
                  VideoFrameRequest::Result r) {
        if (frame) {
            auto at = std::find_if(asking.begin(), asking.end(),
                                   [&](const Asking& a) { return a.epoch == e && a.frame == *frame; });
            if (at != asking.end()) asking.erase(at);
        }
        const bool drawn = r.outcome == VideoFrameRequest::Outcome::composed && r.frame;
        pacer.back(ticket, s.clock->now(), drawn);
        const bool current = e == epoch && item;
        const double t = now();
        if (!drawn) {
            ++stats.failed;
            // No frame comes for the seek: the clock goes on without it.
            if (current) releaseHold();
            if (current && seek && e >= seek->epoch) completeSeek(true);
        } else if (!current && nextPass && e == nextPass->epoch) {
            insertInOrder(nextPass->ready, Ready{e, time, time.seconds(), std::move(r.frame)});
        } else if (current) {
            Ready ready{e, time, time.seconds(), std::move(r.frame)};
            if (rate == 0) {
                // Paused: the exact frame asked for, or at the end one asked
                // for while playing that covers the time the player stopped at.
                if (compareMediaTimes(time, exactFrameTime(pausedAt)) == 0 ||
                    (ready.sec <= t + epsilon && newerThanShown(ready)))
                    present(ready, t);
            } else if (ready.sec + frameSec <= t + epsilon) {
                if (showsLate(ready))
                    present(ready, t);
                else
                    ++stats.late;
            } else {
                insertInOrder(this->ready, std::move(ready));
                presentDue(t);
            }
        }
        requestAhead(now());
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
        if (!hold && t >= durationSec)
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
        const double t = anchorSec;
        if (r > 0 && rate > 0) {
            // Only the pace changes; a clock that waits for a seek goes on waiting.
            rate = r;
            if (!hold) startAudio(t);
            fireObservers(t, true);
            return;
        }
        hold.reset();
        // Frames asked for before a play or a pause may show what has
        // changed since (a picture saved again): the first frame after
        // either is one drawn after it, the paused one drawn anew even at
        // the time of the frame on screen.
        newEpoch();
        // Played again where it ended, it ends there again.
        if (rate == 0) endNotified = false;
        rate = r;
        if (r > 0) {
            exactWanted.reset();
            if (item) {
                if (seek) {
                    // A seek still open: the clock waits for its frame.
                    exactWanted = exactFrameTime(clampToItem(MediaTime::fromSeconds(t)));
                    holdAt(t);
                } else {
                    shownSince = t;
                    startAudio(t);
                }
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
        hold.reset();
        exactWanted.reset();
        bool tookNextPass = false;
        if (nextPass && endNotified && rate > 0 && target.value == 0) {
            // Started over from the end: the next pass's frames are this epoch's.
            epoch = nextPass->epoch;
            ready = std::move(nextPass->ready);
            lastAsked = nextPass->lastAsked;
            nextPass.reset();
            tookNextPass = true;
        } else {
            newEpoch();
            pacer.moved();
            sampleAfterSeek = true;
        }
        endNotified = false;
        stopAudio();
        anchorSec = sec;
        anchorHost = s.clock->now();
        seek = Seek{std::move(done), epoch};
        if (rate > 0) {
            if (tookNextPass) {
                // Those frames were asked for the time they can be back with
                // the clock running on from the start: it does.
                shownSince = sec;
                startAudio(sec);
            } else {
                // The clock waits for the frame at the seek's time.
                holdAt(sec);
                exactWanted = exactFrameTime(target);
            }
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
        hold.reset();
        newEpoch();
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
        exactWanted = exactFrameTime(pausedAt);
        if (rate > 0) {
            holdAt(0);
            startTicker();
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
bool PlaybackEngine::clockWaitsForSeek() const { return core_->hold.has_value(); }
int PlaybackEngine::framesInFlight() const { return core_->pacer.inFlight(); }

}  // namespace klipo
