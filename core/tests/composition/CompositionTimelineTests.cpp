#include "core/composition/CompositionTimeline.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {
namespace {

using Active = CompositionTimeline::ActiveScene;
using Sample = CompositionTimeline::Sample;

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
    CompositionTimeline timeline{spec({scene(3, 1.0), scene(2)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 2}));
    EXPECT_EQ(timeline.transitionDurations(), (std::vector<double>{1, 0}));
    EXPECT_EQ(timeline.totalSec(), 4);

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
    CompositionTimeline last{spec({scene(3), scene(2, 1.0)})};
    EXPECT_EQ(last.startSec(), (std::vector<double>{0, 3}));
    EXPECT_EQ(last.totalSec(), 5);
    for (double t = 0; t <= 5; t += 0.25) EXPECT_FALSE(last.sample(t)->incoming) << t;

    CompositionTimeline negative{spec({scene(3, -1.0), scene(2)})};
    EXPECT_EQ(negative.transitionDurations(), (std::vector<double>{0, 0}));
    EXPECT_EQ(negative.totalSec(), 5);

    CompositionTimeline nan{spec({scene(3, std::numeric_limits<double>::quiet_NaN()),
                                  scene(std::numeric_limits<double>::quiet_NaN())})};
    EXPECT_EQ(nan.totalSec(), 3);
}

TEST(CompositionTimelineTests, NegativeSceneCountsAsZeroAndLaterSceneWinsTheSharedStart) {
    CompositionTimeline timeline{spec({scene(2), scene(-4), scene(3)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 2, 2}));
    EXPECT_EQ(timeline.totalSec(), 5);
    EXPECT_EQ(timeline.sample(2.0), Sample(Active{2, 0}, std::nullopt, 0));
}

TEST(CompositionTimelineTests, TransitionLongerThanItsSceneStartsTheNextEarlier) {
    CompositionTimeline timeline{spec({scene(1), scene(1, 3.0), scene(2)})};
    EXPECT_EQ(timeline.startSec(), (std::vector<double>{0, 1, -1}));
    EXPECT_EQ(timeline.totalSec(), 1);
    // Highest index whose start is at or before the time.
    auto s = timeline.sample(0.5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->outgoing, (Active{1, -0.5}));
    EXPECT_EQ(s->incoming, (Active{2, 1.5}));
    EXPECT_DOUBLE_EQ(s->progress, 0.5);
}

}  // namespace
}  // namespace klipo
