/*
 * Bakes keyframe tracks into one scale and centre per frame, then checks the length, the contents
 * and the lookup by time. A bake starts at rest on the first listed keyframe and lets springs
 * chase the keyframe in force at each frame's time. Zoom moves in the logarithm of the scale with
 * a critically damped step, while x and y move separately with a step that follows the given
 * damping. The length is the latest keyframe time plus a settle factor times the larger response,
 * which is where the expected frame counts come from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/camera/CameraTrajectory.hpp"

namespace klipo {
namespace {

// The easing just fills the struct: the step-by-step recomputation in
// BakeUsesTheSpringStepsExactly reproduces the frames without reading it.
CameraKeyframe key(double t, double scale, double x, double y) { return {t, scale, {x, y}, Easing::easeInOut}; }

using Sample = CameraTrajectory::Sample;

TEST(CameraTrajectory, EmptyTrackSamplesAsNoZoomAtTheOrigin) {
    CameraTrajectory trajectory({}, 30, MotionSpring::standard());
    EXPECT_TRUE(trajectory.frames().empty());
    for (double t : {-1.0, 0.0, 3.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(trajectory.sample(t), (Sample{1, {0, 0}})) << t;
    EXPECT_EQ(CameraTrajectory().sample(1), (Sample{1, {0, 0}}));
}

TEST(CameraTrajectory, NoPositiveFrameRateHoldsTheFirstListedKeyframe) {
    // The track is out of time order on purpose: the held frame comes from the keyframe listed
    // first, at 2 s, not from the earliest one at 0 s.
    std::vector<CameraKeyframe> track = {key(2, 1.3, 10, 20), key(0, 1, 5, 5)};
    // NaN compares false with everything, so a guard written as fps <= 0 would let it through.
    for (double fps : {0.0, -30.0, std::numeric_limits<double>::quiet_NaN()}) {
        CameraTrajectory trajectory(track, fps, MotionSpring::standard());
        ASSERT_EQ(trajectory.frames().size(), 1u) << fps;
        for (double t : {0.0, 1.0, 5.0}) EXPECT_EQ(trajectory.sample(t), (Sample{1.3, {10, 20}})) << fps;
    }
}

TEST(CameraTrajectory, OneKeyframeBakesTheSettleLengthAtRest) {
    CameraTrajectory trajectory({key(0, 1.2, 300, 400)}, 30, MotionSpring::standard());
    // end = max(0 + 2 · 0.62, 1/30) = 1.24 s → round(37.2) + 1 frames.
    ASSERT_EQ(trajectory.frames().size(), 38u);
    // The spring starts on its own target with no velocity, so no step moves it. The scale passes
    // through log and exp and may lose its last bits, hence the tolerance; the centre is compared
    // exactly.
    for (const Sample& s : trajectory.frames()) {
        EXPECT_NEAR(s.scale, 1.2, 1e-12);
        EXPECT_EQ(s.center, (PixelPoint{300, 400}));
    }
    EXPECT_EQ(trajectory.fps(), 30);
}

TEST(CameraTrajectory, DampingIsHeldToItsRangeWithTheMatchingSettleFactor) {
    std::vector<CameraKeyframe> track = {key(0, 1, 0, 0), key(0.5, 1.4, 100, 50)};
    auto bake = [&](double damping) { return CameraTrajectory(track, 10, {0.5, 0.5, damping}); };
    // ζ 0.2: settle factor 3.6 → end 0.5 + 1.8 = 2.3 s → 24 frames.
    EXPECT_EQ(bake(0.1).frames().size(), 24u);
    // Comparing whole trajectories shows that the limit governs the motion as well as the length.
    EXPECT_EQ(bake(0.1), bake(0.2));
    // Critical: factor 2 → end 1.5 s → 16 frames.
    EXPECT_EQ(bake(1.5).frames().size(), 16u);
    EXPECT_EQ(bake(1.5), bake(1.0));
}

TEST(CameraTrajectory, ZeroResponseArrivesWithinOneFrame) {
    std::vector<CameraKeyframe> track = {key(0, 1, 0, 0), key(0.1, 2, 100, 200), key(0.3, 2, 100, 200)};
    // Spring frequency is 2π / response, so a response of 0 cannot go into the steps as it stands;
    // the motion must still come out finite.
    CameraTrajectory trajectory(track, 10, {0, 0, 1});
    // The length uses the response of 0: end = 0.3 s.
    ASSERT_EQ(trajectory.frames().size(), 4u);
    EXPECT_EQ(trajectory.frames()[1].scale, 1);  // frame n holds the state before its own step
    // Frame 1 is the first whose time reaches the 0.1 s keyframe, so the result of its step shows
    // up in frame 2.
    EXPECT_NEAR(trajectory.frames()[2].scale, 2, 1e-9);
    EXPECT_NEAR(trajectory.frames()[2].center.x, 100, 1e-6);
    EXPECT_NEAR(trajectory.frames()[2].center.y, 200, 1e-6);
}

TEST(CameraTrajectory, ScaleAtOrBelowZeroIsChasedAsAMillionth) {
    // Zoom is stepped in log(scale), which has no finite value at or below 0, so such scales need
    // a small positive floor first.
    CameraTrajectory trajectory({key(0, 1, 0, 0), key(0.1, -3, 0, 0), key(0.3, 0, 0, 0)}, 10, {0, 0, 1});
    EXPECT_NEAR(trajectory.frames()[2].scale, 1e-6, 1e-12);
    CameraTrajectory startsAtZero({key(0, 0, 0, 0)}, 10, {0.1, 0.1, 1});
    EXPECT_NEAR(startsAtZero.frames()[0].scale, 1e-6, 1e-18);
}

TEST(CameraTrajectory, OutOfOrderTrackBakesInTimeOrderFromTheFirstListedKeyframe) {
    std::vector<CameraKeyframe> track = {key(0.5, 2, 500, 500), key(0, 1, 0, 0), key(1.5, 2, 500, 500)};
    // A response of 0.05 s is short enough to settle on the 0 s keyframe well before the one at
    // 0.5 s takes over.
    CameraTrajectory trajectory(track, 30, {0.05, 0.05, 1});
    EXPECT_EQ(trajectory.frames()[0], (Sample{2, {500, 500}}));
    // Before 0.5 s the target is the keyframe at 0 s; after it, the later ones.
    Sample early = trajectory.sample(0.45);
    EXPECT_NEAR(early.scale, 1, 1e-6);
    EXPECT_NEAR(early.center.x, 0, 1e-3);
    Sample atRest = trajectory.frames().back();
    EXPECT_NEAR(atRest.scale, 2, 1e-6);
    EXPECT_NEAR(atRest.center.y, 500, 1e-3);
}

TEST(CameraTrajectory, SamplingRoundsAndHoldsToTheBakedRange) {
    CameraTrajectory trajectory({key(0, 1, 0, 0), key(0.5, 1.4, 100, 0)}, 10, {0.3, 0.3, 1});
    const auto& frames = trajectory.frames();
    EXPECT_EQ(trajectory.sample(-4), frames.front());
    EXPECT_EQ(trajectory.sample(0.05), frames[1]);  // 0.5 rounds away from zero
    // 0.64 s at 10 fps is 6.4, which rounds to frame 6; the value is a baked frame, not a blend of
    // two.
    EXPECT_EQ(trajectory.sample(0.64), frames[6]);
    EXPECT_EQ(trajectory.sample(1e9), frames.back());
    // The index has to be limited while it is still a double, because converting infinity or NaN
    // to an integer is undefined.
    EXPECT_EQ(trajectory.sample(std::numeric_limits<double>::infinity()), frames.back());
    EXPECT_EQ(trajectory.sample(std::numeric_limits<double>::quiet_NaN()), frames.front());
}

TEST(CameraTrajectory, UnderdampedPanOvershootsWhileZoomNeverDoes) {
    // With damping 0.4 a step response overshoots by about 25 percent, so x peaks near 125 and the
    // bound of 105 leaves ample room.
    CameraTrajectory trajectory({key(0, 1, 0, 0), key(0.5, 1.4, 100, 0)}, 60, {0.4, 0.4, 0.4});
    double maxX = 0, maxScale = 0;
    for (const Sample& s : trajectory.frames()) {
        maxX = std::max(maxX, s.center.x);
        maxScale = std::max(maxScale, s.scale);
    }
    EXPECT_GT(maxX, 105);
    // Zoom is critically damped whatever the damping setting, so it approaches 1.4 from below; the
    // margin covers log and exp rounding.
    EXPECT_LE(maxScale, 1.4 + 1e-12);
    EXPECT_NEAR(trajectory.frames().back().center.x, 100, 2);
}

TEST(CameraTrajectory, ForeignTimesCannotBlowUpTheBake) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // Keyframes with non-finite values are left out.
    CameraTrajectory skipped({key(nan, 3, 0, 0), key(0, 1.2, 7, 8), key(inf, 1, 0, 0), key(1, 1, 0, nan)}, 30,
                             MotionSpring::standard());
    // One non-finite time or coordinate drops its whole keyframe, so of the four just the one at 0
    // s is left.
    EXPECT_EQ(skipped, CameraTrajectory({key(0, 1.2, 7, 8)}, 30, MotionSpring::standard()));
    EXPECT_TRUE(CameraTrajectory({key(nan, 1, 0, 0)}, 30, MotionSpring::standard()).frames().empty());

    // A keyframe far in the future, or an endless response, stops at the cap.
    CameraTrajectory far({key(0, 1, 0, 0), key(1e15, 2, 0, 0)}, 60, MotionSpring::standard());
    // Uncapped, this track would ask for about 6e16 frames (1e15 s at 60 fps).
    EXPECT_EQ(far.frames().size(), CameraTrajectory::maxFrames);
    EXPECT_EQ(CameraTrajectory({key(0, 1, 0, 0)}, 60, {inf, 0.5, 1}).frames().size(), CameraTrajectory::maxFrames);
    EXPECT_EQ(CameraTrajectory({key(0, 1, 0, 0)}, std::numeric_limits<double>::infinity(), MotionSpring::standard())
                  .frames()
                  .size(),
              1u);
}

// The bake is the static steps applied frame after frame, bit for bit.
TEST(CameraTrajectory, BakeUsesTheSpringStepsExactly) {
    std::vector<CameraKeyframe> track = {key(0, 1, 100, 200), key(0.3, 1.3, 400, 150), key(0.9, 0.5, 50, 900)};
    const MotionSpring spring{0.5, 0.6, 0.7};
    const double fps = 30, dt = 1 / fps, pi = 3.141592653589793;
    CameraTrajectory trajectory(track, fps, spring);
    // 0.9 + 2.6 · 0.6 = 2.46 s, times 30 is 73.8, which rounds to 74 and gives 75 frames. The
    // factor 2.6 belongs to damping 0.7, and 0.6 is the larger response.
    ASSERT_EQ(trajectory.frames().size(), static_cast<std::size_t>(std::round((0.9 + 2.6 * 0.6) * fps) + 1));

    // z is the logarithm of the scale, so the first keyframe's scale of 1 starts it at 0.
    double z = 0, zv = 0, x = 100, vx = 0, y = 200, vy = 0;
    for (std::size_t n = 0; n < trajectory.frames().size(); ++n) {
        const Sample& frame = trajectory.frames()[n];
        ASSERT_EQ(frame.scale, std::exp(z)) << n;
        ASSERT_EQ(frame.center, (PixelPoint{x, y})) << n;
        // Time is n · dt rather than a running sum, whose rounding error could switch the goal a
        // frame early or late and break the exact comparison.
        double t = static_cast<double>(n) * dt;
        const CameraKeyframe& goal = t >= 0.9 ? track[2] : t >= 0.3 ? track[1] : track[0];
        // Zoom takes the first response, 0.5, and ignores the damping of 0.7; the pan steps below
        // take 0.6 and use it.
        std::tie(z, zv) = CameraTrajectory::criticalStep(z, zv, std::log(goal.scale), 2 * pi / 0.5, dt);
        std::tie(x, vx) = CameraTrajectory::dampedStep(x, vx, goal.centerPx.x, 2 * pi / 0.6, 0.7, dt);
        std::tie(y, vy) = CameraTrajectory::dampedStep(y, vy, goal.centerPx.y, 2 * pi / 0.6, 0.7, dt);
    }
}

// The steps are exact solutions, so ten small steps equal one large step.
TEST(CameraTrajectory, SpringStepsComposeOverTime) {
    struct Case {
        double zeta;
    } cases[] = {{0.2}, {0.6}, {0.999}, {1.0}};
    const double omega = 2 * 3.141592653589793 / 0.7;
    // Each case starts at 3 with velocity -2 and heads for 10. An approximate integrator would
    // give a different answer for ten steps of 0.02 s than for one of 0.2 s.
    for (const Case& c : cases) {
        auto big = CameraTrajectory::dampedStep(3, -2, 10, omega, c.zeta, 0.2);
        std::pair<double, double> small{3, -2};
        for (int i = 0; i < 10; ++i)
            small = CameraTrajectory::dampedStep(small.first, small.second, 10, omega, c.zeta, 0.02);
        EXPECT_NEAR(big.first, small.first, 1e-9) << c.zeta;
        EXPECT_NEAR(big.second, small.second, 1e-9) << c.zeta;
    }
    // The oscillating solution divides by √(1 − ζ²), which vanishes as ζ nears 1, so 0.999 already
    // takes the critical form.
    EXPECT_EQ(CameraTrajectory::dampedStep(1, 2, 3, 4, 0.999, 0.1), CameraTrajectory::criticalStep(1, 2, 3, 4, 0.1));
    auto atTarget = CameraTrajectory::criticalStep(5, 0, 5, 10, 0.1);
    EXPECT_EQ(atTarget, (std::pair<double, double>{5, 0}));
}

}  // namespace
}  // namespace klipo
