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
// `slow` for frames of media time in [from, to), `usual` for the rest: a lit
// scene among flat ones.
FrameCost stretch(double from, double to, double slow, double usual = 0.03) {
    return [=](double t, std::size_t) { return t >= from - 1e-6 && t < to - 1e-6 ? slow : usual; };
}
// Each request takes `slow` with the chance `share`, `usual` otherwise.
FrameCost someSlow(double share, double slow, double usual, unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [=](double, std::size_t) { return std::bernoulli_distribution(share)(*engine) ? slow : usual; };
}
// The first request takes `slow`, every other `usual`.
FrameCost firstSlow(double slow, double usual) {
    return [=](double, std::size_t index) { return index == 0 ? slow : usual; };
}
// Every `nth` request takes `slow`, the others `usual`: slow frames alone.
FrameCost everyNth(std::size_t nth, double slow, double usual) {
    return [=](double, std::size_t index) { return index % nth == nth - 1 ? slow : usual; };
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
// first frame must show, how many frames at least, how far behind the clock
// at most (once round trips are known, and at all), and where the case
// leaves a slow stretch, how soon after the clock leaves it the first frame
// of what follows shows.
struct Bounds {
    double still;
    double first;
    int frames;
    double settledLag;
    double lag = 1e9;
    double leaving = 0;  // media time the slow stretch ends; 0: none
    double firstAfterLeaving = 0;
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

// Frames slower than their time on screen, one slow frame or a few among
// fast ones, a slow stretch among fast frames, round trips that vary widely
// and a loop shorter than two round trips. Against two earlier engines, one
// that showed every frame back late (short stills, far behind the clock)
// and one that dropped them and let one slow round trip set the next
// requests: the picture stands about as long as the slowest frame (plus a
// second where a slow stretch ends), moves again within one slow frame and
// a second after it, and what shows late is never behind by more than the
// picture had stood.
TEST(PlaybackPacing, FramesShowOftenAndOnTheClockWhateverTheyCost) {
    const Case cases[] = {
        {"one 1 s frame at 3 s among 30 ms frames, 2 workers", 6, 2, [] { return oneSlowFrame(3, 1, 0.03); }, 5.5,
         false, {0.07 + tick, 0.03 + frame + tick, 131, 2 * frame}},
        {"one 2 s frame at 3 s among 30 ms frames, 2 workers", 6, 2, [] { return oneSlowFrame(3, 2, 0.03); }, 5.5,
         false, {0.07 + tick, 0.03 + frame + tick, 131, 2 * frame}},
        {"one 2 s frame at 3 s among 30 ms frames, 1 worker", 6, 1, [] { return oneSlowFrame(3, 2, 0.03); }, 5.5,
         false, {1.93 + tick, 0.03 + frame + tick, 88, 1.9, 1.9}},
        {"every frame 300 ms, 1 worker", 6, 1, [] { return every(0.3); }, 5.5, false,
         {0.3 + frame + tick, 0.3 + frame + tick, 14, 2 * frame}},
        {"every frame 1 s, 1 worker", 8, 1, [] { return every(1.0); }, 7.5, false,
         {1 + frame + tick, 1 + frame + tick, 6, 2 * frame}},
        {"round trips 50-1000 ms, 1 worker", 11, 1, [] { return randomBetween(0.05, 1.0, 7); }, 10, false,
         {2.45, 1.0 + frame, 13, 1.0, 1.0}},
        {"round trips 30-1500 ms, 2 workers", 11, 2, [] { return randomBetween(0.03, 1.5, 7); }, 10, false,
         {1.5, 1.5 + frame, 17, 0.75, 0.75}},
        {"a 2 s loop of 1 s frames, 2 workers", 2, 2, [] { return every(1.0); }, 20, true,
         {1 + frame + 2 * tick, 1 + frame + tick, 30, 2 * frame}},
        {"media 3-5 s take 1 s, the rest 30 ms, 1 worker", 10, 1, [] { return stretch(3, 5, 1.0); }, 9.5, false,
         {2.0 + tick, 0.03 + frame + tick, 150, 1.0, 1.0, 5, 2.0}},
        {"media 3-5 s take 1 s, the rest 30 ms, 2 workers", 10, 2, [] { return stretch(3, 5, 1.0); }, 9.5, false,
         {1.0 + tick, 0.03 + frame + tick, 180, 1.0, 1.0, 5, 1.0}},
        {"media 3-5 s take 3 s, the rest 30 ms, 1 worker", 14, 1, [] { return stretch(3, 5, 3.0); }, 13.5, false,
         {3.1 + tick, 0.03 + frame + tick, 200, 3.0, 3.0, 5, 4.0}},
        {"media 3-5 s take 3 s, the rest 30 ms, 2 workers", 14, 2, [] { return stretch(3, 5, 3.0); }, 13.5, false,
         {3.0, 0.03 + frame + tick, 280, 3.0, 3.0, 5, 1.0}},
        {"every 20th frame takes 500 ms, the rest 30 ms, 1 worker", 21, 1, [] { return everyNth(20, 0.5, 0.03); },
         20, false, {0.5 + 2 * frame, 0.03 + frame + tick, 330, 0.5, 0.5}},
        {"every 20th frame takes 500 ms, the rest 30 ms, 2 workers", 21, 2, [] { return everyNth(20, 0.5, 0.03); },
         20, false, {3 * frame, 0.03 + frame + tick, 520, 2 * frame}},
        {"5 % of frames take 500 ms, the rest 30 ms, 1 worker", 21, 1, [] { return someSlow(0.05, 0.5, 0.03, 7); },
         20, false, {0.65, 0.03 + frame + tick, 350, 0.5, 0.5}},
        {"5 % of frames take 500 ms, the rest 30 ms, 2 workers", 21, 2, [] { return someSlow(0.05, 0.5, 0.03, 7); },
         20, false, {0.5, 0.03 + frame + tick, 480, 0.45, 0.45}},
        // A pace foretold far slower than the frames now take (here by the
        // paused frame; a lit scene's, or a jump's, in the program): no
        // frame could be back in its time, yet frames show.
        {"the paused frame 5 s, then 300 ms frames in a 4 s item, 1 worker", 4, 1, [] { return firstSlow(5, 0.3); },
         4, false, {0.7, 0.3 + 2 * frame, 10, 2 * frame, 0.3}},
        {"the paused frame 5 s, then 300 ms frames in a 4 s item, 2 workers", 4, 2, [] { return firstSlow(5, 0.3); },
         4, false, {0.7, 0.3 + 2 * frame, 20, 2 * frame, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSimulation sim(c.length, 30, c.workers, c.cost());
        if (c.loop) sim.loopAtEnd();
        sim.loadAndShowFirst();
        const double from = sim.wall();
        sim.player().play();
        sim.run(c.played);
        const PacingFigures f = sim.figures(from, sim.wall());
        SCOPED_TRACE(described(f));
        EXPECT_LE(f.longestStill, c.bounds.still);
        EXPECT_LE(f.firstFrame, c.bounds.first);
        EXPECT_GE(f.frames, c.bounds.frames);
        EXPECT_LE(f.settledLag, c.bounds.settledLag);
        EXPECT_LE(f.largestLag, c.bounds.lag);
        if (c.bounds.leaving > 0) {
            // No sound: the clock left the stretch its length after play.
            const auto after = sim.firstShownFrom(from + c.bounds.leaving, c.bounds.leaving);
            ASSERT_TRUE(after) << "nothing after the slow stretch";
            EXPECT_LE(*after, c.bounds.firstAfterLeaving);
        }
    }
}

// Whatever a frame costs, what goes on screen late is never further behind
// the clock than the picture it replaces had stood: a late frame moves a
// picture that would stand, and one behind a frame just shown is dropped.
TEST(PlaybackPacing, AFrameShownLateIsNeverBehindByMoreThanThePictureStood) {
    for (int workers : {1, 2}) {
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, seed " << seed);
            PacingSimulation sim(11, 30, workers, randomBetween(0.03, 1.2, seed));
            playFromStart(sim, 10);
            for (std::size_t k = 2; k < sim.shown.size(); ++k) {
                const auto& s = sim.shown[k];
                if (!s.playing || !sim.shown[k - 1].playing) continue;
                const double lag = s.clock - s.media;
                const double stood = s.wall - sim.shown[k - 1].wall;
                EXPECT_LE(lag, stood + frame + tick) << "at " << s.wall << " s";
            }
        }
    }
}

// A seek while playing: the clock stands at the seek's time until the
// frame there is drawn, which shows as soon as the frames already out and
// its own are drawn, late for a scene slower than the one left or not; the
// seek completes with it and the frames that follow show on the clock.
TEST(PlaybackPacing, ASeekWhilePlayingShowsItsFrameOnceTheFramesOutAndItsOwnAreDrawn) {
    struct SeekCase {
        const char* name;
        int workers;
        FrameCost cost;
        double to;
        double own;  // what the seek's frame costs
    };
    const SeekCase cases[] = {
        {"1 s frames, a seek into 30 ms frames, 1 worker", 1, stretch(0, 5, 1.0), 6, 0.03},
        {"1 s frames, a seek into 30 ms frames, 2 workers", 2, stretch(0, 5, 1.0), 6, 0.03},
        {"300 ms frames, a seek into 30 ms frames, 2 workers", 2, stretch(0, 5, 0.3), 6, 0.03},
        {"300 ms frames, a seek into 30 ms frames, 1 worker", 1, stretch(0, 5, 0.3), 6, 0.03},
        {"30 ms frames, a seek into 1 s frames, 1 worker", 1, stretch(5, 10, 1.0), 6, 1.0},
        {"30 ms frames, a seek into 700 ms frames, 2 workers", 2, stretch(5, 10, 0.7), 6, 0.7},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        PacingSimulation sim(10, 30, c.workers, c.cost);
        sim.loadAndShowFirst();
        sim.player().play();
        sim.run(3.02);
        const double at = sim.wall();
        // When the seek's frame can be back, behind the frames out.
        const double back = sim.wallOf(sim.compositor().backIfAskedNow(c.own)) - at;
        std::vector<bool> done;
        sim.player().seek(MediaTime::fromSeconds(c.to), [&](bool reached) { done.push_back(reached); });
        EXPECT_DOUBLE_EQ(sim.player().currentTime().seconds(), c.to) << "the clock stands at the seek's time";
        ASSERT_TRUE(sim.runUntil([&] { return !done.empty(); }, back + 1));
        const double landed = sim.wall() - at;
        EXPECT_EQ(done, std::vector<bool>{true});
        ASSERT_FALSE(sim.shown.empty());
        EXPECT_DOUBLE_EQ(sim.shown.back().media, c.to) << "the seek's own frame";
        EXPECT_LE(landed, back + tick) << "could be back after " << back << " s";
        EXPECT_NEAR(sim.player().currentTime().seconds(), c.to, tick) << "the clock runs from there";
        sim.run(3);
        // The frames asked for while the seek's frame was out could not know
        // what the scene costs; those after show on the clock.
        const PacingFigures settled = sim.figures(at + landed + 2 * c.own + frame, sim.wall());
        SCOPED_TRACE(described(settled));
        EXPECT_LE(settled.largestLag, 2 * frame) << "on the clock once the scene's pace is known";
        EXPECT_LE(sim.figures(at + landed, sim.wall()).longestStill, 2 * c.own + 2 * frame + tick)
            << "the pace followed within a couple of frames";
    }
}

// After a seek while playing, a pause and play or a new item (a structural
// edit), the picture moves again within about a round trip and a frame, on
// the clock from the second round trip on: what earlier frames took still
// tells how long the next take, but for the frame after a seek's own, asked
// for while the clock waits to tell the pace where the seek went (another
// scene, maybe), which may show late by less than its cost. The frames
// still out from before wait their turn first: nothing stops a frame being
// drawn.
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
            EXPECT_LE(f.settledLag, frame + tick) << "on the clock";
            EXPECT_LE(f.largestLag, event == Event::seek ? c.cost : frame + tick);
            EXPECT_LE(f.longestStill, c.cost + frame + tick);
        }
    }
}

// A lit scene after a flat one: its first frame may come back late, behind
// by less than one of its own frames; from its second round trip on, every
// frame shows on the clock, a frame every round trip or so.
TEST(PlaybackPacing, AScenesSlowerFramesShowOnTheClockWithinAFewRoundTrips) {
    for (int workers : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        PacingSimulation sim(6, 30, workers, stretch(2, 6, 0.15, 0.005));
        const PacingFigures whole = playFromStart(sim, 5.5);
        const double entry = sim.shown.front().wall + 2;  // the scene's start on the wall clock
        const PacingFigures lit = sim.figures(entry, sim.wall());
        const PacingFigures settled = sim.figures(entry + 2 * 0.3, sim.wall());
        SCOPED_TRACE(described(whole));
        EXPECT_LE(whole.largestLag, 0.15) << "less than one lit frame behind";
        EXPECT_LE(settled.largestLag, frame + tick) << "on the clock from the second round trip on";
        EXPECT_LE(lit.firstFrame, 2 * 0.3) << "within a few round trips";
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
