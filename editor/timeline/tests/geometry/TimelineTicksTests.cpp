/*
 * Checks where keyframe ticks and beat lines fall, using plain value objects and no widgets. A
 * test builds one from times, a scale in points a second and a size, then reads back positions or
 * beat indices. Time becomes x as seconds times scale, and beat lines add an origin of 10.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/timeline/tests/support/TimelineFixture.hpp"
#include "editor/timeline/geometry/TimelineTicks.hpp"

namespace klipo {
namespace {

PropertyTrack track(std::vector<double> times) { return timelinefixture::track(AnimProperty::opacity, times); }

// At 100 points a second a key at 0.5 s sits at 50. Keys at the very ends are pulled in by a
// point, so 0 s gives 1 and 2 s gives 199, while keys outside the 2 s window are dropped, not
// clamped.
TEST(KeyframeTicks, TicksStayInsideTheBarAndAppearOncePerTime) {
    struct Case {
        const char* name;
        std::vector<PropertyTrack> tracks;
        double width;
        std::vector<double> xs;
    } cases[] = {
        {"both ends", {track({0, 2})}, 200, {1, 199}},
        {"one tick for a shared time", {track({0.5, 1}), track({1, 1.5})}, 200, {50, 100, 150}},
        {"outside the window", {track({-0.1, 2.1})}, 200, {}},
        {"22-point bar", {track({0.1})}, 22, {}},
        {"23-point bar", {track({0.1})}, 23, {10}},
        {"no keyframes", {track({})}, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((KeyframeTicks{c.tracks, 2, 100, c.width, 24}.xs()), c.xs);
    }
    const KeyframeTicks ticks{{}, 2, 100, 200, 24};
    EXPECT_DOUBLE_EQ(ticks.top(), 18);
    EXPECT_DOUBLE_EQ(ticks.bottom(), 22);
}

std::vector<std::int64_t> indices(const std::vector<BeatTicks::Line>& lines) {
    std::vector<std::int64_t> out;
    for (const auto& line : lines) out.push_back(line.index);
    return out;
}

// At 3 points a second a beat takes 1.5 points and a bar of four takes 6, so only bars are drawn.
// At 2.9 a bar takes 5.8 and nothing is. At 12 each beat has 6 points of its own and all show.
TEST(BeatTicks, ThinningFollowsPointsPerBeat) {
    // 120 bpm: half a second a beat.
    const BeatTicks bars{120, 0, 8, 3, 10, 18};
    EXPECT_EQ(indices(bars.lines()), (std::vector<std::int64_t>{0, 4, 8, 12, 16}));
    EXPECT_DOUBLE_EQ(bars.lines()[1].x, 10 + 2 * 3);
    EXPECT_TRUE(bars.lines()[1].bar);
    EXPECT_TRUE((BeatTicks{120, 0, 8, 2.9, 10, 18}.lines().empty()));
    const BeatTicks all{120, 0, 2, 12, 10, 18};
    EXPECT_EQ(indices(all.lines()), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(all.lines()[1].bar);
}

// With the first beat at 1.25 s, beat -2 lies at 0.25 s and beat -3 would lie at -0.25 s, before
// the start. Beat 1 at 1.75 s is the last within 2 s.
TEST(BeatTicks, BeatsBeforeTheOffsetAreDrawnWithNegativeIndices) {
    const BeatTicks quarter{120, 0.25, 2, 12, 10, 18};
    ASSERT_TRUE(quarter.indexRange());
    EXPECT_EQ(quarter.indexRange()->first, 0);
    const BeatTicks late{120, 1.25, 2, 12, 10, 18};
    const auto lines = late.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().index, -2);
    EXPECT_DOUBLE_EQ(lines.front().x, 10 + 0.25 * 12);
    EXPECT_FALSE(lines.front().bar);
    EXPECT_EQ(lines.back().index, 1);
}

TEST(BeatTicks, ATempoUnderOneBeatAMinuteCountsAsOne) {
    const BeatTicks zero{0, 0, 240, 1, 10, 18};
    EXPECT_DOUBLE_EQ(zero.secondsPerBeat(), 60);
    EXPECT_EQ(indices(zero.lines()), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));  // 60 points a beat
    EXPECT_DOUBLE_EQ((BeatTicks{std::nan(""), 0, 1, 1, 10, 18}.secondsPerBeat()), 60);
}

TEST(BeatTicks, ValuesWithoutWholeBeatIndicesDrawNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        BeatTicks ticks;
    } cases[] = {
        {"offset not a number", {120, std::nan(""), 10, 20, 10, 18}},
        {"infinite length", {120, 0, inf, 20, 10, 18}},
        {"offset beyond whole numbers", {120, -1e300, 10, 20, 10, 18}},
        {"infinite tempo", {inf, 0, 10, 20, 10, 18}},
        {"no beat within the length", {120, 0.2, 0.1, 100, 10, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.ticks.indexRange());
        EXPECT_TRUE(c.ticks.lines().empty());
    }
}

// Lines lie at 14 + 20 × index, so the strip from 500 to 700 holds beats 25 (514) to 34 (694).
// Filtering the full list must give the same lines as asking for the strip.
TEST(BeatTicks, AStripShowsTheLinesWithinIt) {
    const BeatTicks ticks{120, 0.1, 60, 40, 10, 18};
    std::vector<BeatTicks::Line> expected;
    for (const auto& line : ticks.lines())
        if (line.x >= 500 && line.x <= 700) expected.push_back(line);
    EXPECT_EQ(ticks.lines(500, 700), expected);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(ticks.lines(-100, -50).empty());
    EXPECT_DOUBLE_EQ(ticks.barTop(), 2);
    EXPECT_DOUBLE_EQ(ticks.beatTop(), 8);
    EXPECT_DOUBLE_EQ(ticks.bottom(), 11);
}

}  // namespace
}  // namespace klipo
