/*
 * Exercises the state that turns a scene description into a plan for each frame, without drawing
 * the 3D scene. Most cases take setup1080, change a few fields, pass it through built, and ask
 * planFrame for the pose, screen source, camera distance, placement and blur at a time. The build
 * has two steps, beginBuild then completeBuild, and scenes applied before it are held until it
 * completes. planFrame also moves the camera and the rig kept in the state, so the order of
 * planFrame and applyScene calls matters.
 */
#include "render/devicescene/DeviceSceneState.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {
namespace {

using Source = DeviceFramePlan::ScreenSource;

// Drift is switched off so that poses come out as exact numbers; cases about drift turn it on
// again.
DeviceSceneState::Setup setup1080() {
    DeviceSceneState::Setup s;
    s.scene.driftDegrees = 0;
    s.outputWidth = 1920;
    s.outputHeight = 1080;
    s.deviceRect = {700, 100, 400, 800};
    s.fps = 30;
    return s;
}

// The first number is one over a model height of 0.15, the factor that turns a wanted phone height
// into a scale. The point lies at half that height.
DeviceSceneState built(DeviceSceneState::Setup s) {
    DeviceSceneState state(std::move(s));
    state.beginBuild();
    state.completeBuild(1 / 0.15, {0, 0.075, 0});
    return state;
}

// The red level marks a picture, so a rendered pixel tells which one was shown.
Image solid(double r) { return Image::constant(RGBAColor(r, 0, 0, 1)).cropped(ImageRect::xywh(0, 0, 10, 20)); }

// The two pictures differ by 0.5 in red, far more than rounding could blur.
DeviceSceneTransitionInput transition(double at, double reveal, TransitionStyle style, double marker) {
    return {ScreenTransition(at, reveal, style), solid(marker), solid(marker + 0.5)};
}

// The scale is rounded to a whole number and held between 1 and 3: 2.5 gives 3, 1.49 gives 1, 7
// gives 3. NaN counts as 1.
TEST(DeviceSceneStateCreation, HoldsSupersampleGainDepthAndPlacementResponse) {
    struct Case {
        double supersample, renderScale;
    } cases[] = {{2.5, 3}, {0.2, 1}, {7, 3}, {1.49, 1}, {2, 2}, {std::nan(""), 1}, {-3, 1}};
    for (const Case& c : cases) EXPECT_EQ(DeviceSceneState::renderScaleFor(c.supersample), c.renderScale) << c.supersample;

    for (double gain : {-0.5, std::nan("")}) {
        auto s = setup1080();
        s.motionBlurGain = gain;
        EXPECT_EQ(DeviceSceneState(s).motionBlurGain(), 0);
    }

    auto s = setup1080();
    // Two keyframes share time 0. The sort must be stable, so 0.1 stays ahead of 0.2 as given.
    s.depthTrack = {{2, 0.9}, {0, 0.1}, {1, 0.5}, {0, 0.2}};
    s.scene.placementResponseSec = 0;
    DeviceSceneState state(s);
    std::vector<DeviceScalarKeyframe> sorted{{0, 0.1}, {0, 0.2}, {1, 0.5}, {2, 0.9}};
    EXPECT_EQ(state.depthTrack(), sorted);
    // A response time taken from the scene is raised from 0 to 0.001, while one in an explicit
    // placement, checked below, stays 0.
    EXPECT_EQ(state.placementSpec().responseSec, 0.001);

    DevicePlacementSpec given;
    given.responseSec = 0;
    s.placement = given;
    EXPECT_EQ(DeviceSceneState(s).placementSpec().responseSec, 0);
}

TEST(DeviceSceneStateCreation, AppliedDepthTracksAreSortedLikeTheirFirstOnes) {
    DeviceSceneState state(setup1080());
    // The arguments after the scene are placement, blur gain and depth track. The new values pass
    // through the same checks as at creation: the track is sorted and the gain of −1 becomes 0.
    state.applyScene(state.scene(), std::nullopt, -1.0, std::vector<DeviceScalarKeyframe>{{2, 0.9}, {0, 0.1}, {1, 0.5}});
    EXPECT_EQ(state.depthTrack(), (std::vector<DeviceScalarKeyframe>{{0, 0.1}, {1, 0.5}, {2, 0.9}}));
    EXPECT_EQ(state.motionBlurGain(), 0);
    // Giving no placement still leaves an override, with the scene's own response time.
    ASSERT_TRUE(state.placementOverride());
    EXPECT_EQ(state.placementOverride()->responseSec, state.scene().placementResponseSec);
}

TEST(DeviceSceneStateBuild, SizesThePhoneFromTheRectangleAndTheCamera) {
    DeviceScene scene;
    scene.cameraDistance = 1;
    scene.fovDegrees = 30;
    auto size = DeviceSceneState::phoneSize(scene, 540, 1080, 1 / 0.15);
    // The visible height at the phone is 2 × distance × tan(half the field of view): 2 × 1 × tan
    // 15° = 0.5359. The rectangle covers 540 of 1080 pixels, so the phone is half of that, 0.2679,
    // and dividing by 0.15 gives the scale 1.786.
    EXPECT_NEAR(size.visibleHeight, 0.5359, 1e-4);
    EXPECT_NEAR(size.fraction, 0.5, 1e-12);
    EXPECT_NEAR(size.phoneHeight, 0.2679, 1e-4);
    EXPECT_NEAR(size.scale, 1.786, 1e-3);
    // The plain result would be 0.05 × 0.5359 = 0.027, so the lower limit of 0.1 applies.
    EXPECT_DOUBLE_EQ(DeviceSceneState::phoneSize(scene, 54, 1080, 1).phoneHeight, 0.1);
    // An output height of zero must still give a finite size.
    EXPECT_NEAR(DeviceSceneState::phoneSize(scene, 54, 0, 1).phoneHeight, 1.0, 1e-12);
}

TEST(DeviceSceneStateBuild, AppliedScenesWaitForTheBuildAndThenWin) {
    auto s = setup1080();
    DeviceSceneState state(s);
    DeviceScene next = s.scene;
    next.cameraDistance = 5;
    next.placementTrack = {{0, {0.2, 0}, 1}};
    // Before the build there is nothing to move, so the new scene is only stored. No trajectory
    // exists until completeBuild, which then uses distance 5 instead of the one from the setup.
    state.applyScene(next, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(state.built());
    EXPECT_FALSE(state.placementTrajectory());
    EXPECT_TRUE(state.beginBuild());
    EXPECT_FALSE(state.beginBuild());  // never twice
    state.completeBuild(1, {});
    EXPECT_EQ(state.cameraZ(), 5);
    ASSERT_TRUE(state.placementTrajectory());
    EXPECT_NEAR(state.placementTrajectory()->sample(0).offset.x, 0.2, 1e-12);
}

// Windows are ordered by start time, not by the order given, and a plan's window number refers to
// this sorted list.
TEST(DeviceSceneStatePose, WindowsSortByStartAndTakeTheirStartYaw) {
    auto s = setup1080();
    s.transitions = {transition(5, 6, TransitionStyle::fade, 0.1), transition(2, 3, TransitionStyle::flip, 0.2)};
    s.scene.tiltDegrees = {0, 12, 0};
    DeviceSceneState state = built(s);
    ASSERT_EQ(state.transitionWindows().size(), 2u);
    EXPECT_EQ(state.transitionWindows()[0].start, 2);
    EXPECT_EQ(state.transitionWindows()[1].start, 5);
    EXPECT_EQ(state.transitionWindows()[0].startYaw, 12);  // no pose track: the static yaw
    EXPECT_FALSE(state.poseTrajectory());
}

TEST(DeviceSceneStatePose, FlipShowsTheIncomingPictureOnceTheYawHasTurned180) {
    auto s = setup1080();
    s.transitions = {transition(0.5, 2.5, TransitionStyle::flip, 0.1)};
    s.scene.poseTrack = {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0, 200, 0}}};
    // Smoothing shifts the moment of the half turn, so the loop below compares with the sampled
    // yaw instead of a fixed time.
    s.smoothPose = true;
    DeviceSceneState state = built(s);
    const auto& traj = *state.poseTrajectory();
    // Find the frames around the half turn and check the switch exactly there.
    for (int i = 0; i < int(traj.frames().size()); ++i) {
        double t = i / 30.0;
        // Outside the window the plain device layer is shown, so these frames say nothing about
        // the flip.
        if (t < 0.5 || t > 2.5) continue;
        DeviceFramePlan plan = state.planFrame(t);
        double yaw = traj.sample(t).y;
        EXPECT_EQ(plan.screen, std::fabs(yaw) < 180 ? Source::outgoing : Source::incoming) << t;
    }
    EXPECT_EQ(state.planFrame(0.4).screen, Source::deviceLayer);

