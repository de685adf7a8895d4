#include <gtest/gtest.h>

#include "editor/timeline/geometry/TimelineSnapping.hpp"

namespace klipo {
namespace {

CompositionLayer windowed(double fromSec, std::optional<double> durationSec) {
    CompositionLayer layer;
    layer.fromSec = fromSec;
    layer.durationSec = durationSec;
    return layer;
}

// One scene of `durationSec` starting at `sceneStart` (after a first scene
// that fills the time before it) holding `layers`.
struct Fixture {
    CompositionSpec spec;
    std::vector<SceneSpan> spans;

    Fixture(double durationSec, std::vector<CompositionLayer> layers, double sceneStart = 0) {
        CompositionScene before;
        before.durationSec = sceneStart;
        CompositionScene scene;
        scene.durationSec = durationSec;
        scene.layers = std::move(layers);
        spec.scenes = {before, scene};
        spans = {{0, "scene-0", 0, sceneStart}, {1, "scene-1", sceneStart, sceneStart + durationSec}};
    }
    SnapContext context(double currentTime, std::optional<BeatGrid> grid = {}) const {
        return {spec, spans, currentTime, grid};
    }
};

TEST(TimelineSnapping, MovesSnapToNeighboursWithinSixPoints) {
    // Layer 0 moves; layer 1 ends at 2.0; the playhead is far away.
    const Fixture f(8, {windowed(5, 1), windowed(1, 1)});
    struct Case {
        double proposed, pps, expected;
    } cases[] = {
        {2.04, 100, 2.0},
        {2.07, 100, 2.07},
        {1.97, 100, 2.0},
        {2.07, 50, 2.0},   // 0.12 s reach at 50 points a second
        {0.05, 100, 0},    // the scene's start
        {1.02, 100, 1.0},  // the other layer's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(7.5), c.proposed, 1, 0, c.pps), c.expected);
    }
}

TEST(TimelineSnapping, OfEquallyNearTargetsTheEarlierInTheListWins) {
    // At 20 points a second the reach is 0.3 s: the playhead (0.75) and the
    // other layer's start (1.25) are both 0.25 from 1.0.
    const Fixture f(6, {windowed(3, 1), windowed(1.25, 3)});
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(0.75), 1.0, 1, 0, 20), 0.75);
    EXPECT_DOUBLE_EQ(TimelineSnapping::nearest(1.0, {1.25, 0.75}, 20), 1.25);
    EXPECT_DOUBLE_EQ(TimelineSnapping::nearest(1.0, {}, 20), 1.0);
}

TEST(TimelineSnapping, PlayheadTargetIsSceneLocal) {
    const Fixture f(6, {windowed(3, 1)}, 10);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(12.5), 2.53, 1, 0, 100), 2.5);
}

TEST(TimelineSnapping, MovingLayerIgnoresItsOwnEdgesAndTheSceneEnd) {
    const Fixture f(5, {windowed(2, 1), windowed(0.2, 0.3)});
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(9), 2.03, 1, 0, 100), 2.03);  // own start
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(9), 2.97, 1, 0, 100), 2.97);  // own end
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(9), 4.97, 1, 0, 100), 4.97);  // scene end
    // An open-ended neighbour ends at the scene's end, which then counts.
    const Fixture open(5, {windowed(2, 1), windowed(0.2, std::nullopt)});
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(open.context(9), 4.97, 1, 0, 100), 5);
}

TEST(TimelineSnapping, BeatsPullOnlyWithMusic) {
    const Fixture f(6, {windowed(3, 1)});
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(9), 0.52, 1, 0, 100), 0.52);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(9, BeatGrid(120, 0)), 0.52, 1, 0, 100), 0.5);
    // In a scene starting at 0.3 s the beat at 1.0 s is 0.7 scene-local.
    const Fixture later(6, {windowed(3, 1)}, 0.3);
    EXPECT_NEAR(TimelineSnapping::snapped(later.context(9, BeatGrid(120, 0)), 0.74, 1, 0, 100), 0.7, 1e-12);
}

TEST(TimelineSnapping, TrimsSnapToSceneEdgesAndBeatsOnly) {
    const Fixture f(5, {windowed(1, 1), windowed(2, 1)});
    const auto context = f.context(3.02);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(context, 4.97, 1, 100), 5);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(context, 0.04, 1, 100), 0);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(context, 3.01, 1, 100), 3.01);  // not the playhead
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(context, 2.02, 1, 100), 2.02);  // not a neighbour
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(f.context(3.02, BeatGrid(120, 0)), 2.02, 1, 100), 2.0);
}

TEST(TimelineSnapping, UnknownScenesLeaveTheProposalAlone) {
    const Fixture f(5, {windowed(1, 1)});
    EXPECT_DOUBLE_EQ(TimelineSnapping::snapped(f.context(0), 0.01, 7, 0, 100), 0.01);
    EXPECT_DOUBLE_EQ(TimelineSnapping::snappedEdge(f.context(0), 0.01, -1, 100), 0.01);
}

TEST(BarMove, ThreePointsAreAClickAndTheGrabPointFollowsThePointer) {
    // Bar at x 210 (scene start 1 s, layer start 1 s at 100 points a second).
    BarMove move;
    EXPECT_FALSE(move.change(250, 253, 210, 1, 100).proposedStart);  // within the tolerance
    EXPECT_FALSE(move.anchor());
    const auto first = move.change(250, 254, 210, 1, 100);
    EXPECT_TRUE(first.selects);
    ASSERT_TRUE(move.anchor());
    EXPECT_DOUBLE_EQ(*move.anchor(), 40);
    ASSERT_TRUE(first.proposedStart);
    EXPECT_NEAR(*first.proposedStart, 1.04, 1e-12);
    // Back inside the tolerance it still moves, and selects no more.
    const auto back = move.change(250, 251, 214, 1, 100);
    EXPECT_FALSE(back.selects);
    ASSERT_TRUE(back.proposedStart);
    EXPECT_NEAR(*back.proposedStart, 1.01, 1e-12);
    EXPECT_FALSE(move.end(250, 251 + 9));
    EXPECT_FALSE(move.anchor());
    EXPECT_TRUE(move.end(250, 247));
}

TEST(TrimDrag, BeginsAtTenPoints) {
    EXPECT_FALSE(TrimDrag::begins(9.9, 0));
    EXPECT_TRUE(TrimDrag::begins(10, 0));
    EXPECT_TRUE(TrimDrag::begins(6, 8));
    EXPECT_DOUBLE_EQ(TrimDrag::time(360, 1, 100), 2.5);
}

}  // namespace
}  // namespace klipo
