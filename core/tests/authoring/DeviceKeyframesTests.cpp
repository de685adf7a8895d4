/*
 * Checks the keyframe edits on a device's three tracks: pose and depth inside the 3D scene, and
 * placement beside it. Single-track functions append, remove or upsert keys in one track. The
 * unified ones treat keys at nearly the same time as one: they collect the times of the three
 * tracks, resample the keyed tracks at those times, and write, move or remove keys across them.
 * Times within 20 ms merge or replace, while removal accepts a key up to 30 ms away. A placement
 * that loses its last key is dropped, and a unified upsert does not create a missing 3D scene.
 */
#include <gtest/gtest.h>

#include "core/authoring/DeviceKeyframes.hpp"

namespace klipo {
namespace {

using namespace DeviceKeyframes;

// Leaves the move name empty, so comparing a key with one built here also checks that it carries
// none.
DevicePlacementKeyframe placementKey(double t, NormalizedVec2 offset = {}, double scale = 1) {
    DevicePlacementKeyframe key;
    key.tSec = t;
    key.offset = offset;
    key.scale = scale;
    return key;
}

DeviceScene3D sceneWithPose(std::vector<DevicePoseKeyframe> pose, std::vector<DeviceScalarKeyframe> depth = {}) {
    DeviceScene3D scene;
    scene.poseTrack = std::move(pose);
    scene.depthTrack = std::move(depth);
    return scene;
}

// Works on any track whose keys have a tSec and keeps the stored order, so an unsorted track shows
// up as such.
std::vector<double> timesOf(const auto& track) {
    std::vector<double> times;
    for (const auto& key : track) times.push_back(key.tSec);
    return times;
}

// Before the first key and after the last the end values hold, and an empty series gives the
// fallback. Of two keys at the same time the first one counts. In the last row, t = 2 lies halfway
// between 1 and 3, so the value is 10 + 20 × 0.5 = 20.
TEST(DeviceKeyframes, Sampling) {
    using P = std::vector<std::pair<double, double>>;
    struct Case {
        P series;
        double t;
        double fallback;
        double expected;
    } cases[] = {
        {{{0, 0}, {1, 10}}, 0.25, 9, 2.5},
        {{{0, 0}, {1, 10}}, -1, 9, 0},
        {{{0, 0}, {1, 10}}, 2, 9, 10},
        {{}, 0.5, 9, 9},
        {{{1, 4}, {1, 8}}, 1, 9, 4},
        {{{0, 0}, {1, 10}, {3, 30}}, 2, 9, 20},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ tolerates a difference in the last bits, so both samplers can share one
        // expected value here.
        EXPECT_DOUBLE_EQ(sampleSeries(c.series, c.t, c.fallback), c.expected) << c.t;
        EXPECT_DOUBLE_EQ(lerpTrack(c.series, c.t, c.fallback), c.expected) << c.t;
    }
}

TEST(DeviceKeyframes, TheTwoSamplersDifferInTheLastBit) {
    // ya + Δ × ((t − ta) / span) against ya + ((t − ta) × Δ) / span: each
    // caller keeps its own so documents resample as they always did.
    const std::vector<std::pair<double, double>> series = {{0, 0.1}, {0.3, 0.7}};
    // Exact comparison is essential: with EXPECT_DOUBLE_EQ either result would pass for both
    // samplers, and swapping the formulas would go unnoticed.
    EXPECT_EQ(sampleSeries(series, 0.060000000000000005, 0), 0.22);
    EXPECT_EQ(lerpTrack(series, 0.060000000000000005, 0), 0.22000000000000003);
}

// The first key lands at 0 and takes the scene's tilt, or depth 0.5, or a zero offset with scale
// 1. Each later key comes 0.3 s after the last one and repeats its values.
TEST(DeviceKeyframes, AppendsStartFromTheBaseValuesThenRepeatTheLastKey) {
    DeviceScene3D scene;
    scene.tiltDegrees = {3, 4, 5};
    appendPoseKeyframe(scene);
    appendPoseKeyframe(scene);
    ASSERT_EQ(scene.poseTrack.size(), 2u);
    EXPECT_EQ(scene.poseTrack[0], (DevicePoseKeyframe{0, {3, 4, 5}}));
    EXPECT_EQ(scene.poseTrack[1], (DevicePoseKeyframe{0.3, {3, 4, 5}}));

    appendDepthKeyframe(scene);
    // Changed between the two appends to show that the second key copies the last key and not the
    // default of 0.5.
    scene.depthTrack[0].value = 0.8;
    appendDepthKeyframe(scene);
    EXPECT_EQ(scene.depthTrack, (std::vector<DeviceScalarKeyframe>{{0, 0.8}, {0.3, 0.8}}));

    DeviceScene3D fresh;
    appendDepthKeyframe(fresh);
    EXPECT_EQ(fresh.depthTrack, (std::vector<DeviceScalarKeyframe>{{0, 0.5}}));

    DeviceContent device;
    // Creates the placement with its default response and damping; one that already exists keeps
    // its own, as the end of this test shows.
    appendPlacementKeyframe(device);
    ASSERT_TRUE(device.placement);
    EXPECT_EQ(device.placement->responseSec, 0.9);
    EXPECT_EQ(device.placement->damping, 0.85);
    EXPECT_EQ(device.placement->track, (std::vector{placementKey(0, {0, 0}, 1)}));

    device.placement = DevicePlacementSpec({}, 0.4, 0.3);
    // The appended key lands at 1 + 0.3 = 1.3, and the least scale of 0.05 replaces 0.01.
    device.placement->track.push_back(placementKey(1, {0.2, 0.1}, 0.01));
    device.placement->track.back().move = "park-left";
    appendPlacementKeyframe(device);
    EXPECT_EQ(device.placement->track.back(), placementKey(1.3, {0.2, 0.1}, 0.05)) << "scale raised, move dropped";
    EXPECT_EQ(device.placement->responseSec, 0.4);
    EXPECT_EQ(device.placement->damping, 0.3);
}

// An index outside the track is ignored on either side, so it needs no check by the caller.
TEST(DeviceKeyframes, RemovingByIndex) {
    DeviceScene3D scene = sceneWithPose({{0, {}}, {1, {}}}, {{0, 0.5}});
    removePoseKeyframe(scene, 2);
    removePoseKeyframe(scene, -1);
    removeDepthKeyframe(scene, 1);
    EXPECT_EQ(scene.poseTrack.size(), 2u);
    EXPECT_EQ(scene.depthTrack.size(), 1u);
    removePoseKeyframe(scene, 0);
    EXPECT_EQ(timesOf(scene.poseTrack), std::vector<double>{1});

    DeviceContent device;
    device.placement = DevicePlacementSpec({placementKey(0)}, 0.9, 0.85);
    removePlacementKeyframe(device, 1);
    EXPECT_TRUE(device.placement);
    // Response and damping go with the placement, so the next append starts again from the
    // defaults.
    removePlacementKeyframe(device, 0);
    EXPECT_EQ(device.placement, std::nullopt) << "a placement without keys goes";
}

// 1.015 is 15 ms from the key at 1, so that key takes the new tilt; 1.03 is 30 ms away and becomes
// a key of its own before 2. Keys given out of order, such as depth at 0.5 and then 0.2, still end
// up sorted.
TEST(DeviceKeyframes, UpsertsReplaceWithin20msElseInsertInOrder) {
    DeviceScene3D scene = sceneWithPose({{0, {}}, {1, {}}, {2, {}}});
    upsertPoseKeyframe(scene, 1.015, {7, 0, 0});
    EXPECT_EQ(scene.poseTrack[1], (DevicePoseKeyframe{1, {7, 0, 0}})) << "the time stays";
    upsertPoseKeyframe(scene, 1.03, {9, 0, 0});
    EXPECT_EQ(timesOf(scene.poseTrack), (std::vector<double>{0, 1, 1.03, 2}));
    EXPECT_EQ(scene.poseTrack[2].tiltDegrees.x, 9);

    upsertDepthKeyframe(scene, 0.5, 0.9);
    upsertDepthKeyframe(scene, 0.2, 0.1);
    upsertDepthKeyframe(scene, 0.51, 0.7);
    EXPECT_EQ(scene.depthTrack, (std::vector<DeviceScalarKeyframe>{{0.2, 0.1}, {0.5, 0.7}}));

    std::optional<DevicePlacementSpec> placement;
    // Creates the placement when there is none. Unlike an append, this upsert stores a scale below
    // 0.05 as given.
    upsertPlacementKeyframe(placement, 1, {0.1, 0.2}, 0.01);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->responseSec, 0.9);
    EXPECT_EQ(placement->track, (std::vector{placementKey(1, {0.1, 0.2}, 0.01)})) << "one-track scale unbounded";
    placement->track[0].move = "park-left";
    // Replaces the key 10 ms away: offset and scale are overwritten, while the time and the move
    // name stay.
    upsertPlacementKeyframe(placement, 0.99, {0.3, 0.4}, 2);
    EXPECT_EQ(placement->track[0].tSec, 1);
    EXPECT_EQ(placement->track[0].move, "park-left");
    EXPECT_EQ(placement->track[0].offset, (NormalizedVec2{0.3, 0.4}));
}

TEST(DeviceKeyframes, UnifiedTimesMergeWithin20ms) {
    DeviceContent device;
    device.scene3D = sceneWithPose({{0, {}}, {1, {}}}, {{0.01, 0.5}, {2, 0.5}});
    device.placement = DevicePlacementSpec({placementKey(1.015), placementKey(3)}, 0.9, 0.85);
    EXPECT_EQ(unifiedKeyframeTimes(device), (std::vector<double>{0, 1, 2, 3}));

    DeviceContent chain;
    chain.placement = DevicePlacementSpec({placementKey(0), placementKey(0.015), placementKey(0.03)}, 0.9, 0.85);
    EXPECT_EQ(unifiedKeyframeTimes(chain), (std::vector<double>{0, 0.03}));

    DeviceContent flat;
    flat.scene3D = sceneWithPose({{5, {}}});
    EXPECT_EQ(unifiedKeyframeTimes(flat), std::vector<double>{5});
    flat.scene3D.reset();
    EXPECT_TRUE(unifiedKeyframeTimes(flat).empty());
}

// At 1 the pose is halfway between its keys, so x is 5 and z is 2. The placement has a single key,
// whose values hold at all three times.
TEST(DeviceKeyframes, UnifyingResamplesEveryKeyedTrack) {
    DeviceContent device;
    device.scene3D = sceneWithPose({{0, {0, 2, 0}}, {2, {10, 2, 4}}});
    DevicePlacementKeyframe named = placementKey(1, {0.5, 0}, 0.01);
    named.move = "park-left";
    device.placement = DevicePlacementSpec({named}, 0.4, 0.3);
    const std::vector<double> times = unifiedKeyframeTimes(device);
    unifyKeyframeTimes(device, times);

    const auto& pose = device.scene3D->poseTrack;
    ASSERT_EQ(timesOf(pose), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(pose[1].tiltDegrees, (Vector3{5, 2, 2}));
    EXPECT_TRUE(device.scene3D->depthTrack.empty()) << "an empty track stays empty";
    const auto& track = device.placement->track;
    ASSERT_EQ(track.size(), 3u);
    // Resampled keys are new ones: they get the least scale of 0.05, and the move name is not
    // carried over.
    for (const auto& key : track) {
        EXPECT_EQ(key.offset, (NormalizedVec2{0.5, 0}));
        EXPECT_EQ(key.scale, 0.05) << "raised to the least scale";
        EXPECT_EQ(key.move, std::nullopt);
    }
    EXPECT_EQ(device.placement->responseSec, 0.4);
}

TEST(DeviceKeyframes, UnifiedUpsertTouchesTheSceneOnlyWhenThereIsOne) {
    // The scale of 0.01 lies below the least scale on purpose, to tell an inserted key from a
    // replaced one. Without a scene, the tilt and depth given here are dropped.
    const UnifiedState state{{1, 2, 3}, 0.7, {0.1, 0.2}, 0.01};
    std::optional<DeviceScene3D> none;
    std::optional<DevicePlacementSpec> placement;
    upsertUnifiedKeyframe(none, placement, 1, state);
    EXPECT_EQ(none, std::nullopt);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->track, (std::vector{placementKey(1, {0.1, 0.2}, 0.05)})) << "an inserted key's least scale";
    upsertUnifiedKeyframe(none, placement, 1.01, state);
    EXPECT_EQ(placement->track, (std::vector{placementKey(1, {0.1, 0.2}, 0.01)})) << "a replaced key's scale as given";

    std::optional<DeviceScene3D> scene = sceneWithPose({{1, {}}});
    // The pose key at 1 is too far from 2 to be replaced, so a new one is inserted, and the empty
    // depth track receives its first key in the same call.
    upsertUnifiedKeyframe(scene, placement, 2, state);
    EXPECT_EQ(scene->poseTrack, (std::vector<DevicePoseKeyframe>{{1, {}}, {2, {1, 2, 3}}}));
    EXPECT_EQ(scene->depthTrack, (std::vector<DeviceScalarKeyframe>{{2, 0.7}}));
    EXPECT_EQ(timesOf(placement->track), (std::vector<double>{1, 2}));
}

// 1.025 is 25 ms from the keys at 1, too far to merge but near enough to remove. The keys go from
// all three tracks; the scene stays even though its depth track is now empty.
TEST(DeviceKeyframes, UnifiedRemovalFindsKeysWithin30ms) {
    DeviceContent device;
    device.scene3D = sceneWithPose({{1, {}}, {2, {}}}, {{1, 0.5}});
    device.placement = DevicePlacementSpec({placementKey(1)}, 0.9, 0.85);
    removeUnifiedKeyframe(device, 1.025);
    EXPECT_EQ(timesOf(device.scene3D->poseTrack), std::vector<double>{2});
    EXPECT_TRUE(device.scene3D->depthTrack.empty());
    EXPECT_EQ(device.placement, std::nullopt);
}

// A key stops 20 ms short of its neighbours: moving 1 to 5 gives 2 - 0.02 = 1.98, and moving it to
// -1 gives 0.02. The first key cannot go below 0. The last one may go as far as the scene's end,
// but a scene that is shorter or of unknown length keeps it at 2. A start of 1.5 has no key nearby
// and gives no target.
TEST(DeviceKeyframes, MoveTargetsStayBetweenTheirNeighbours) {
    const std::vector<double> times = {0, 1, 2};
    struct Case {
        double from, to;
        std::optional<double> scene;
        std::optional<double> expected;
    } cases[] = {
        {1, 5, 3, 1.98},        {1, -1, 3, 0.02},       {1.025, 1.5, 3, 1.5},   {1.5, 1.6, 3, std::nullopt},
        {0, -3, 3, 0},          {2, 4, 3, 3},           {2, 4, 1, 2},           {2, 4, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        const auto target = moveTarget(times, c.from, c.to, c.scene);
        // Compared first, so both optionals are known to hold a value, or neither, before the
        // values are read.
        ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.from << " → " << c.to;
        if (target) {
            EXPECT_DOUBLE_EQ(*target, *c.expected) << c.from << " → " << c.to;
        }
    }
}

// The new time is set outright, not added as a shift: the depth key at 0.99 lands on 1.5, not
// 1.49. Only the first near key of a track moves, so 1.02 stays behind, and the placement key at 2
// is out of reach. Limits between neighbours come from moveTarget, not from this function.
TEST(DeviceKeyframes, MovingMovesTheFirstNearKeyOfEachTrack) {
    DeviceContent device;
    device.scene3D = sceneWithPose({{0, {}}, {1, {}}, {1.02, {}}}, {{0.99, 0.5}});
    device.placement = DevicePlacementSpec({placementKey(2)}, 0.9, 0.85);
    moveUnifiedKeyframe(device, 1, 1.5);
    EXPECT_EQ(timesOf(device.scene3D->poseTrack), (std::vector<double>{0, 1.5, 1.02})) << "not re-sorted";
    EXPECT_EQ(timesOf(device.scene3D->depthTrack), std::vector<double>{1.5});
    EXPECT_EQ(timesOf(device.placement->track), std::vector<double>{2});
}

// With neither scene nor placement the state is neutral: no tilt, depth 0.5, no offset and scale
// 1. A scene without pose keys gives its base tilt. At 1, midway between keys at 0 and 2, the
// values are averages, such as a scale of (1 + 0.05) / 2 = 0.525.
TEST(DeviceKeyframes, UnifiedState) {
    EXPECT_EQ(unifiedState(std::nullopt, std::nullopt, 1), (UnifiedState{{0, 0, 0}, 0.5, {0, 0}, 1}));

    DeviceScene3D bare;
    bare.tiltDegrees = {1, 2, 3};
    EXPECT_EQ(unifiedState(bare, std::nullopt, 1).tilt, (Vector3{1, 2, 3}));

    const DeviceScene3D keyed = sceneWithPose({{0, {0, 0, 0}}, {2, {10, 20, -2}}}, {{0, 0.2}, {2, 0.6}});
    const DevicePlacementSpec placement({placementKey(0, {0, 0}, 1), placementKey(2, {0.4, -0.2}, 0.05)}, 0.9, 0.85);
    const UnifiedState half = unifiedState(keyed, placement, 1);
    EXPECT_EQ(half.tilt, (Vector3{5, 10, -1}));
    EXPECT_DOUBLE_EQ(half.depth, 0.4);
    EXPECT_DOUBLE_EQ(half.offset.x, 0.2);
    EXPECT_DOUBLE_EQ(half.offset.y, -0.1);
    EXPECT_DOUBLE_EQ(half.scale, 0.525);
}

}  // namespace
}  // namespace klipo