    // Exactly at the half turn: 179.9 keeps the outgoing picture, 180 shows the incoming one.
    for (auto [yaw, expected] : {std::pair{179.9, Source::outgoing}, {180.0, Source::incoming}}) {
        auto e = setup1080();
        e.transitions = {transition(0.05, 2, TransitionStyle::flip, 0.1)};
        e.scene.poseTrack = {{0, {0, 0, 0}}, {1, {0, yaw, 0}}};
        DeviceSceneState exact = built(e);
        // The turn is measured from the yaw at the window's start. Both assertions make sure it is
        // exactly 179.9 or 180, otherwise the edge would not be tested.
        ASSERT_EQ(exact.transitionWindows()[0].startYaw, 0);
        ASSERT_EQ(exact.poseTrajectory()->sample(1).y, yaw);
        EXPECT_EQ(exact.planFrame(1).screen, expected) << yaw;
    }
}

TEST(DeviceSceneStatePose, WindowBoundsAreInclusiveAndTheEarlierOfTwoWins) {
    auto s = setup1080();
    // Sorted, the push from 1 to 3 becomes window 0 and the fade from 2 to 4 window 1. At 2.5 both
    // apply and 0 wins; it still holds at 3, its inclusive end. A window of −1 means none.
    s.transitions = {transition(2, 4, TransitionStyle::fade, 0.1), transition(1, 3, TransitionStyle::push, 0.2)};
    DeviceSceneState state = built(s);
    struct Case {
        double t;
        int window;
    } cases[] = {{0.999, -1}, {1, 0}, {2.5, 0}, {3, 0}, {3.5, 1}, {4, 1}, {4.001, -1}};
    for (const Case& c : cases) {
        DeviceFramePlan plan = state.planFrame(c.t);
        EXPECT_EQ(plan.window, c.window) << c.t;
        EXPECT_EQ(plan.screen, c.window < 0 ? Source::deviceLayer : Source::blend) << c.t;
    }
    // A flip without a pose track keeps the outgoing picture while the drift stays small.
    auto f = setup1080();
    // Drift swings the yaw by 20 degrees at most, so the 180 that would switch the picture is
    // never reached.
    f.scene.driftDegrees = 20;
    f.transitions = {transition(0, 10, TransitionStyle::flip, 0.1)};
    DeviceSceneState flip = built(f);
    for (double t = 0; t <= 10; t += 0.25) EXPECT_EQ(flip.planFrame(t).screen, Source::outgoing) << t;
}

