#pragma once

// A player played on a fake clock moved 1 ms at a time, its ticker every
// 4 ms, over a compositor whose requests each take a modelled time on a
// given number of workers (one: frames drawn one at a time, as on the lit
// phone's GL thread). What goes on screen is recorded with the clock's time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "player/playback/PlaybackEngine.hpp"
#include "player/tests/playback/PlaybackDoubles.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"

namespace klipo::testing {

// Seconds a request for the frame at `mediaSec` takes; `index` counts the
// requests made so far.
using FrameCost = std::function<double(double mediaSec, std::size_t index)>;

class ModelledCompositor final : public VideoCompositor {
public:
    ModelledCompositor(const FakeClock& clock, int workers, FrameCost cost)
        : clock_(clock), workers_(workers), cost_(std::move(cost)) {}

    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override { context_ = std::move(context); }
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override {
        const double sec = cost_(request->compositionTime().seconds(), asked_++);
        queue_.push_back({std::move(request),
                          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sec)),
                          clock_.now()});
    }

    // Finishes what is done by now and starts what waits on a free worker.
    void step() {
        const auto now = clock_.now();
        for (auto it = drawing_.begin(); it != drawing_.end();) {
            if (it->doneAt > now) {
                ++it;
                continue;
            }
            auto request = std::move(it->job.request);
            askedAt_[request->compositionTime().seconds()] = it->job.asked;
            it = drawing_.erase(it);
            auto buffer = context_ ? context_->newPixelBuffer() : nullptr;
            if (buffer)
                request->finish(buffer);
            else
                request->finish(std::string("Render context pixel-buffer pool exhausted."));
        }
        while (int(drawing_.size()) < workers_ && !queue_.empty()) {
            drawing_.push_back({std::move(queue_.front()), now + queue_.front().takes});
            queue_.pop_front();
        }
    }
    // When a request of `sec` made now would be back: after what is drawn
    // and waits, the workers taking the oldest first.
    std::chrono::nanoseconds backIfAskedNow(double sec) const {
        std::vector<std::chrono::nanoseconds> free(std::size_t(workers_), clock_.now());
        for (std::size_t i = 0; i < drawing_.size(); ++i) free[i] = std::max(free[i], drawing_[i].doneAt);
        auto take = [&](std::chrono::nanoseconds takes) {
            auto first = std::min_element(free.begin(), free.end());
            *first += takes;
            return *first;
        };
        for (const Job& job : queue_) take(job.takes);
        return take(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sec)));
    }
    // When the frame at `mediaSec` that came back last was asked for.
    std::chrono::nanoseconds askedAt(double mediaSec) const {
        auto found = askedAt_.find(mediaSec);
        return found == askedAt_.end() ? std::chrono::nanoseconds{0} : found->second;
    }

private:
    struct Job {
        std::shared_ptr<VideoFrameRequest> request;
        std::chrono::nanoseconds takes;
        std::chrono::nanoseconds asked;
    };
    struct Drawing {
        Job job;
        std::chrono::nanoseconds doneAt;
    };
    const FakeClock& clock_;
    int workers_;
    FrameCost cost_;
    std::shared_ptr<PreviewRenderContext> context_;
    std::deque<Job> queue_;
    std::vector<Drawing> drawing_;
    std::size_t asked_ = 0;
    std::map<double, std::chrono::nanoseconds> askedAt_;
};

// What the screen showed over a stretch of the run.
struct PacingFigures {
    int frames = 0;
    // Longest time one picture stood while playing, from one frame on
    // screen to the next.
    double longestStill = 0;
    // From the start of the stretch to its first frame on screen.
    double firstFrame = 0;
    // Largest distance between the clock and the frame on screen.
    double largestLag = 0;
    // The same, of frames asked for once the first frame of the stretch
    // was back: the round trips then tell how long frames take.
    double settledLag = 0;
};

class PacingSimulation {
public:
    struct Shown {
        double wall;   // seconds since the simulation began
        double media;  // the frame's time
        double clock;  // the player's time when it went on screen
        bool playing;
        double asked;  // when it was asked for
    };

