/*
 * Checks the arithmetic behind live dragging of a device: offset moves, scale drags, overscan zoom
 * and the tilt at rest. A drag is computed from a start snapshot plus the total pointer travel, so
 * the tests build a start with startAt and compare one result. Unusable input gives nullopt, while
 * out-of-range values are clamped.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/authoring/DeviceLiveEdit.hpp"

namespace klipo {
namespace {

using namespace DeviceLiveEdit;

DeviceDragStart startAt(double depth, NormalizedVec2 offset = {}) {
    DeviceDragStart start;
    start.depth = depth;
    start.offset = offset;
    start.scale = 1;
    return start;
}

TEST(DeviceLiveEdit, MoveGainFollowsDepthAndOverscan) {
    // The travel is divided by the 500 extent and by the overscan, then scaled by a depth gain
    // that is 1 at depth 0.5. So 100 gives 0.2, and at overscan 0.5 it gives 0.4.
    struct Case {
        double depth, overscan;
        DeviceMoveAxis axis;
        double dx, dy;
        NormalizedVec2 expected;
    } cases[] = {
        {0.5, 1.0, DeviceMoveAxis::free, 100, 0, {0.2, 0}},
        {1.5, 1.0, DeviceMoveAxis::free, 100, 0, {0.04, 0}},  // gain floor 0.2
        {0.5, 0.5, DeviceMoveAxis::free, 100, 0, {0.4, 0}},
        {0.5, 1.0, DeviceMoveAxis::free, 100, 50, {0.2, 0.1}},
        {0.5, 1.0, DeviceMoveAxis::x, 100, 50, {0.2, 0}},
        {0.5, 1.0, DeviceMoveAxis::y, 100, 50, {0, 0.1}},
        {0.5, 0.01, DeviceMoveAxis::free, 1, 0, {0.04, 0}},  // overscan floor 0.05
    };
    for (const Case& c : cases) {
        const auto moved = movedOffset(startAt(c.depth, {0, 0}), c.dx, c.dy, 500, c.overscan, c.axis);
        ASSERT_TRUE(moved);
        EXPECT_NEAR(moved->x, c.expected.x, 1e-12) << c.depth << " " << c.overscan;
        EXPECT_NEAR(moved->y, c.expected.y, 1e-12) << c.depth << " " << c.overscan;
    }
    EXPECT_EQ(movedOffset(startAt(0.5, {0.1, 0.1}), 0, 0, 500, 1, DeviceMoveAxis::free), (NormalizedVec2{0.1, 0.1}));
    EXPECT_EQ(movedOffset(startAt(0.5), 100, 0, 0, 1, DeviceMoveAxis::free), std::nullopt);
    EXPECT_EQ(movedOffset(startAt(0.5), 100, 0, NAN, 1, DeviceMoveAxis::free), std::nullopt);
}

TEST(DeviceLiveEdit, ScaleDragIsBounded) {
    // Dragging up enlarges exponentially: -100 gives exp(0.6), while ±1000 runs into the limits
    // 0.05 and 5.
    EXPECT_NEAR(draggedScale(1, -100), std::exp(0.6), 1e-12);
    EXPECT_NEAR(draggedScale(1, -100), 1.822, 1e-3);
    EXPECT_EQ(draggedScale(1, 1000), 0.05);
    EXPECT_EQ(draggedScale(1, -1000), 5.0);
}

TEST(DeviceLiveEdit, OverscanAndZoomSteps) {
    EXPECT_EQ(clampedOverscan(2), 1.0);
    EXPECT_EQ(clampedOverscan(0), 0.1);
    EXPECT_EQ(clampedOverscan(NAN), 1.0);
    double overscan = 1.0;
    std::vector<double> steps;
    while (auto next = zoomedOverscan(overscan, 0.5)) steps.push_back(overscan = *next);
    EXPECT_EQ(steps, (std::vector<double>{0.5, 0.25, 0.125, 0.1}));
    EXPECT_EQ(zoomedOverscan(1.0, 1.00005), std::nullopt);
}

TEST(DeviceLiveEdit, RestTilt) {
    DeviceScene3D scene;
    scene.tiltDegrees = {1, 2, 3};
    EXPECT_EQ(restTilt(scene), (Vector3{1, 2, 3}));
    setRestTilt(scene, &Vector3::y, 20);
    EXPECT_EQ(scene.tiltDegrees, (Vector3{1, 20, 3}));

    scene.poseTrack = {{0, {0, 5, 0}}, {1, {4, 10, 0}}};
    EXPECT_EQ(restTilt(scene), (Vector3{4, 10, 0}));
    // With pose keys the last key is the rest pose, and setting it shifts the whole track: y goes
    // from 10 to 20, so the first key's 5 becomes 15.
    setRestTilt(scene, &Vector3::y, 20);
    EXPECT_EQ(scene.poseTrack[0].tiltDegrees, (Vector3{0, 15, 0}));
    EXPECT_EQ(scene.poseTrack[1].tiltDegrees, (Vector3{4, 20, 0}));
    EXPECT_EQ(scene.tiltDegrees, (Vector3{1, 20, 3})) << "the base stays with pose keys";
}

}  // namespace
}  // namespace klipo
