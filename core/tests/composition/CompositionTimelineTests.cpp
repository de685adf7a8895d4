/*
 * Checks how scenes are laid out on one global clock and which of them show at a given time. A
 * timeline is built from a spec and works out starts, overlaps and the total length; sample then
 * maps a global time to an outgoing scene, an optional incoming one and the progress between them,
 * and globalTime maps a scene's local time back. A transition makes the next scene start before
 * its own scene ends. The last tests compare this with exact sums, since rounded seconds can land
 * on the wrong side of a cut.
 */
#include "core/composition/CompositionTimeline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {
namespace {

using Active = CompositionTimeline::ActiveScene;
using Sample = CompositionTimeline::Sample;

// Without a second argument the scene has no transition at all; a negative or NaN length still
// creates one, which the hard-cut test relies on.
CompositionScene scene(double durationSec, std::optional<double> transitionSec = std::nullopt) {
    CompositionScene s;
    s.durationSec = durationSec;
    if (transitionSec) {
        SceneTransition t;
        t.durationSec = *transitionSec;
        s.transition = t;
    }
    return s;
}

CompositionSpec spec(std::vector<CompositionScene> scenes) {
    CompositionSpec s;
    s.scenes = std::move(scenes);
    return s;
}

TEST(CompositionTimelineTests, NoScenesGiveNothing) {
    CompositionTimeline timeline{CompositionSpec{}};
    EXPECT_EQ(timeline.totalSec(), 0);
    EXPECT_TRUE(timeline.startSec().empty());
    EXPECT_TRUE(timeline.transitionDurations().empty());
    for (double t : {-1.0, 0.0, 5.0}) EXPECT_FALSE(timeline.sample(t));
    EXPECT_FALSE(timeline.globalTime(0, 0));
}

TEST(CompositionTimelineTests, OverlappingTransitionSamplesBothScenes) {
    // The second scene starts at 3 − 1 = 2, so the total is 2 + 2 = 4 and not 5.
    CompositionTimeline timeline{spec({scene(3, 1.0), scene(2)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 2}));
    EXPECT_EQ(timeline.transitionDurations(), (std::vector<double>{1, 0}));
    EXPECT_EQ(timeline.totalSec(), 4);

    // At 2.5 s scene 0 is at its own 2.5 s and scene 1 at 2.5 − 2 = 0.5 s, which is half of the 1
    // s overlap. Times outside the timeline are held at its ends, and NaN counts as the start.
    struct Case {
        double t;
        Sample expected;
    } cases[] = {
        {1.0, Sample(Active{0, 1.0}, std::nullopt, 0)},
        {2.5, Sample(Active{0, 2.5}, Active{1, 0.5}, 0.5)},
        {2.0, Sample(Active{0, 2.0}, Active{1, 0.0}, 0)},  // the transition's first instant
        {3.0, Sample(Active{1, 1.0}, std::nullopt, 0)},    // exactly start + overlap: incoming alone
        {9.0, Sample(Active{1, 2.0}, std::nullopt, 0)},
        {-1.0, Sample(Active{0, 0.0}, std::nullopt, 0)},
        {std::numeric_limits<double>::quiet_NaN(), Sample(Active{0, 0.0}, std::nullopt, 0)},
        {std::numeric_limits<double>::infinity(), Sample(Active{1, 2.0}, std::nullopt, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(timeline.sample(c.t), c.expected) << c.t;

    EXPECT_EQ(timeline.globalTime(1, 0.5), 2.5);
    EXPECT_EQ(timeline.globalTime(0, 10), 10);  // not limited to the scene
    EXPECT_FALSE(timeline.globalTime(2, 0));
    EXPECT_FALSE(timeline.globalTime(-1, 0));
}

TEST(CompositionTimelineTests, TransitionOnLastSceneOrNotPositiveIsAHardCut) {
    // The last scene has nothing to blend into, so its transition does not shorten the total: 3 +
    // 2 = 5.
    CompositionTimeline last{spec({scene(3), scene(2, 1.0)})};
    EXPECT_EQ(last.startSec(), (std::vector<double>{0, 3}));
    EXPECT_EQ(last.totalSec(), 5);
    // Steps of 0.25 are exact in binary, so the loop really hits the cut at 3 and the end at 5.
    for (double t = 0; t <= 5; t += 0.25) EXPECT_FALSE(last.sample(t)->incoming) << t;

    // A negative overlap counts as 0; taken literally, it would open a gap of one second and give
    // a total of 6.
    CompositionTimeline negative{spec({scene(3, -1.0), scene(2)})};
    EXPECT_EQ(negative.transitionDurations(), (std::vector<double>{0, 0}));
    EXPECT_EQ(negative.totalSec(), 5);

    // NaN counts as 0 both as an overlap and as a scene length. Otherwise it would spread into
    // each later start and the total.
    CompositionTimeline nan{spec({scene(3, std::numeric_limits<double>::quiet_NaN()),
                                  scene(std::numeric_limits<double>::quiet_NaN())})};
    EXPECT_EQ(nan.totalSec(), 3);
}

TEST(CompositionTimelineTests, NegativeSceneCountsAsZeroAndLaterSceneWinsTheSharedStart) {
    // The scene of −4 s takes no time, so scenes 1 and 2 both start at 2 and the empty one is
    // never shown at that instant.
    CompositionTimeline timeline{spec({scene(2), scene(-4), scene(3)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 2, 2}));
    EXPECT_EQ(timeline.totalSec(), 5);
    EXPECT_EQ(timeline.sample(2.0), Sample(Active{2, 0}, std::nullopt, 0));
}

TEST(CompositionTimelineTests, TransitionLongerThanItsSceneStartsTheNextEarlier) {
    // The third scene starts at 1 + 1 − 3 = −1 and lasts 2 s, so the timeline ends at 1, before
    // the end of the scene ahead of it.
    CompositionTimeline timeline{spec({scene(1), scene(1, 3.0), scene(2)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 1, -1}));
    EXPECT_EQ(timeline.totalSec(), 1);
    // Highest index whose start is at or before the time.
    auto s = timeline.sample(0.5);
    // Scene 2 is inside its overlap from −1 to 2, so it is incoming and at 0.5 − (−1) = 1.5 s,
    // with progress 1.5 / 3. Scene 1 is outgoing although its own start at 1 is still ahead, hence
    // the local time of −0.5.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->outgoing, (Active{1, -0.5}));
    EXPECT_EQ(s->incoming, (Active{2, 1.5}));
    EXPECT_DOUBLE_EQ(s->progress, 0.5);
}


// Seconds as a fraction, so the scene of each frame is worked out exactly.
struct Ratio {
    std::int64_t num = 0, den = 1;
};

// One layout of scenes to be played frame by frame. The overlap list may be shorter than the list
// of lengths; scenes beyond its end are followed by a hard cut.
struct FrameCase {
    std::string name;
    std::int64_t fps;
    std::vector<Ratio> lengths;
    std::vector<Ratio> overlaps;  // of each scene with the next; none for hard cuts
};

std::vector<Ratio> repeated(std::size_t n, Ratio r) { return std::vector<Ratio>(n, r); }

// Every frame k / fps samples the scene whose exact start it has reached
// (the later one of two equal starts), with the incoming scene exactly while
// it is inside an overlap, and local seconds never below 0.
TEST(CompositionTimelineTests, EveryFrameShowsTheSceneItsExactTimeFallsIn) {
    // Lengths such as 0.1 and 1/3 have no exact double, so sums of them can fall just beside a
    // frame time that ought to match a cut. Fades come one fewer than scenes, as the last scene
    // has no next one.
    const FrameCase cases[] = {
        {"30 × 0.1 s at 30 fps", 30, repeated(30, {1, 10}), {}},
        {"40 × 0.72 s at 25 fps", 25, repeated(40, {18, 25}), {}},
        {"40 × 0.72 s at 25 fps, 0.24 s fades", 25, repeated(40, {18, 25}), repeated(39, {6, 25})},
        {"30 × 0.1 s at 30 fps, one-frame fades", 30, repeated(30, {1, 10}), repeated(29, {1, 30})},
        {"60 × 1/3 s at 60 fps", 60, repeated(60, {1, 3}), {}},
        {"60 × 1/3 s at 60 fps, 0.1 s fades", 60, repeated(60, {1, 3}), repeated(59, {1, 10})},
        {"2000 × 0.1 s at 30 fps", 30, repeated(2000, {1, 10}), {}},
        {"mixed lengths at 24 fps", 24, {{7, 10}, {1, 10}, {5, 24}, {13, 10}, {1, 3}, {3, 8}, {11, 12}, {1, 10}}, {}},
        {"50 × 0.05 s at 120 fps", 120, repeated(50, {1, 20}), {}},
        {"long scenes of 3600.1 s at 1 fps", 1, repeated(20, {36001, 10}), {}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CompositionScene> scenes;
        // Starting from fps makes D / fps a whole number of units per frame. The mixed case has
        // denominators 10, 24, 3, 8 and 12, which gives D = 120 and 5 units per frame.
        std::int64_t D = c.fps;  // units per second shared by every length
        for (const Ratio& r : c.lengths) D = std::lcm(D, r.den);
        for (const Ratio& r : c.overlaps) D = std::lcm(D, r.den);
        std::vector<std::int64_t> start, overlap;
        std::int64_t cursor = 0;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const Ratio o = i < c.overlaps.size() ? c.overlaps[i] : Ratio{0, 1};
            // The timeline gets rounded doubles, as a real document would hold, while the expected
            // layout stays in whole units. A zero overlap becomes no transition at all.
            scenes.push_back(scene(double(c.lengths[i].num) / double(c.lengths[i].den),
                                   o.num ? std::optional<double>(double(o.num) / double(o.den)) : std::nullopt));
            start.push_back(cursor);
            overlap.push_back(o.num * (D / o.den));
            // The next scene starts at the end of this one less the overlap: for 0.72 s with 0.24
            // s fades that is 18 − 6 = 12 units of 1/25 s.
            cursor += c.lengths[i].num * (D / c.lengths[i].den) - overlap.back();
        }
        const CompositionTimeline timeline{spec(scenes)};
        // The division drops a last partial frame: the mixed case adds up to 484 units, or 96.8
        // frames, so 96 are checked.
        const std::int64_t frames = cursor * c.fps / D;
        int wrong = 0;
        // Gives up after five wrong frames, so that one misplaced start does not flood the log.
        for (std::int64_t k = 0; k < frames && wrong < 5; ++k) {
            const std::int64_t T = k * (D / c.fps);
            std::size_t i = 0;
            // There is no early exit: the last start at or before T wins. The first start is 0, so
            // i = 0 is a valid answer from the beginning.
            for (std::size_t j = 0; j < start.size(); ++j)
                if (start[j] <= T) i = j;
            Active out{std::int64_t(i), double(T - start[i]) / double(D)};
            std::optional<Active> in;
            // Inside an overlap the scene just found is the incoming one and its predecessor is
            // outgoing. The end is exclusive: at exactly start + overlap the incoming scene stands
            // alone.
            if (i > 0 && T < start[i] + overlap[i - 1]) {
                in = out;
                out = Active{std::int64_t(i - 1), double(T - start[i - 1]) / double(D)};
            }
            const auto s = timeline.sample(double(k) / double(c.fps));
            ASSERT_TRUE(s);
            // The scenes are compared before the times, because local seconds mean nothing for the
            // wrong scene and the checks below read s->incoming whenever one is expected.
            const bool right = s->outgoing.index == out.index && s->incoming.has_value() == in.has_value() &&
                               (!in || s->incoming->index == in->index);
            if (!right) {
                ADD_FAILURE() << "frame " << k << ": shows scene " << s->outgoing.index
                              << (s->incoming ? " into " + std::to_string(s->incoming->index) : "") << ", not "
                              << out.index << (in ? " into " + std::to_string(in->index) : "");
                ++wrong;
                continue;
            }
            // Checked apart from the tolerance below, which would let a tiny negative time such as
            // −1e-12 pass.
            EXPECT_GE(s->outgoing.localSeconds, 0) << "frame " << k;
            EXPECT_NEAR(s->outgoing.localSeconds, out.localSeconds, 1e-9) << "frame " << k;
            if (in) {
                EXPECT_GE(s->incoming->localSeconds, 0) << "frame " << k;
                EXPECT_NEAR(s->incoming->localSeconds, in->localSeconds, 1e-9) << "frame " << k;
                // The overlap cannot be zero here, since an incoming scene is expected only while
                // T lies between its start and its start plus the overlap.
                EXPECT_NEAR(s->progress, in->localSeconds * double(D) / double(overlap[i - 1]), 1e-9)
                    << "frame " << k;
            }
        }
    }
}

// Rounding carried over a hundred thousand additions would reach further
// than any tolerance fit for a frame; the starts keep to their exact sums.
TEST(CompositionTimelineTests, StartsAfterManyScenesStayOnTheirFrames) {
    // The long first scene moves the short ones to large times, where a double has fewer digits
    // left for the fraction.
    std::vector<CompositionScene> scenes{scene(3600)};
    const std::int64_t n = 100000;
    for (std::int64_t i = 0; i < n; ++i) scenes.push_back(scene(0.1));
    const CompositionTimeline timeline{spec(scenes)};
    // At 10 fps scene 1 + i starts on frame 36000 + i.
    for (std::int64_t i = n - 20; i < n; ++i) {
        // Each sampled time falls right on a cut, so a start placed too late by more than the
        // timeline tolerates would show the scene before it.
        const auto s = timeline.sample(double(36000 + i) / 10);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->outgoing.index, 1 + i);
        EXPECT_NEAR(s->outgoing.localSeconds, 0, 1e-9);
    }
    // 3600 + 100000 × 0.1 = 13600; the narrow bound applies to the sum of all the lengths.
    EXPECT_NEAR(timeline.totalSec(), 13600, 1e-9);
}

}  // namespace
}  // namespace klipo