TEST(DeviceSceneStatePose, BlendsUseTheLiveLayerOnlyWhenAsked) {
    auto s = setup1080();
    auto input = transition(1, 2, TransitionStyle::fade, 0.1);
    // At the window's end progress is 1 and only the incoming picture remains. Its red must be the
    // live layer's 0.9; the stored pictures have 0.1 and 0.6.
    input.transition.liveIncoming = true;
    s.transitions = {input};
    DeviceSceneState state = built(s);
    Image live = solid(0.9);
    DeviceFramePlan plan = state.planFrame(2);
    ASSERT_EQ(plan.screen, Source::blend);
    EXPECT_DOUBLE_EQ(plan.progress, 1.0);
    ImageContext context(1);
    Raster r = context.render(state.screenImage(plan, live), PixelRegion{0, 0, 10, 20});
    EXPECT_NEAR(double(redOf(r.at(5, 10))), 0.9 * 255, 1.5);
    // Outside a window the live layer is handed back unchanged, not wrapped in a new recipe.
    plan.window = -1;
    EXPECT_TRUE(state.screenImage(plan, live).sharesRecipeWith(live));
}

TEST(DeviceSceneStatePose, ParkedPhonesTurnTowardsTheMiddle) {
    auto s = setup1080();
    s.parkPoseTurn = true;
    // Without smoothing the first frame carries the computed pose exactly.
    s.smoothPose = false;
    s.scene.tiltDegrees = {5, 0, 0};
    // Each call works on its own copy of the setup, so no offset or tilt leaks into the next
    // check.
    auto parkedAt = [&](double offsetX, Vector3 tilt) {
        auto c = s;
        c.scene.tiltDegrees = tilt;
        c.placement = DevicePlacementSpec({{0, {offsetX, 0}, 1}}, 0.5, 1);
        return built(c).planFrame(0).pose;
    };
    EXPECT_NEAR(parkedAt(-0.03, {5, 0, 0}).y, 0, 1e-9);    // weight 0
    EXPECT_NEAR(parkedAt(-0.14, {5, 0, 0}).y, 30, 1e-9);   // parked left: full turn
    EXPECT_NEAR(parkedAt(0.14, {5, 0, 0}).y, -30, 1e-9);   // parked right
    // A yaw of 50 is already past the 30 that parking would give, so its sign is flipped instead
    // of adding a turn. At −0.05, below, the phone is not parked far enough and keeps its 50.
    EXPECT_NEAR(parkedAt(-0.1, {5, 50, 0}).y, -50, 1e-9);  // turned far: mirrored
    EXPECT_NEAR(parkedAt(-0.05, {5, 50, 0}).y, 50, 1e-9);
    // Without the turn the offset changes nothing.
    s.parkPoseTurn = false;
    s.placement = DevicePlacementSpec({{0, {-0.14, 0}, 1}}, 0.5, 1);
    EXPECT_NEAR(built(s).planFrame(0).pose.y, 0, 1e-9);
}

