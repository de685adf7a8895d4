/*
 * Checks how a single-device motion preset is turned into concrete tracks and how the common
 * parameters change it. The tests compare an adjusted motion with the plain expansion of the same
 * preset, so most expected values are differences and not absolute positions. They cover the
 * sideways anchor, the turn towards the centre and the start delay. A last test runs every preset
 * with extreme parameters, and checks that results repeat exactly and survive JSON.
 */
#include "core/choreography/DeviceMotionExpander.hpp"

#include <gtest/gtest.h>

#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

using Dir = DeviceMotionDirection;

// Exposes only anchor, inward turn and delay. The other values stay neutral, so that params(0, 30)
// can be compared with a plain expansion below.
DeviceMotionParams params(double anchorX, double faceInwardDeg, double startAtSec = 0) {
    return DeviceMotionParams(std::nullopt, 1.0, Dir::forward, anchorX, faceInwardDeg, startAtSec);
}

DeviceMotion expand(const DeviceMotionPreset& preset, const DeviceMotionParams& p) {
    return DeviceMotionExpander::expand(preset, p);
}

TEST(DeviceMotionExpanderTests, AnchorShiftsPlacementAndTurnsA3DDeviceTowardsTheCentre) {
    // beautyTurn expanded without parameters is the baseline from which the shifts are measured.
    const DeviceMotion plain = expand(DeviceMotionPreset::beautyTurn, {});
    for (double a : {0.3, -0.3}) {
        const DeviceMotion m = expand(DeviceMotionPreset::beautyTurn, params(a, 20));
        ASSERT_EQ(m.placement.track.size(), plain.placement.track.size());
        for (std::size_t i = 0; i < m.placement.track.size(); ++i)
            EXPECT_DOUBLE_EQ(m.placement.track[i].offset.x, plain.placement.track[i].offset.x + a);
        for (std::size_t i = 0; i < m.scene3D.poseTrack.size(); ++i)
            EXPECT_DOUBLE_EQ(m.scene3D.poseTrack[i].tiltDegrees.y,
                             plain.scene3D.poseTrack[i].tiltDegrees.y + (a > 0 ? -20 : 20));
        // The inward turn goes into each pose key and leaves the scene's own tilt alone; adding it
        // to both could count it twice.
        EXPECT_EQ(m.scene3D.tiltDegrees, plain.scene3D.tiltDegrees);
    }
    // At anchor 0 the device is already central, so there is no side to turn towards and the 30°
    // are ignored.
    EXPECT_EQ(expand(DeviceMotionPreset::beautyTurn, params(0, 30)), plain);
}

TEST(DeviceMotionExpanderTests, AnchorOnA2DCatalogMotionUsesItsXTrack) {
    // drop-bounce: 2D with a placement track, so the yaw is not applied.
    const DeviceMotion drop = expand(DeviceMotionPreset::dropBounce, params(0.4, 30));
    EXPECT_DOUBLE_EQ(drop.placement.track[0].offset.x, 0.4);
    EXPECT_EQ(drop.scene3D.poseTrack[0].tiltDegrees.y, 0);
    EXPECT_EQ(drop.scene3D.tiltDegrees.y, 0);

    // rise-up has neither placement keys nor an x track: one x key is added,
    // and delayed with the rest.
    const DeviceMotion rise = expand(DeviceMotionPreset::riseUp, params(0.25, 0, 1.5));
    // The third track is the added one, placed after the preset's own two. Its key stands at 1.5
    // and not at 0, so it must be added before the delay is applied.
    ASSERT_EQ(rise.tracks.size(), 3u);
    EXPECT_EQ(rise.tracks[2].property, AnimProperty::x);
    ASSERT_EQ(rise.tracks[2].keyframes.size(), 1u);
    EXPECT_EQ(rise.tracks[2].keyframes[0].t, 1.5);
    EXPECT_EQ(rise.tracks[2].keyframes[0].value, 0.25);
    EXPECT_TRUE(rise.tracks[2].keyframes[0].ease.isLinear());

    // slide-left has an x track: its values grow and no second one appears.
    const DeviceMotion slide = expand(DeviceMotionPreset::slideLeft, params(-0.5, 0));
    // The loop counts x tracks because a second one would compete with the first. The anchor is
    // added to the existing value: −220 / 172 − 0.5, about −1.779.
    int xTracks = 0;
    for (const auto& t : slide.tracks)
        if (t.property == AnimProperty::x) {
            ++xTracks;
            EXPECT_DOUBLE_EQ(t.keyframes[0].value, -220.0 / 172 - 0.5);
        }
    EXPECT_EQ(xTracks, 1);
}

TEST(DeviceMotionExpanderTests, StartDelayShiftsEverythingAndDropsTheEnterPhase) {
    const DeviceMotion reveal = expand(DeviceMotionPreset::reveal, {});
    // Half a millisecond counts as no delay: the motion is unchanged and its enter phase remains.
    EXPECT_EQ(expand(DeviceMotionPreset::reveal, params(0, 0, 0.0005)), reveal);
    const DeviceMotion late = expand(DeviceMotionPreset::reveal, params(0, 0, 2));
    // With a real delay the enter phase is dropped, while the scene grows by the same 2 s as the
    // keys move.
    EXPECT_FALSE(late.enter);
    EXPECT_EQ(late.sceneDurationSec, reveal.sceneDurationSec + 2);
    EXPECT_EQ(late.scene3D.poseTrack[1].tSec, reveal.scene3D.poseTrack[1].tSec + 2);
    EXPECT_EQ(late.scene3D.depthTrack[0].tSec, 2);
    EXPECT_EQ(late.placement.track[0].tSec, 2);
}

TEST(DeviceMotionExpanderTests, RiseYaw360NoBlurDiffersOnlyInMotionBlur) {
    const DeviceMotionParams p(1.1, 1.3, Dir::reversed, 0, 0, 0);
    // Not const, because its blur is set to 0 below so that one comparison covers all the other
    // fields.
    DeviceMotion plain = expand(DeviceMotionPreset::riseYaw360, p);
    const DeviceMotion noBlur = expand(DeviceMotionPreset::riseYaw360NoBlur, p);
    EXPECT_EQ(noBlur.scene3D.motionBlur, 0);
    EXPECT_GT(plain.scene3D.motionBlur, 0);
    plain.scene3D.motionBlur = 0;
    EXPECT_EQ(noBlur, plain);
}

TEST(DeviceMotionExpanderTests, EveryPresetExpandsDeterministicallyAndRoundTrips) {
    // The second and third sets anchor the device on opposite sides, and the second adds a long
    // delay of 20 s.
    const DeviceMotionParams variants[] = {
        {},
        DeviceMotionParams(0.6, 0.3, Dir::reversed, -0.75, 45, 20),
        DeviceMotionParams(8.0, 1.6, Dir::forward, 0.75, 10, 0.25),
    };
    for (const auto& preset : DeviceMotionPreset::allCases()) {
        for (const auto& p : variants) {
            SCOPED_TRACE(preset.rawValue());
            const DeviceMotion m = expand(preset, p);
            // Expanding twice shows that the result depends only on preset and parameters.
            EXPECT_EQ(m, expand(preset, p));
            EXPECT_GT(m.sceneDurationSec, 0);
            const std::string written = encodedJSON(m);
            EXPECT_EQ(decode<DeviceMotion>(written), m);
            // Comparing the text catches what == on doubles cannot, such as 0 and −0, which are
            // equal but written differently.
            EXPECT_EQ(encodedJSON(decode<DeviceMotion>(written)), written);
        }
    }
}

}  // namespace
}  // namespace klipo
