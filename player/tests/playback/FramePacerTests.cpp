#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "player/playback/FramePacer.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;

constexpr double frame = 1.0 / 30;

// The next frame asked for while playing, on a 30 fps grid of a 10 s item.
TEST(FramePacer, ChoosesTheEarliestFrameInTimeInOrderAndFillsAGapBeforeFramesAskedForFarAhead) {
    struct Case {
        const char* name;
        double wantedFrames;  // the earliest time in time, in frames
        std::optional<std::int64_t> lastAsked, shown, coming;
        std::set<std::int64_t> had;
        std::optional<std::int64_t> chosen;
    };
    const Case cases[] = {
        {"nothing asked yet", 12.5, {}, {}, {}, {}, 12},
        {"on from the last asked", 12.5, 13, 11, 13, {13}, 14},
        {"those passed over are never asked", 12.5, 9, 8, {}, {}, 12},
        {"up to three beyond the earliest in time", 12.5, 15, 11, 13, {13, 14, 15}, std::nullopt},
        {"far ahead after slow frames: asked again before", 12.5, 40, 11, 40, {39, 40}, 12},
        {"far ahead, nothing coming at all", 12.5, 40, 11, {}, {}, 12},
        {"far ahead, but a frame comes soon enough", 12.5, 40, 11, 15, {15, 40}, std::nullopt},
        {"far ahead, the earliest is on screen already", 12.5, 40, 12, 40, {40}, std::nullopt},
        {"a frame waiting is skipped", 12.5, 11, 10, 12, {12}, 13},
        {"the earliest in time past the end", 300.5, 290, 289, {}, {}, std::nullopt},
        {"only frames inside the item", 298.5, 299, 298, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer::Choice choice;
        choice.wantedSec = c.wantedFrames * frame;
        choice.frameSec = frame;
        choice.durationSec = 10;
        choice.lastAsked = c.lastAsked;
        choice.shown = c.shown;
        choice.coming = c.coming;
        choice.had = [&](std::int64_t k) { return c.had.count(k) > 0; };
        EXPECT_EQ(FramePacer::choose(choice), c.chosen);
    }
}

// Requests drawn one at a time, each taking what `costs` says, two out at
// once as the player keeps them: the forecast for the frame asked for as
// one comes back, the next already being drawn.
struct OneAtATime {
    FramePacer pacer;
    std::chrono::nanoseconds now{0};
    std::deque<FramePacer::Ticket> out;

    // For each cost, the oldest comes back after it, and another is asked
    // for (but after the last: that one is the forecast's).
    void run(const std::vector<double>& costs) {
        while (out.size() < 2) out.push_back(pacer.asked(now));
        for (std::size_t i = 0; i < costs.size(); ++i) {
            if (i > 0) out.push_back(pacer.asked(now));
            now += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(costs[i]));
            pacer.back(out.front(), now, true);
            out.pop_front();
        }
    }
    // Seconds from now until a frame asked for now is expected back.
    double forecast() const { return std::chrono::duration<double>(pacer.expectedBack(now) - now).count(); }
};

// A frame asked for behind one just begun waits for it; the pace follows a
// change within two frames either way, and one frame far off the rest
// moves it only for the frame drawn right after it.
TEST(FramePacer, FollowsAChangeOfPaceWithinTwoFramesAndPassesOverOneSlowFrame) {
    OneAtATime p;
    EXPECT_EQ(p.pacer.expectedBack(p.now), p.now) << "nothing known: as soon as asked";
    p.run({0.03, 0.03, 0.03, 0.03});
    EXPECT_TRUE(p.pacer.drawsOneAtATime());
    EXPECT_NEAR(p.forecast(), 0.06, 1e-3) << "its own cost behind one just begun";

    p.run({0.5});  // one slow frame
    EXPECT_NEAR(p.forecast(), 0.53, 1e-3) << "the one drawn now is like the one before it";
    p.run({0.03});
    EXPECT_NEAR(p.forecast(), 0.06, 1e-3) << "one slow frame passed over";

    p.run({0.5, 0.5});  // a slower scene
    EXPECT_NEAR(p.forecast(), 1.0, 1e-3) << "two alike: the pace is slower";
    p.run({0.03});
    EXPECT_GT(p.forecast(), 0.5) << "one fast frame after a slow stretch is not yet a faster pace";
    p.run({0.03});
    EXPECT_NEAR(p.forecast(), 0.06, 1e-3) << "two alike: faster again";
}

// A seek moves the frames elsewhere, maybe to another scene: the pace there
// is learnt from the first frame drawn in order there, which replaces what
// was learnt; the seek's own frame (a jump, which may cost a clip decoder's
// seek besides) does not set it, nor does a frame asked for before the
// seek that comes back after.
TEST(FramePacer, AfterASeekThePaceIsLearntAnewFromTheFramesDrawnInOrderThere) {
    FramePacer pacer;
    std::chrono::nanoseconds now{0};
    auto after = [&](std::chrono::milliseconds ms) { return now += ms; };
    auto forecast = [&] { return std::chrono::duration<double>(pacer.expectedBack(now) - now).count(); };
    for (int i = 0; i < 3; ++i) {  // a slow scene, frames alone
        const auto t = pacer.asked(now);
        pacer.back(t, after(500ms), true);
    }
    ASSERT_NEAR(forecast(), 0.5, 1e-3);
    const auto before = pacer.asked(now);  // still out at the seek

    pacer.moved();
    EXPECT_FALSE(pacer.knowsPaceSinceMove());
    const auto jump = pacer.asked(now, false);
    pacer.back(before, after(500ms), true);
    pacer.back(jump, after(1500ms), true);
    EXPECT_FALSE(pacer.knowsPaceSinceMove());
    EXPECT_NEAR(forecast(), 0.5, 1e-3) << "until a frame in order is back, the pace from before holds";

    const auto next = pacer.asked(now);
    pacer.back(next, after(30ms), true);
    EXPECT_TRUE(pacer.knowsPaceSinceMove());
    EXPECT_NEAR(forecast(), 0.03, 1e-3) << "the first frame drawn there replaces what was learnt";
}

// Requests drawn side by side on two threads, 100 ms each: a frame asked
// for while another is out takes its own time, not both, and the pacer
// tells so from how its forecasts fared.
TEST(FramePacer, TellsFramesDrawnSideBySideFromFramesDrawnOneAtATime) {
    FramePacer pacer;
    std::chrono::nanoseconds now{0};
    // One every 50 ms, each back 100 ms after it was asked.
    std::deque<std::pair<FramePacer::Ticket, std::chrono::nanoseconds>> out;
    out.push_back({pacer.asked(now), now + 100ms});
    for (int i = 0; i < 20; ++i) {
        now += 50ms;
        out.push_back({pacer.asked(now), now + 100ms});
        while (!out.empty() && out.front().second <= now) {
            pacer.back(out.front().first, out.front().second, true);
            out.pop_front();
        }
    }
    EXPECT_FALSE(pacer.drawsOneAtATime());
    ASSERT_EQ(pacer.inFlight(), 2);
    EXPECT_NEAR(std::chrono::duration<double>(pacer.expectedBack(now) - now).count(), 0.1, 1e-3);
}

}  // namespace
}  // namespace klipo
