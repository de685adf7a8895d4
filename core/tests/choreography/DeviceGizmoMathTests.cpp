#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/choreography/DeviceGizmoMath.hpp"

namespace klipo {
namespace {

using DeviceGizmoMath::Quaternion;
using DeviceGizmoMath::ViewPoint;
using Placement = DevicePlacementTrajectory::Placement;

void expectTiltNear(const Vector3& actual, const Vector3& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectRectNear(const NormalizedRect& actual, const NormalizedRect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

TEST(DeviceGizmoMath, TiltsRoundTripThroughQuaternions) {
    EXPECT_EQ(DeviceGizmoMath::orientation({0, 0, 0}), (Quaternion{0, 0, 0, 1}));
    for (Vector3 tilt : {Vector3{12, -45, 170}, Vector3{-8, 12, 0}, Vector3{30, 89, -120}})
        expectTiltNear(DeviceGizmoMath::tilt(DeviceGizmoMath::orientation(tilt)), tilt);
    // Beyond ±90° of yaw the equivalent triple comes back.
    expectTiltNear(DeviceGizmoMath::tilt(DeviceGizmoMath::orientation({0, 100, 0})), {-180, 80, -180});

    // Pitch is applied first, then yaw, about the fixed axes: yaw alone turns
    // the x axis towards −z.
    Quaternion yaw = DeviceGizmoMath::orientation({0, 90, 0});
    EXPECT_NEAR(yaw.y, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(yaw.w, std::sqrt(0.5), 1e-12);
}

TEST(DeviceGizmoMath, ArcballDragsTurnAboutTheViewersAxes) {
    const ViewPoint center{100, 100};
    expectTiltNear(DeviceGizmoMath::arcballTilt({0, 0, 0}, {100, 100}, {150, 100}, center, 100), {0, 30, 0});
    expectTiltNear(DeviceGizmoMath::arcballTilt({0, 0, 0}, {100, 100}, {100, 50}, center, 100), {30, 0, 0});

    // No movement keeps the base tilt.
    Vector3 base{12, -20, 5};
    expectTiltNear(DeviceGizmoMath::arcballTilt(base, {130, 80}, {130, 80}, center, 100), base);

    // Beyond the radius a point sits on the rim: far right equals the rim.
    EXPECT_EQ(DeviceGizmoMath::arcballTilt(base, {100, 100}, {900, 100}, center, 100),
              DeviceGizmoMath::arcballTilt(base, {100, 100}, {200, 100}, center, 100));
    // Opposite rim points: a half turn about the view axis (roll).
    Vector3 halfTurn = DeviceGizmoMath::arcballTilt({0, 0, 0}, {0, 100}, {200, 100}, center, 100);
    EXPECT_NEAR(std::abs(halfTurn.z), 180, 1e-9);
    EXPECT_NEAR(halfTurn.y, 0, 1e-9);
}

TEST(DeviceGizmoMath, AGizmoWithoutSizeKeepsTheBaseTilt) {
    // Every point of a zero-radius ball is NaN; the drag must not turn that
    // into a tilt that the document could no longer save.
    const Vector3 base{12, -20, 5};
    for (double radius : {0.0, -50.0, std::nan(""), std::numeric_limits<double>::infinity()})
        for (ViewPoint current : {ViewPoint{100, 100}, ViewPoint{130, 80}})
            EXPECT_EQ(DeviceGizmoMath::arcballTilt(base, {100, 100}, current, {100, 100}, radius), base) << radius;
}

TEST(DeviceSceneProjection, DeviceRectIsAFixedShareOfTheCanvas) {
    expectRectNear(DeviceSceneProjection::deviceRect({0, 0}, 1, 1920, 1080), {0.3883235, 0.0684, 0.223353, 0.8632});
    NormalizedRect low = DeviceSceneProjection::deviceRect({0, 0.88844}, 0.9, 1920, 1080);
    EXPECT_NEAR(low.y, 1.0, 1e-12);
    expectRectNear(DeviceSceneProjection::deviceRect({0, 0}, 0.01, 1920, 1080),
                   DeviceSceneProjection::deviceRect({0, 0}, 0.05, 1920, 1080), 1e-15);
    EXPECT_NEAR(DeviceSceneProjection::deviceRect({0, 0}, 0.01, 1920, 1080).height, 0.04316, 1e-15);
}

TEST(DeviceSceneProjection, UnionCoversEverySampledRectangle) {
    std::vector<DevicePlacementKeyframe> track = {{0, {0, 0}, 1}, {1, {0.5, 0}, 0.6}, {2, {-0.5, 0}, 0.6}};
    auto trajectory = DevicePlacementTrajectory::smooth(track, 30);

    NormalizedRect first = DeviceSceneProjection::deviceRect(trajectory.sample(0).offset, trajectory.sample(0).scale,
                                                            1920, 1080);
    expectRectNear(DeviceSceneProjection::deviceRectUnion({0, 0}, trajectory, 30, 1920, 1080), first, 1e-15);
    expectRectNear(DeviceSceneProjection::deviceRectUnion({0, -1}, trajectory, 30, 1920, 1080), first, 0);

    NormalizedRect all = DeviceSceneProjection::deviceRectUnion({0, 2}, trajectory, 30, 1920, 1080);
    // Sampling stops once the repeated additions pass the end, so the
    // check stays inside the window.
    for (double t : {0.0, 1.0, 1.5, 1.9}) {
        Placement p = trajectory.sample(t);
        NormalizedRect r = DeviceSceneProjection::deviceRect(p.offset, p.scale, 1920, 1080);
        EXPECT_LE(all.x, r.x + 1e-12) << t;
        EXPECT_GE(all.x + all.width, r.x + r.width - 1e-12) << t;
        EXPECT_LE(all.y, r.y + 1e-12) << t;
    }
    EXPECT_GT(all.width, first.width);
    // An endless window stops at the sample cap instead of running forever.
    NormalizedRect endless = DeviceSceneProjection::deviceRectUnion({1e17, 1e300}, trajectory, 30, 1920, 1080);
    EXPECT_TRUE(std::isfinite(endless.width));
}

TEST(PlacementProjection2D, ScalesAboutTheFrameCentreThenMovesByTheOffset) {
    const PixelRect frame{100, 200, 400, 800};
    EXPECT_EQ(PlacementProjection2D::transform(frame, {{0, 0}, 1}, 1080), (CameraFrameTransform{1, 0, 0}));

    CameraFrameTransform half = PlacementProjection2D::transform(frame, {{0.1, -0.2}, 0.5}, 1000);
    PixelRect placed = PlacementProjection2D::placedRect(frame, half);
    EXPECT_EQ(placed.center(), (PixelPoint{300 + 100, 600 - 200}));
    EXPECT_EQ(placed.width, 200);
    EXPECT_EQ(PlacementProjection2D::transform(frame, {{0, 0}, 0}, 1000).scale, 0.05);

    EXPECT_TRUE(PlacementProjection2D::isIdentity({{0.001, 0}, 1}, 0.001));
    EXPECT_FALSE(PlacementProjection2D::isIdentity({{0.001, 0}, 1}, 0.0005));
    EXPECT_FALSE(PlacementProjection2D::isIdentity({{0, 0}, 1.01}, 0.001));
}

}  // namespace
}  // namespace klipo