TEST(DeviceSceneStatePose, DriftSwaysYawFullyAndPitchByHalf) {
    auto s = setup1080();
    s.scene.tiltDegrees = {8, -14, 3};
    s.scene.driftDegrees = 6;
    s.scene.driftPeriodSec = 8;
    DeviceSceneState state = built(s);
    // Yaw gains the full 6 degrees, −14 + 6 = −8, and pitch half of it, 8 + 3 = 11. Roll is left
    // alone.
    Vector3 p = state.computePosed(2);  // a quarter period: sine 1
    EXPECT_NEAR(p.x, 11, 1e-9);
    EXPECT_NEAR(p.y, -8, 1e-9);
    EXPECT_NEAR(p.z, 3, 1e-9);
    // A period that is not a positive finite number cannot be divided by, so it switches the drift
    // off.
    for (double period : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        s.scene.driftPeriodSec = period;
        EXPECT_NEAR(built(s).computePosed(2).y, -14, 1e-12) << period;
    }
}

// The back faces the camera when the cosine of the yaw is negative. Edge-on at 90 or 270 counts as
// hidden, and −120 shows it because its cosine is −0.5.
TEST(DeviceSceneStateFrame, RearCameraShowsOnlyWhenTheBackFacesTheCamera) {
    auto s = setup1080();
    for (auto [yaw, visible] : {std::pair{0.0, false}, {89.0, false}, {90.0, false}, {91.0, true}, {180.0, true},
                                {-120.0, true}, {270.0, false}}) {
        s.scene.tiltDegrees = {0, yaw, 0};
        EXPECT_EQ(built(s).planFrame(0).rearCameraVisible, visible) << yaw;
    }
}

TEST(DeviceSceneStateFrame, DepthMovesTheCameraAndOnlyAnApplyResetsIt) {
    auto s = setup1080();
    s.scene.cameraDistance = 3.2;
    s.depthTrack = {{0, 0.5}};
    DeviceSceneState state = built(s);
    EXPECT_DOUBLE_EQ(*state.planFrame(1).cameraZ, 3.2);  // 0.5 keeps the scene's distance
    state.applyScene(state.scene(), std::nullopt, std::nullopt, std::vector<DeviceScalarKeyframe>{{0, 1.0}});
    // Depth 1.0 halves the distance: 3.2 / 2 = 1.6.
    EXPECT_DOUBLE_EQ(*state.planFrame(1).cameraZ, 1.6);
    state.applyScene(state.scene(), std::nullopt, std::nullopt, std::nullopt);  // keeps the track
    // Applying puts the camera back at the scene's distance, and the next planned frame moves it
    // along the kept track again.
    EXPECT_DOUBLE_EQ(state.cameraZ(), 3.2);
    EXPECT_DOUBLE_EQ(*state.planFrame(1).cameraZ, 1.6);
    // An empty track differs from none given: it removes the track, so plans no longer carry a
    // camera distance.
    state.applyScene(state.scene(), std::nullopt, std::nullopt, std::vector<DeviceScalarKeyframe>{});
    EXPECT_FALSE(state.planFrame(1).cameraZ);
    EXPECT_DOUBLE_EQ(state.cameraZ(), 3.2);
}

