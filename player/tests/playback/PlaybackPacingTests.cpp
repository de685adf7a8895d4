#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "player/tests/playback/PlaybackSimulation.hpp"

namespace klipo {
namespace {

using testing::FrameCost;
using testing::PacingFigures;
using testing::PacingSimulation;

constexpr double frame = 1.0 / 30;
// Frames go on screen at the ticker's ticks, 4 ms apart.
constexpr double tick = 0.004;

FrameCost every(double sec) {
    return [sec](double, std::size_t) { return sec; };
}
// `slow` for the first frame asked for at or after `at`, `usual` for every other.
FrameCost oneSlowFrame(double at, double slow, double usual) {
    auto taken = std::make_shared<bool>(false);
    return [=](double t, std::size_t) {
        if (*taken || t < at - 1e-6) return usual;
        *taken = true;
        return slow;
    };
}
FrameCost randomBetween(double low, double high, unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [=](double, std::size_t) { return std::uniform_real_distribution<double>(low, high)(*engine); };
}
// A flat scene, then a lit one whose frames take `lit` from `from` on.
FrameCost litFrom(double from, double lit) {
    return [=](double t, std::size_t) { return t < from - 1e-6 ? 0.005 : lit; };
}

// Plays from 0 (the first frame on screen, paused) for `seconds`.
PacingFigures playFromStart(PacingSimulation& sim, double seconds) {
    sim.loadAndShowFirst();
    const double from = sim.wall();
    sim.player().play();
    sim.run(seconds);
    return sim.figures(from, sim.wall());
}

std::string described(const PacingFigures& f) {
    return ::testing::PrintToString(f.frames) + " frames, longest still " + std::to_string(f.longestStill) +
           " s, first frame after " + std::to_string(f.firstFrame) + " s, lag " + std::to_string(f.largestLag) +
           " s, " + std::to_string(f.settledLag) + " s once round trips were known";
}

// What each case is held to: how long the picture may stand, how soon the
// first frame must show, how many frames at least, and how far behind the
// clock at most (once round trips are known, and at all).
struct Bounds {
    double still;
    double first;
    int frames;
    double settledLag;
    double lag = 1e9;
};

struct Case {
    const char* name;
    double length;  // the composition's seconds
    int workers;
    std::function<FrameCost()> cost;
    double played;
    bool loop;
    Bounds bounds;
};

// One slow frame, frames slower than their time on screen, round trips that
// vary widely and a loop shorter than two round trips. The bounds are the
// better of two earlier engines on each figure: one that showed every frame
// back late (short stills, far behind the clock) and one that dropped them
// and let one slow round trip set the next requests. Where round trips vary
// widely the stills are held to the latter's: only frames behind the clock
// would make them shorter.
TEST(PlaybackPacing, FramesShowOftenAndOnTheClockWhateverTheyCost) {
    const Case cases[] = {
        {"one 1 s frame at 3 s among 30 ms frames, 2 workers", 6, 2, [] { return oneSlowFrame(3, 1, 0.03); }, 5.5,
         false, {0.07 + tick, 0.03 + frame, 131, 2 * frame}},
        {"one 2 s frame at 3 s among 30 ms frames, 2 workers", 6, 2, [] { return oneSlowFrame(3, 2, 0.03); }, 5.5,
         false, {0.07 + tick, 0.03 + frame, 131, 2 * frame}},
        {"one 2 s frame at 3 s among 30 ms frames, 1 worker", 6, 1, [] { return oneSlowFrame(3, 2, 0.03); }, 5.5,
         false, {1.93 + tick, 0.03 + frame, 88, 2 * frame}},
        {"every frame 300 ms, 1 worker", 6, 1, [] { return every(0.3); }, 5.5, false,
         {0.3 + frame + tick, 0.3 + frame, 14, 2 * frame}},
        {"every frame 1 s, 1 worker", 8, 1, [] { return every(1.0); }, 7.5, false, {1 + frame + tick, 1 + frame, 6, 2 * frame}},
        {"round trips 50-1000 ms, 1 worker", 11, 1, [] { return randomBetween(0.05, 1.0, 7); }, 10, false,
         {2.45, 1.0 + frame, 13, 1.0, 1.0}},
        {"round trips 30-1500 ms, 2 workers", 11, 2, [] { return randomBetween(0.03, 1.5, 7); }, 10, false,
         {2.74, 1.5 + frame, 17, 0.75, 0.75}},
        {"a 2 s loop of 1 s frames, 2 workers", 2, 2, [] { return every(1.0); }, 20, true,
         {1 + frame + 2 * tick, 1 + frame, 16, 2 * frame}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSimulation sim(c.length, 30, c.workers, c.cost());
        if (c.loop) sim.loopAtEnd();
        const PacingFigures f = playFromStart(sim, c.played);
        SCOPED_TRACE(described(f));
        EXPECT_LE(f.longestStill, c.bounds.still);
        EXPECT_LE(f.firstFrame, c.bounds.first);
        EXPECT_GE(f.frames, c.bounds.frames);
        EXPECT_LE(f.settledLag, c.bounds.settledLag);
        EXPECT_LE(f.largestLag, c.bounds.lag);
    }
}

// After a seek while playing, a pause and play or a new item (a structural
// edit), the picture moves again within about a round trip and a frame, on
// the clock: what earlier frames took still tells how long the next take.
// The frames still out from before wait their turn first: nothing stops a
// frame being drawn.
TEST(PlaybackPacing, TheFirstFrameAfterASeekAPlayOrANewItemShowsWithinARoundTrip) {
    struct Costs {
        const char* name;
        int workers;
        double cost;
        // From asking to having back, with another frame in flight.
        double roundTrip;
    };
    const Costs costs[] = {
        {"300 ms frames, 1 worker", 1, 0.3, 0.6},
        {"50 ms frames, 2 workers", 2, 0.05, 0.05},
        {"150 ms frames, 1 worker", 1, 0.15, 0.3},
    };
    enum class Event { seek, pauseAndPlay, newItem };
    for (const Costs& c : costs) {
        for (Event event : {Event::seek, Event::pauseAndPlay, Event::newItem}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", event " << int(event));
            PacingSimulation sim(10, 30, c.workers, every(c.cost));
            sim.loadAndShowFirst();
            sim.player().play();
            sim.run(2);
            const double at = sim.wall();
            switch (event) {
                case Event::seek: sim.player().seek(MediaTime::fromSeconds(6), nullptr); break;
                case Event::pauseAndPlay:
                    sim.player().pause();
                    sim.run(0.5);
                    sim.player().play();
                    break;
                case Event::newItem: sim.player().replaceCurrentItem(sim.makeItem(10, 30)); break;
            }
            const double from = event == Event::pauseAndPlay ? at + 0.5 : at;
            sim.run(3);
            const PacingFigures f = sim.figures(from, sim.wall());
            SCOPED_TRACE(described(f));
            EXPECT_LE(f.firstFrame, c.roundTrip + c.cost / c.workers + 2 * frame);
            EXPECT_LE(f.largestLag, frame + tick) << "all on the clock";
            EXPECT_LE(f.longestStill, c.cost + frame);
        }
    }
}

// A lit scene after a flat one: its first frames come back late and are
// dropped, never shown behind the clock; within a few round trips its frames
// show, each on the clock.
TEST(PlaybackPacing, AScenesSlowerFramesShowOnTheClockWithinAFewRoundTrips) {
    for (int workers : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        PacingSimulation sim(6, 30, workers, litFrom(2, 0.15));
        const PacingFigures whole = playFromStart(sim, 5.5);
        const double entry = sim.shown.front().wall + 2;  // the scene's start on the wall clock
        const PacingFigures lit = sim.figures(entry, sim.wall());
        SCOPED_TRACE(described(whole));
        EXPECT_LE(whole.settledLag, frame + tick) << "no frame behind the clock";
        EXPECT_LE(lit.firstFrame, 4 * 0.3) << "within a few round trips";
        EXPECT_GE(lit.frames, 3.5 / 0.15 * 0.8);
    }
}

// At the end the player stops on a frame covering the end, however slow the
// frames.
TEST(PlaybackPacing, PlayingToTheEndLeavesTheLastFrameOnScreen) {
    for (double cost : {0.02, 0.3, 1.0}) {
        SCOPED_TRACE(::testing::Message() << cost << " s frames");
        PacingSimulation sim(2, 30, 1, every(cost));
        playFromStart(sim, 2 + 3 * cost + 0.5);
        EXPECT_EQ(sim.player().rate(), 0.0);
        ASSERT_TRUE(sim.player().presentedFrame());
        EXPECT_GE(sim.player().presentedFrame()->time.seconds() + frame, 2 - 1e-9);
    }
}

}  // namespace
}  // namespace klipo
