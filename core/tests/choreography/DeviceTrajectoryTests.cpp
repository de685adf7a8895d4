#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/choreography/DevicePoseTrajectory.hpp"
#include "core/choreography/SplineMath.hpp"
#include "core/choreography/TrajectoryBake.hpp"

namespace klipo {
namespace {

using Placement = DevicePlacementTrajectory::Placement;
using PlacementKeys = std::vector<DevicePlacementKeyframe>;
using PoseKeys = std::vector<DevicePoseKeyframe>;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

DevicePlacementKeyframe at(double t, double x, double scale = 1) { return DevicePlacementKeyframe(t, {x, 0}, scale); }

TEST(SplineMath, TangentsAreFlatAtEndsAndBesideRepeatsAndCentralElsewhere) {
    EXPECT_EQ(SplineMath::tangents({}, {}), std::vector<double>{});
    EXPECT_EQ(SplineMath::tangents({0, 1}, {3, 5}), (std::vector<double>{0, 0}));
    EXPECT_EQ(SplineMath::tangents({0, 1, 3, 4}, {0, 2, 4, 4}), (std::vector<double>{0, 4.0 / 3, 0, 0}));
    EXPECT_EQ(SplineMath::tangents({0, 1, 2}, {1, 1, 5}), (std::vector<double>{0, 0, 0}));
    // Coincident neighbours: the span is floored instead of dividing by zero.
    EXPECT_EQ(SplineMath::tangents({1, 1, 1}, {0, 1, 2}), (std::vector<double>{0, 2 / 0.000001, 0}));
    // Fewer times than values: slopes that would need a missing time are 0.
    EXPECT_EQ(SplineMath::tangents({0, 1}, {0, 1, 2, 3}), (std::vector<double>{0, 0, 0, 0}));
}

TEST(SplineMath, HermiteHitsItsEndsAndFollowsItsSlopes) {
    EXPECT_EQ(SplineMath::hermite(2, 5, 7, -3, 4, 0), 2);
    EXPECT_EQ(SplineMath::hermite(2, 5, 7, -3, 4, 1), 5);
    EXPECT_EQ(SplineMath::hermite(0, 1, 0, 0, 1, 0.5), 0.5);
    // h10(0.5) = 0.125, scaled by the segment length 2 and the start slope 1.
    EXPECT_EQ(SplineMath::hermite(0, 0, 1, 0, 2, 0.5), 0.25);
}

TEST(DeviceTrajectory, EmptyAndSingleKeyTracksBakeToOneFrame) {
    EXPECT_EQ(DevicePlacementTrajectory::smooth({}, 30).frames(), (std::vector<Placement>{{{0, 0}, 1}}));
    EXPECT_EQ(DevicePlacementTrajectory::spring({}, 30, 0.9, 0.85).frames(), (std::vector<Placement>{{{0, 0}, 1}}));
    EXPECT_EQ(DevicePoseTrajectory::smooth({}, 30).frames(), (std::vector<Vector3>{{0, 0, 0}}));
    EXPECT_EQ(DevicePoseTrajectory::spring({}, 30, 0.5, 0.7).frames(), (std::vector<Vector3>{{0, 0, 0}}));

    PlacementKeys one = {at(0.5, 0.2)};
    one[0].scale = 0.01;  // set directly, below the floor
    EXPECT_EQ(DevicePlacementTrajectory::smooth(one, 30).frames(), (std::vector<Placement>{{{0.2, 0}, 0.05}}));
    // fps not above 0 (or not a number) is stored as passed and bakes the first key.
    for (double fps : {0.0, -24.0, nan}) {
        auto spring = DevicePlacementTrajectory::spring({at(2, 0.3), at(0, 0.1)}, fps, 0.9, 0.85);
        EXPECT_EQ(spring.frames(), (std::vector<Placement>{{{0.3, 0}, 1}}));
        EXPECT_TRUE(spring.fps() == fps || (std::isnan(fps) && std::isnan(spring.fps())));
        EXPECT_EQ(DevicePoseTrajectory::smooth({{1, {1, 2, 3}}, {2, {4, 5, 6}}}, fps).frames(),
                  (std::vector<Vector3>{{1, 2, 3}}));
    }
}

TEST(DeviceTrajectory, SpringWithOneKeyHoldsItThroughTheSettleTail) {
    // tail = 0.9 × (2 + 2 × (1 − 0.85)) = 2.07 s; round((0.5 + 2.07) × 30) + 1 = 78
    auto placement = DevicePlacementTrajectory::spring({at(0.5, 0.2, 2)}, 30, 0.9, 0.85);
    ASSERT_EQ(placement.frames().size(), 78u);
    for (const auto& f : placement.frames()) {
        EXPECT_EQ(f.offset, (NormalizedVec2{0.2, 0}));
        EXPECT_DOUBLE_EQ(f.scale, 2);
    }
    // With a tail shorter than one frame, the bake still reaches first + 1/fps.
    auto quick = DevicePoseTrajectory::spring({{0.5, {1, 2, 3}}}, 30, 0.001, 1);
    EXPECT_EQ(quick.frames().size(), 17u);  // round((0.5 + 1/30) × 30) + 1
    for (const auto& f : quick.frames()) EXPECT_EQ(f, (Vector3{1, 2, 3}));
}

TEST(DeviceTrajectory, SplineFrameCountsAndInterpolation) {
    PlacementKeys placement = {at(0, 0), at(1, 1, 4)};
    auto smooth = DevicePlacementTrajectory::smooth(placement, 30);
    ASSERT_EQ(smooth.frames().size(), 43u);  // 0.4 s past the last key
    EXPECT_EQ(smooth.frames().front(), (Placement{{0, 0}, 1}));
    EXPECT_DOUBLE_EQ(smooth.frames()[15].offset.x, 0.5);
    EXPECT_DOUBLE_EQ(smooth.frames()[15].scale, 2);  // half-way in log space
    EXPECT_DOUBLE_EQ(smooth.frames()[30].scale, 4);
    EXPECT_EQ(smooth.frames()[42], smooth.frames()[30]);

    PoseKeys pose = {{0, {0, 0, 0}}, {1, {10, 20, 30}}};
    auto poseSmooth = DevicePoseTrajectory::smooth(pose, 30);
    ASSERT_EQ(poseSmooth.frames().size(), 31u);
    EXPECT_EQ(poseSmooth.frames().back(), (Vector3{10, 20, 30}));
    EXPECT_DOUBLE_EQ(poseSmooth.frames()[15].y, 10);
}

TEST(DeviceTrajectory, SplineHoldsFlatBesideARepeatedKeyAndSortsKeys) {
    PlacementKeys keys = {at(2, 1), at(0, 0.3), at(1, 0.3)};  // passed out of order
    auto smooth = DevicePlacementTrajectory::smooth(keys, 10);
    const auto& f = smooth.frames();
    ASSERT_EQ(f.size(), 25u);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(f[i].offset.x, 0.3) << "frame " << i;
    // Zero slope at the middle key: the curve leaves it slowly.
    EXPECT_LT(f[11].offset.x - 0.3, (f[20].offset.x - f[19].offset.x));
    EXPECT_EQ(f[24].offset.x, 1);
}

TEST(DeviceTrajectory, SplineLogChannelNeverReachesMinusInfinity) {
    PlacementKeys keys = {at(0, 0), at(1, 0)};
    keys[0].scale = 0;
    auto smooth = DevicePlacementTrajectory::smooth(keys, 30);
    EXPECT_DOUBLE_EQ(smooth.frames().front().scale, 0.000001);
    for (const auto& f : smooth.frames()) EXPECT_TRUE(std::isfinite(f.scale) && f.scale > 0);
}

TEST(DeviceTrajectory, SpringStartsAtTheFirstKeyAsPassedAndChasesKeysInTimeOrder) {
    PlacementKeys keys = {at(2, 1), at(0, 0)};
    auto spring = DevicePlacementTrajectory::spring(keys, 30, 0.5, 1);
    EXPECT_EQ(spring.frames()[0].offset.x, 1);  // not the earliest key
    EXPECT_LT(spring.frames()[30].offset.x, 0.1);  // heading for the key at 0 s first
    EXPECT_NEAR(spring.frames().back().offset.x, 1, 1e-3);
}

// Each step is the exact solution of the damped oscillator, so frame i must
// match the closed form at t = i / fps to rounding, for every channel.
TEST(DeviceTrajectory, SpringFramesFollowTheClosedFormOfTheDampedOscillator) {
    const double fps = 30, response = 0.5;
    const double omega = 2 * std::numbers::pi / response;
    // Passed first: the start state (x 1, scale 4); the key at 0 s is the only
    // target before 5 s, so the spring relaxes from rest towards (0, scale 1).
    PlacementKeys keys = {at(5, 1, 4), at(0, 0, 1)};
    PoseKeys pose = {{5, {2, -4, 6}}, {0, {0, 0, 0}}};
    struct Case {
        double damping;
        double (*x)(double omega, double t);  // displacement left of a unit start
    };
    const Case cases[] = {
        {0.5,
         [](double w, double t) {
             const double zeta = 0.5, wd = w * std::sqrt(1 - zeta * zeta);
             return std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
         }},
        {1.0, [](double w, double t) { return (1 + w * t) * std::exp(-w * t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "damping " << c.damping);
        auto placement = DevicePlacementTrajectory::spring(keys, fps, response, c.damping);
        auto tilt = DevicePoseTrajectory::spring(pose, fps, response, c.damping);
        for (int i = 0; i < 150; ++i) {
            const double x = c.x(omega, i / fps);
            const auto& f = placement.frames()[i];
            ASSERT_NEAR(f.offset.x, x, 1e-9) << "frame " << i;
            ASSERT_NEAR(std::log(f.scale), std::log(4.0) * x, 1e-9) << "frame " << i;
            ASSERT_NEAR(tilt.frames()[i].y, -4 * x, 1e-9) << "frame " << i;
            ASSERT_NEAR(tilt.frames()[i].z, 6 * x, 1e-9) << "frame " << i;
        }
    }
}

TEST(DeviceTrajectory, SpringPassesThroughAKeyFollowedWithinSevenTenths) {
    auto close = DevicePlacementTrajectory::spring({at(1.0, 0), at(1.5, 1)}, 30, 0.5, 0.8);
    EXPECT_EQ(close.frames()[0].offset.x, 0);
    EXPECT_GT(close.frames()[1].offset.x, 0);  // aims at the second key from the start

    auto apart = DevicePlacementTrajectory::spring({at(1.0, 0), at(2.0, 1)}, 30, 0.5, 0.8);
    for (int i = 0; i <= 60; ++i) EXPECT_EQ(apart.frames()[i].offset.x, 0) << "frame " << i;
    EXPECT_GT(apart.frames()[62].offset.x, 0);

    PoseKeys pose = {{1.0, {0, 0, 0}}, {1.5, {0, 90, 0}}};
    EXPECT_GT(DevicePoseTrajectory::spring(pose, 30, 0.5, 0.8).frames()[1].y, 0);
}

TEST(DeviceTrajectory, SpringDampingAndResponseAreHeldToTheirRanges) {
    PlacementKeys keys = {at(0, 0), at(1, 1, 2)};
    EXPECT_EQ(DevicePlacementTrajectory::spring(keys, 30, 0.9, 0.1), DevicePlacementTrajectory::spring(keys, 30, 0.9, 0.2));
    EXPECT_EQ(DevicePlacementTrajectory::spring(keys, 30, 0.9, nan), DevicePlacementTrajectory::spring(keys, 30, 0.9, 0.2));
    auto critical = DevicePlacementTrajectory::spring(keys, 30, 0.9, 1.5);
    EXPECT_EQ(critical, DevicePlacementTrajectory::spring(keys, 30, 0.9, 1));
    EXPECT_EQ(critical.frames().size(), 85u);  // tail = 2 × 0.9: round(2.8 × 30) + 1
    // Critically damped: no overshoot.
    for (const auto& f : critical.frames()) EXPECT_LE(f.offset.x, 1 + 1e-12);

    auto under = DevicePlacementTrajectory::spring(keys, 30, 0.9, 0.2);
    double peak = 0;
    for (const auto& f : under.frames()) peak = std::max(peak, f.offset.x);
    EXPECT_GT(peak, 1.2);  // a loose spring overshoots

    // A response below 1 ms springs at ω = 2π / 0.001 but keeps its own short tail.
    auto stiff = DevicePoseTrajectory::spring({{0, {0, 0, 0}}, {1, {0, 10, 0}}}, 30, 0.0005, 1);
    EXPECT_EQ(stiff.frames().size(), 31u);
    EXPECT_NEAR(stiff.frames()[1].y, 0, 1e-9);
    EXPECT_NEAR(stiff.frames()[30].y, 0, 1e-9);  // the step at 1 s has not been taken yet
    auto settled = DevicePoseTrajectory::spring({{0, {0, 0, 0}}, {0.5, {0, 10, 0}}}, 30, 0.0005, 1);
    EXPECT_NEAR(settled.frames()[2].y, 10, 1e-9);
}

TEST(DeviceTrajectory, SampleRoundsHalvesUpAndHoldsTheEnds) {
    auto smooth = DevicePoseTrajectory::smooth({{0, {0, 0, 0}}, {1, {0, 10, 0}}}, 10);
    const auto& f = smooth.frames();
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(smooth.sample(-1), f.front());
    EXPECT_EQ(smooth.sample(0.25), f[3]);  // t × fps = 2.5
    EXPECT_EQ(smooth.sample(0.24), f[2]);
    EXPECT_EQ(smooth.sample(50), f.back());
    EXPECT_EQ(smooth.sample(nan), f.front());
    EXPECT_EQ(smooth.sample(inf), f.back());
    EXPECT_EQ(smooth.sample(-inf), f.front());

    EXPECT_EQ(DevicePoseTrajectory().sample(1), (Vector3{0, 0, 0}));
    EXPECT_EQ(DevicePlacementTrajectory().sample(1), (Placement{{0, 0}, 1}));

    auto placement = DevicePlacementTrajectory::smooth({at(0, 0), at(1, 1)}, 10);
    EXPECT_EQ(placement.sample(0.25), placement.frames()[3]);
    EXPECT_EQ(placement.sample(1e300), placement.frames().back());
}

TEST(DeviceTrajectory, AbsurdDocumentsBakeBoundedTracks) {
    const std::size_t cap = trajectory::maxFrameCount;
    // A key at 1e7 s would need 3e8 frames.
    PlacementKeys far = {at(0, 0), at(1e7, 1)};
    EXPECT_EQ(DevicePlacementTrajectory::smooth(far, 30).frames().size(), cap);
    EXPECT_EQ(DevicePlacementTrajectory::spring(far, 30, 0.9, 0.85).frames().size(), cap);
    EXPECT_EQ(DevicePoseTrajectory::smooth({{0, {}}, {1e7, {1, 1, 1}}}, 30).frames().size(), cap);
    // A spring response of a day gives a day-long tail.
    EXPECT_EQ(DevicePoseTrajectory::spring({{0, {}}}, 60, 86400, 0.85).frames().size(), cap);
    // A huge frame rate.
    EXPECT_EQ(DevicePoseTrajectory::smooth({{0, {}}, {1, {1, 1, 1}}}, 1e12).frames().size(), cap);

    // Non-finite counts fall back to the first key.
    auto infiniteFps = DevicePlacementTrajectory::smooth({at(1, 0.4), at(2, 0.5)}, inf);
    EXPECT_EQ(infiniteFps.frames(), (std::vector<Placement>{{{0.4, 0}, 1}}));
    auto endlessSpring = DevicePoseTrajectory::spring({{0, {1, 2, 3}}, {1, {4, 5, 6}}}, 30, inf, 0.5);
    EXPECT_EQ(endlessSpring.frames(), (std::vector<Vector3>{{1, 2, 3}}));
    auto nanResponse = DevicePoseTrajectory::spring({{0, {1, 2, 3}}, {1, {4, 5, 6}}}, 30, nan, 0.5);
    EXPECT_EQ(nanResponse.frames().size(), 31u);  // no tail, springing at the 1 ms ceiling

    // Keys at times that are not finite numbers are left out.
    PlacementKeys odd = {at(0, 0), at(nan, 5), at(inf, 7), at(1, 1)};
    EXPECT_EQ(DevicePlacementTrajectory::smooth(odd, 30), DevicePlacementTrajectory::smooth({at(0, 0), at(1, 1)}, 30));
    auto oddSpring = DevicePlacementTrajectory::spring({at(nan, 3), at(1, 1)}, 30, 0.5, 1);
    EXPECT_EQ(oddSpring.frames()[0].offset.x, 3);  // still the start state
    EXPECT_NEAR(oddSpring.frames().back().offset.x, 1, 1e-3);
    EXPECT_EQ(DevicePlacementTrajectory::smooth({at(nan, 3), at(inf, 1)}, 30).frames(),
              (std::vector<Placement>{{{3, 0}, 1}}));
    auto unreachable = DevicePlacementTrajectory::spring({at(-inf, 3), at(inf, 1)}, 30, 0.5, 1);
    EXPECT_EQ(unreachable.frames(), (std::vector<Placement>{{{3, 0}, 1}}));
}

TEST(DeviceTrajectory, HorizonStopsTheBakeAtTheLayersLength) {
    PlacementKeys far = {at(0, 0), at(1e7, 1)};
    auto bounded = DevicePlacementTrajectory::smooth(far, 30, 10);
    EXPECT_EQ(bounded.frames().size(), 301u);
    auto capped = DevicePlacementTrajectory::smooth(far, 30);
    EXPECT_EQ(bounded.frames(), std::vector(capped.frames().begin(), capped.frames().begin() + 301));
    EXPECT_EQ(DevicePoseTrajectory::spring({{0, {}}, {5, {1, 1, 1}}}, 30, 0.5, 0.7, 2).frames().size(), 61u);
    EXPECT_EQ(DevicePoseTrajectory::smooth({{0, {}}, {5, {1, 1, 1}}}, 30, -4).frames().size(), 1u);
    EXPECT_EQ(DevicePoseTrajectory::smooth({{0, {}}, {5, {1, 1, 1}}}, 30, nan).frames().size(), 151u);
}

}  // namespace
}  // namespace klipo