    PacingSimulation(double seconds, int fps, int workers, FrameCost cost)
        : compositor_(std::make_shared<ModelledCompositor>(clock_, workers, std::move(cost))) {
        item_ = makeItem(seconds, fps);
        player_ = std::make_unique<PlaybackEngine>(PlaybackServices{&clock_, owner_, workers_, ticker_, nullptr});
        player_->setFrameOutput([this](const PresentedFrame& f) {
            const bool playing = player_->rate() > 0;
            const double asked = std::chrono::duration<double>(compositor_->askedAt(f.time.seconds()) - begin_).count();
            shown.push_back({wall(), f.time.seconds(), player_->currentTime().seconds(), playing, asked});
        });
    }

    std::shared_ptr<const PlayerItem> makeItem(double seconds, int fps) const {
        return itemOf(seconds, fps, compositor_);
    }

    // Loops as the gallery's preview does: nothing at the end, then a seek
    // to the start whose completion plays.
    void loopAtEnd() {
        player_->setActionAtItemEnd(PreviewPlayer::ActionAtItemEnd::none);
        player_->setOnItemEnded([this](const std::shared_ptr<const PlayerItem>&) {
            owner_->post([this] {
                player_->seek({0, 600}, [this](bool) { owner_->post([this] { player_->play(); }); });
            });
        });
    }

    PlaybackEngine& player() { return *player_; }
    const ModelledCompositor& compositor() const { return *compositor_; }
    double wallOf(std::chrono::nanoseconds host) const { return std::chrono::duration<double>(host - begin_).count(); }
    double wall() const { return std::chrono::duration<double>(clock_.now() - begin_).count(); }

    // Loads the item and runs until its first frame is on screen (or `limit`).
    void loadAndShowFirst(double limit = 30) {
        player_->replaceCurrentItem(item_);
        runUntil([&] { return !shown.empty(); }, limit);
    }
    void run(double seconds) {
        const auto steps = std::int64_t(std::llround(seconds * 1000));
        for (std::int64_t i = 0; i < steps; ++i) step();
    }
    // Runs until `done` holds, at most `limit` seconds; true when it held.
    bool runUntil(const std::function<bool()>& done, double limit) {
        const auto steps = std::int64_t(std::llround(limit * 1000));
        for (std::int64_t i = 0; i < steps; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    // The figures of what went on screen while playing from `from` to `to`
    // (wall seconds).
    PacingFigures figures(double from, double to) const {
        PacingFigures f;
        std::optional<double> last;
        for (const auto& s : shown) {
            if (s.wall < from || s.wall > to || !s.playing) continue;
            if (!last) f.firstFrame = s.wall - from;
            ++f.frames;
            if (last) f.longestStill = std::max(f.longestStill, s.wall - *last);
            f.largestLag = std::max(f.largestLag, s.clock - s.media);
            if (s.asked >= from + f.firstFrame) f.settledLag = std::max(f.settledLag, s.clock - s.media);
            last = s.wall;
        }
        if (!last) f.firstFrame = to - from;
        return f;
    }
    // Seconds from `from` (wall) to the first frame on screen at or after
    // media time `media`; none when none showed.
    std::optional<double> firstShownFrom(double from, double media) const {
        for (const auto& s : shown)
            if (s.wall >= from && s.media >= media - 1e-9) return s.wall - from;
        return std::nullopt;
    }

    std::vector<Shown> shown;

private:
    void step() {
        clock_.advance(std::chrono::milliseconds(1));
        if (++ms_ % 4 == 0) ticker_->tick();
        for (int more = 1; more > 0;) {
            more = workers_->runAll();
            compositor_->step();
            more += owner_->runAll();
        }
    }

    FakeClock clock_;
    std::chrono::nanoseconds begin_ = clock_.now();
    std::shared_ptr<ManualExecutor> owner_ = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers_ = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualTicker> ticker_ = std::make_shared<ManualTicker>();
    std::shared_ptr<ModelledCompositor> compositor_;
    std::shared_ptr<const PlayerItem> item_;
    std::unique_ptr<PlaybackEngine> player_;
    std::int64_t ms_ = 0;
};

}  // namespace klipo::testing
