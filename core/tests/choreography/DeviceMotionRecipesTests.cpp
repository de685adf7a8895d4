/*
 * Checks the hand-built motions that DeviceMotionRecipes::build returns for an id, an optional
 * duration, a direction and an intensity. The tests build through one helper and then read the
 * result: pose and depth tracks in scene3D, the placement track, the optional enter part and the
 * total scene length. Each input is varied against the natural motion, so that stretching,
 * mirroring and intensity can be judged separately. The last two tests go through the thirteen
 * recipe ids in full, first for structure and then for their fixed springs, lens and lighting.
 */
#include "core/choreography/DeviceMotionRecipes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace klipo {
namespace {

using Dir = DeviceMotionDirection;

// Builds a recipe with neutral defaults. An unknown id records a failure and yields an empty
// motion, so the calling test carries on; ASSERT_TRUE could not be used here because it needs a
// function returning void. Tests that index into a track rely on the id being valid.
DeviceMotion recipe(std::string_view id, std::optional<double> duration = std::nullopt, Dir dir = Dir::forward,
                    double intensity = 1.0) {
    auto motion = DeviceMotionRecipes::build(id, duration, dir, intensity);
    EXPECT_TRUE(motion) << id;
    return motion.value_or(DeviceMotion{});
}

std::vector<double> poseTimes(const DeviceMotion& m) {
    std::vector<double> out;
    for (const auto& k : m.scene3D.poseTrack) out.push_back(k.tSec);
    return out;
}

TEST(DeviceMotionRecipesTests, RevealAtItsNaturalLength) {
    const DeviceMotion m = recipe("reveal");
    EXPECT_EQ(poseTimes(m), (std::vector<double>{0, 1.0, 1.5, 2.1, 2.4}));
    std::vector<double> yaws, depths;
    for (const auto& k : m.scene3D.poseTrack) yaws.push_back(k.tiltDegrees.y);
    for (const auto& k : m.scene3D.depthTrack) depths.push_back(k.value);
    // Yaw rests between 1.0 and 1.5 s at 230 and again from 2.1 s at 360: a hold is written as two
    // keys with the same value. The values are compared exactly, so the recipe has to store them
    // without arithmetic drift.
    EXPECT_EQ(yaws, (std::vector<double>{105, 230, 230, 360, 360}));
    EXPECT_EQ(depths, (std::vector<double>{0.5, 0.5, 0.8, 0.8}));
    ASSERT_FALSE(m.placement.track.empty());
    EXPECT_EQ(m.placement.track.back().offset, (NormalizedVec2{0, 0.22}));
    ASSERT_TRUE(m.enter);
    EXPECT_EQ(m.enter->durationSec, 1.0);
    EXPECT_EQ(m.enter->offset, (NormalizedVec2{0, 0.95}));
    EXPECT_EQ(m.sceneDurationSec, 2.4);
    EXPECT_EQ(m.scene3D.motionBlur, 0.18);
}

TEST(DeviceMotionRecipesTests, DurationStretchesEveryKeyToWholeMilliseconds) {
    const DeviceMotion reveal = recipe("reveal", 1.2);
    // Gathers the times of the three tracks, since each of them has to be stretched by the same
    // factor, here 1.2 / 2.4 = 0.5. The key at 0.85 is not among the halved pose times, so it
    // comes from the depth or placement track.
    std::vector<double> all;
    for (const auto& k : reveal.scene3D.poseTrack) all.push_back(k.tSec);
    for (const auto& k : reveal.scene3D.depthTrack) all.push_back(k.tSec);
    for (const auto& k : reveal.placement.track) all.push_back(k.tSec);
    std::sort(all.begin(), all.end());
    // std::unique drops only neighbouring equals, hence the sort before it. Times shared by two
    // tracks merge only if rounding gave both the same double.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all, (std::vector<double>{0, 0.5, 0.75, 0.85, 1.05, 1.2}));
    ASSERT_TRUE(reveal.enter);
    // The enter part is stretched along with the tracks, from 1.0 to 0.5 s; otherwise it would
    // outlast the first pose segment.
    EXPECT_EQ(reveal.enter->durationSec, 0.5);

    // k = 1/2.9: 0.88 s becomes 0.30344… and rounds to 0.303.
    const DeviceMotion hero = recipe("heroRise", 1.0);
    EXPECT_EQ(hero.scene3D.poseTrack[2].tSec, 0.303);
    EXPECT_EQ(hero.scene3D.poseTrack.back().tSec, 1.0);
    EXPECT_EQ(hero.sceneDurationSec, 1.0);
}

TEST(DeviceMotionRecipesTests, ReversedMirrorsYawRollAndSidewaysOffsetsOnly) {
    const DeviceMotion fwd = recipe("beautyTurn");
    const DeviceMotion rev = recipe("beautyTurn", std::nullopt, Dir::reversed);
    // Tilt is ordered pitch, yaw, roll. Mirroring flips the sign of the last two and of the
    // sideways offset, while pitch, vertical offset, scale and depth stay as in the forward
    // motion.
    EXPECT_EQ(rev.scene3D.poseTrack[0].tiltDegrees, (Vector3{7, -168, 3}));
    EXPECT_EQ(rev.placement.track[0].offset, (NormalizedVec2{-0.07, 0.01}));
    ASSERT_EQ(fwd.placement.track.size(), rev.placement.track.size());
    for (std::size_t i = 0; i < fwd.placement.track.size(); ++i) {
        EXPECT_EQ(rev.placement.track[i].offset.y, fwd.placement.track[i].offset.y);
        EXPECT_EQ(rev.placement.track[i].scale, fwd.placement.track[i].scale);
    }
    for (std::size_t i = 0; i < fwd.scene3D.poseTrack.size(); ++i)
        EXPECT_EQ(rev.scene3D.poseTrack[i].tiltDegrees.x, fwd.scene3D.poseTrack[i].tiltDegrees.x);
    EXPECT_EQ(rev.scene3D.depthTrack, fwd.scene3D.depthTrack);

    // macroOrbit mirrors its key light as well.
    EXPECT_EQ(recipe("macroOrbit", std::nullopt, Dir::reversed).scene3D.keyLightDegrees, (Vector3{-28, -42, 0}));
    EXPECT_EQ(recipe("macroOrbit").scene3D.lightIntensity, 1.25);
}

TEST(DeviceMotionRecipesTests, IntensityScalesWithinEachRecipesCaps) {
    // The lowest and highest intensity give equal motions, so spinIn ignores intensity altogether;
    // only direction changes its starting yaw of -337.
    EXPECT_EQ(recipe("spinIn", std::nullopt, Dir::forward, 0.3), recipe("spinIn", std::nullopt, Dir::forward, 1.6));
    EXPECT_EQ(recipe("spinIn").scene3D.poseTrack[0].tiltDegrees.y, -337);
    EXPECT_EQ(recipe("spinIn", std::nullopt, Dir::reversed).scene3D.poseTrack[0].tiltDegrees.y, 337);

    // Blur follows 0.75 + 0.35 × intensity: 0.3 gives 0.855 and 1.6 gives 1.31. The tolerance
    // absorbs floating-point error in that sum.
    EXPECT_NEAR(recipe("whipSwap", std::nullopt, Dir::forward, 0.3).scene3D.motionBlur, 0.855, 1e-12);
    const DeviceMotion whip = recipe("whipSwap", std::nullopt, Dir::forward, 1.6);
    EXPECT_NEAR(whip.scene3D.motionBlur, 1.31, 1e-12);
    EXPECT_NEAR(whip.scene3D.depthTrack[1].value, 0.916, 1e-12);

    // Intensities 1.5 and 1.6 end at the same pitch, which shows that the tilt has reached its cap
    // of -64 by 1.5.
    struct Case {
        double intensity, pitch;
    } tilts[] = {{0.3, -40}, {1.5, -64}, {1.6, -64}};
    for (const Case& c : tilts)
        EXPECT_NEAR(recipe("tiltShowcase", std::nullopt, Dir::forward, c.intensity).scene3D.poseTrack[1].tiltDegrees.x,
                    c.pitch, 1e-12)
            << c.intensity;

    // Both expected end scales fit 2.5 + 0.85 × intensity: 0.3 gives 2.755 and 1.6 gives 3.86,
    // with no cap reached in between.
    EXPECT_NEAR(recipe("portalDive", std::nullopt, Dir::forward, 0.3).placement.track.back().scale, 2.755, 1e-12);
    EXPECT_NEAR(recipe("portalDive", std::nullopt, Dir::forward, 1.6).placement.track.back().scale, 3.86, 1e-12);
}

TEST(DeviceMotionRecipesTests, CloseUpScanNamesItsMovesAndSwapsThemWhenReversed) {
    // Works out to 0.25. The scan offsets are compared with EXPECT_DOUBLE_EQ because they are the
    // result of arithmetic and may differ in the last bits.
    const double d = (1.15 + 0.35) / 1.5 * 0.25;
    const DeviceMotion fwd = recipe("closeUpScan");
    // This recipe moves through placement alone, so it has no pose or depth keys and its base tilt
    // is zero instead of the 8, -14, 0 that the other recipes share.
    EXPECT_TRUE(fwd.scene3D.poseTrack.empty());
    EXPECT_TRUE(fwd.scene3D.depthTrack.empty());
    EXPECT_EQ(fwd.scene3D.tiltDegrees, (Vector3{0, 0, 0}));
    ASSERT_EQ(fwd.placement.track.size(), 6u);
    EXPECT_EQ(fwd.placement.track[0].move, "scan-top");
    EXPECT_EQ(fwd.placement.track[4].move, std::nullopt);
    EXPECT_EQ(fwd.placement.track[4].scale, 0.62);

    // Reversing changes the name together with the offset: the first key becomes "scan-bottom" at
    // -d and the third "scan-top" at +d. A flipped offset under an unchanged name would mislabel
    // the move.
    const DeviceMotion rev = recipe("closeUpScan", std::nullopt, Dir::reversed);
    EXPECT_EQ(rev.placement.track[0].move, "scan-bottom");
    EXPECT_DOUBLE_EQ(rev.placement.track[0].offset.y, -d);
    EXPECT_EQ(rev.placement.track[2].move, "scan-top");
    EXPECT_DOUBLE_EQ(rev.placement.track[2].offset.y, d);
    EXPECT_EQ(rev.sceneDurationSec, 4.6);
}

TEST(DeviceMotionRecipesTests, EveryRecipeIsCompleteAndEndsOnItsLastKey) {
    for (std::string_view id : {"reveal", "heroRise", "dollyHero", "spinIn", "beautyTurn", "whipSwap", "portalDive",
                                "macroOrbit", "edgeReveal", "closeUpScan", "gimbalArc", "tiltShowcase",
                                "stepBackPresent"}) {
        // Tries the natural length, 0.6 s, which is the shortest that DeviceMotionParams lets
        // through, and a long 8 s. With the direction reversed and intensity at its 1.6 limit,
        // this is where rounding or scaling would most easily break a track.
        for (std::optional<double> duration : {std::optional<double>{}, std::optional<double>{0.6},
                                               std::optional<double>{8.0}}) {
            SCOPED_TRACE(std::string(id));
            const DeviceMotion m = recipe(id, duration, Dir::reversed, 1.6);
            EXPECT_TRUE(m.uses3D);
            EXPECT_TRUE(m.tracks.empty());
            double last = 0;
            // Equal neighbouring times are accepted, because rounding to whole milliseconds can
            // bring two close keys together; going backwards is not.
            auto ascending = [&](double previous, double t) { EXPECT_LE(previous, t); };
            for (std::size_t i = 0; i < m.scene3D.poseTrack.size(); ++i) {
                if (i) ascending(m.scene3D.poseTrack[i - 1].tSec, m.scene3D.poseTrack[i].tSec);
                last = std::max(last, m.scene3D.poseTrack[i].tSec);
            }
            for (const auto& k : m.scene3D.depthTrack) last = std::max(last, k.tSec);
            for (const auto& k : m.placement.track) {
                last = std::max(last, k.tSec);
                EXPECT_GE(k.scale, 0.05);
            }
            // The length has to equal the latest rounded key time exactly, taken over the pose,
            // depth and placement tracks. Deriving it from the unrounded duration could miss that
            // key by a fraction of a millisecond.
            EXPECT_EQ(m.sceneDurationSec, last);
            if (duration) {
                // Rounding to the nearest millisecond moves the last key by at most half a
                // millisecond, which is the tolerance here.
                EXPECT_NEAR(m.sceneDurationSec, *duration, 0.0005);
            }
        }
    }
    // A valid preset id is not enough: "rise-up" is a catalog row without a recipe, so build
    // returns an empty optional.
    EXPECT_FALSE(DeviceMotionRecipes::build("rise-up", std::nullopt, Dir::forward, 1));
}

TEST(DeviceMotionRecipesTests, EachRecipeHasItsOwnSpringsLensAndBlur) {
    struct Case {
        std::string_view id;
        double naturalSec, poseResponseSec, poseDamping, fovDegrees, motionBlur, placementResponseSec,
            placementDamping;
    } cases[] = {
        {"reveal", 2.4, 0.5, 0.7, 24, 0.18, 0.9, 0.85},
        {"heroRise", 2.9, 0.5, 0.7, 24, 0.1, 0.9, 0.85},
        {"dollyHero", 2.5, 0.5, 0.7, 34, 0.1, 0.9, 0.85},
        {"spinIn", 1.5, 0.5, 0.7, 24, 0.1, 0.9, 0.85},
        {"beautyTurn", 2.6, 0.48, 0.86, 20, 0.22, 0.5, 0.88},
        {"whipSwap", 1.15, 0.24, 0.82, 22, 1.1, 0.25, 0.9},  // 0.75 + 0.35 at intensity 1
        {"portalDive", 2.2, 0.42, 0.92, 20, 0.3, 0.55, 0.96},
        {"macroOrbit", 3.4, 0.62, 0.9, 22, 0.12, 0.7, 0.9},
        {"edgeReveal", 1.8, 0.42, 0.9, 22, 0.28, 0.46, 0.9},
        {"closeUpScan", 4.6, 0.5, 0.7, 24, 0.1, 0.9, 0.85},
        {"gimbalArc", 2.8, 0.58, 0.92, 24, 0.2, 0.66, 0.92},
        {"tiltShowcase", 2.6, 0.54, 0.9, 24, 0.18, 0.58, 0.92},
        {"stepBackPresent", 2.2, 0.58, 0.94, 24, 0.14, 0.64, 0.96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const DeviceMotion m = recipe(c.id);
        const DeviceScene3D& scene = m.scene3D;
        EXPECT_EQ(m.sceneDurationSec, c.naturalSec);
        EXPECT_EQ(scene.poseResponseSec, c.poseResponseSec);
        EXPECT_EQ(scene.poseDamping, c.poseDamping);
        EXPECT_EQ(scene.fovDegrees, c.fovDegrees);
        // Blur alone is compared with a tolerance, since 0.75 + 0.35 need not be the same double
        // as the literal 1.1. The other values are expected to be stored constants.
        EXPECT_DOUBLE_EQ(scene.motionBlur, c.motionBlur);
        EXPECT_EQ(m.placement.responseSec, c.placementResponseSec);
        EXPECT_EQ(m.placement.damping, c.placementDamping);
        EXPECT_EQ(scene.finish, DeviceFinish::silver);
        EXPECT_EQ(scene.driftDegrees, 0);
        EXPECT_EQ(scene.driftPeriodSec, 7.0);
        EXPECT_EQ(scene.cameraDistance, 3.2);
        // The two recipes left out of these shared defaults have their own values, checked in the
        // tests above: closeUpScan has zero tilt, and macroOrbit has its own key light and a light
        // intensity of 1.25.
        if (c.id != "closeUpScan") {
            EXPECT_EQ(scene.tiltDegrees, (Vector3{8, -14, 0}));
        }
        if (c.id != "macroOrbit") {
            EXPECT_EQ(scene.lightIntensity, 1.0);
            EXPECT_EQ(scene.keyLightDegrees, (Vector3{-35, 30, 0}));
        }
        EXPECT_EQ(m.enter.has_value(), c.id == "reveal");
    }
}

}  // namespace
}  // namespace klipo