TEST(DeviceSceneStateFrame, PlacementMovesTheRigAndStaysWithoutATrajectory) {
    auto s = setup1080();
    s.placement = DevicePlacementSpec({{0, {0.1, -0.05}, 0.8}}, 0.5, 1);
    DeviceSceneState state = built(s);
    // Planning a frame also writes its placement to the rig, which is read back below.
    DeviceFramePlan plan = state.planFrame(0);
    ASSERT_TRUE(plan.placement);
    EXPECT_NEAR(state.rigPlacement().offset.x, 0.1, 1e-12);
    EXPECT_NEAR(state.rigPlacement().scale, 0.8, 1e-12);
    // An empty placement, unlike an absent one, drops the trajectory. The rig then stays where the
    // last frame left it instead of jumping to the centre.
    state.applyScene(state.scene(), DevicePlacementSpec{}, std::nullopt, std::nullopt);
    EXPECT_FALSE(state.placementTrajectory());
    EXPECT_FALSE(state.planFrame(1).placement);
    EXPECT_NEAR(state.rigPlacement().offset.x, 0.1, 1e-12);
}

TEST(DeviceSceneStateFrame, MotionBlurFollowsTheTurnAndThePlacement) {
    auto s = setup1080();
    s.motionBlurGain = 0.5;
    s.scene.poseTrack = {{0, {0, 0, 0}}, {1, {0, 90, 0}}};
    DeviceSceneState state = built(s);
    // Blur compares this frame with the one 1/30 s earlier. Its radius stays within 32, and small
    // motion gives no blur.
    auto blur = state.planFrame(0.5).motionBlur;
    ASSERT_TRUE(blur);
    EXPECT_NEAR(blur->angle, 0, 1e-9);  // a yaw turn smears sideways
    EXPECT_GT(blur->radius, 0.75);
    EXPECT_LE(blur->radius, 32);
    EXPECT_FALSE(state.planFrame(0).motionBlur);  // previous time clamps to 0: no motion

    // A placement moving up and to the right smears along that diagonal.
    auto p = setup1080();
    p.motionBlurGain = 1;
    // Negative y is up, so this path rises to the right and its angle is a quarter of π.
    p.placement = DevicePlacementSpec({{0, {0, 0}, 1}, {1, {0.3, -0.3}, 1}}, 0.5, 1);
    auto diagonal = built(p).planFrame(0.5).motionBlur;
    ASSERT_TRUE(diagonal);
    EXPECT_NEAR(diagonal->angle, M_PI / 4, 0.05);

    // fps 0 looks a whole second back; 30 fps sees too little motion to blur.
    auto z = setup1080();
    z.motionBlurGain = 1;
    z.scene.tiltDegrees = {0, 0, 0};
    z.scene.driftDegrees = 10;
    // At time 2 the sine is 0, but one second earlier it was 1, so yaw swings back by 10 degrees
    // and pitch by 5. That is enough to reach the largest radius; over 1/30 s the yaw changes by
    // only about half a degree.
    z.scene.driftPeriodSec = 4;
    z.fps = 0;
    auto second = built(z).planFrame(2).motionBlur;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->radius, 32);
    EXPECT_NEAR(second->angle, -3 * M_PI / 4, 0.01);
    z.fps = 30;
    EXPECT_FALSE(built(z).planFrame(2).motionBlur);
}

TEST(DeviceSceneStateFrame, LiveTiltRederivesThePoseOnly) {
    auto s = setup1080();
    // The flip and the base tilt give a pose trajectory without a pose track being set here.
    s.scene.flips = {{1, 0.5}};
    s.scene.setBaseTilt({0, 0, 0});
    DeviceSceneState state = built(s);
    ASSERT_TRUE(state.poseTrajectory());
    // A live tilt changes the stored scene and recomputes the trajectory at once, so its first
    // sample already has the new yaw of 10.
    state.liveUpdateTilt({4, 10, 0});
    EXPECT_EQ(state.scene().tiltDegrees, (Vector3{4, 10, 0}));
    EXPECT_NEAR(state.poseTrajectory()->sample(0).y, 10, 1e-9);
}

}  // namespace
}  // namespace klipo
