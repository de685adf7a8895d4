/*
 * Checks how a catalog row of keyframes becomes a complete DeviceMotion under given params.
 * Expansion turns fractional frame times into seconds, scales movement by intensity, flips the
 * sideways parts when reversed, and divides offsets and blur by 172. Turning and depth go to the
 * scene3D tracks, while translation goes either to the placement track or to x and y property
 * tracks, depending on the row. Expected values are mostly written as the row's raw number over
 * 172, so that a failure can be traced back to the row.
 */
#include <gtest/gtest.h>

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionReferenceCatalog.hpp"

namespace klipo {
namespace {

using Dir = DeviceMotionDirection;

// The id must be an exact preset id, because the optional is dereferenced without a check. Default
// params mean natural length, forward and intensity 1.
DeviceMotion expandRow(std::string_view id, DeviceMotionParams params = {}) {
    return DeviceMotionReferenceCatalog::expand(*DeviceMotionPreset::fromRawValue(id), params);
}

// Returns null when the row does not animate the property. The pointer refers into the motion
// passed in, so callers keep that motion in a named local; a temporary would be gone before the
// track is read.
const PropertyTrack* findTrack(const DeviceMotion& m, AnimProperty p) {
    for (const auto& t : m.tracks)
        if (t.property == p) return &t;
    return nullptr;
}

std::vector<double> times(const PropertyTrack& t) {
    std::vector<double> out;
    for (const auto& k : t.keyframes) out.push_back(k.t);
    return out;
}

std::vector<double> values(const PropertyTrack& t) {
    std::vector<double> out;
    for (const auto& k : t.keyframes) out.push_back(k.value);
    return out;
}

TEST(DeviceMotionReferenceExpansionTests, DropBounceBecomesAPlacementTrackAtWholeMilliseconds) {
    const DeviceMotion m = expandRow("drop-bounce");
    // The row lasts 1.3 s, so these times are fractions of it at whole milliseconds: 0.55 × 1.3 =
    // 0.715 and 0.72 × 1.3 = 0.936. Placement and pose keys have to share them.
    const double t[] = {0, 0.715, 0.936, 1.118, 1.222, 1.3};
    const double y[] = {-190, 0, -16, 0, -5, 0};
    ASSERT_EQ(m.placement.track.size(), 6u);
    ASSERT_EQ(m.scene3D.poseTrack.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.placement.track[i].tSec, t[i]);
        EXPECT_EQ(m.placement.track[i].offset, (NormalizedVec2{0, y[i] / 172}));
        EXPECT_EQ(m.placement.track[i].scale, 0.62);
        EXPECT_EQ(m.scene3D.poseTrack[i].tSec, t[i]);
        EXPECT_EQ(m.scene3D.poseTrack[i].tiltDegrees, (Vector3{0, 0, 0}));
        // Without movement towards or away from the camera the depth stays at its middle value,
        // 0.5.
        EXPECT_EQ(m.scene3D.depthTrack[i].value, 0.5);
    }
    EXPECT_EQ(m.scene3D.motionBlur, 0.22);
    EXPECT_EQ(m.scene3D.tiltDegrees, (Vector3{0, 0, 0}));
    EXPECT_EQ(m.placement.responseSec, 0.22);
    // Translation must appear in one place only. This row uses the placement track, so no property
    // track may repeat it.
    EXPECT_TRUE(m.tracks.empty());
    EXPECT_FALSE(m.uses3D);
    EXPECT_FALSE(m.enter);
    EXPECT_EQ(m.sceneDurationSec, 1.3);
}

TEST(DeviceMotionReferenceExpansionTests, TimestampedRowsWriteTranslationAsPropertyTracks) {
    const DeviceMotion rise = expandRow("rise-up");
    EXPECT_TRUE(rise.placement.track.empty());
    ASSERT_EQ(rise.tracks.size(), 2u);
    EXPECT_EQ(rise.tracks[0].property, AnimProperty::scale);
    // The base scale of 0.62 is a single linear key here, because with an empty placement track
    // there is no placement key to carry it.
    ASSERT_EQ(rise.tracks[0].keyframes.size(), 1u);
    EXPECT_EQ(rise.tracks[0].keyframes[0].value, 0.62);
    EXPECT_TRUE(rise.tracks[0].keyframes[0].ease.isLinear());
    EXPECT_EQ(rise.tracks[1].property, AnimProperty::y);
    EXPECT_EQ(times(rise.tracks[1]), (std::vector<double>{0, 1}));
    EXPECT_EQ(values(rise.tracks[1]), (std::vector<double>{180.0 / 172, 0}));
    EXPECT_EQ(rise.tracks[1].keyframes[0].ease, TimingCurve::bezier(0.3, 0.7, 0.3, 1.0));
    EXPECT_EQ(rise.sceneDurationSec, 1);

    DeviceMotionParams reversed;
    reversed.direction = Dir::reversed;
    const DeviceMotion slideMotion = expandRow("slide-left", reversed);
    const PropertyTrack* slide = findTrack(slideMotion, AnimProperty::x);
    ASSERT_TRUE(slide);
    // The sign is positive because the direction is reversed; going forward, the same row starts
    // at -220 / 172.
    EXPECT_EQ(slide->keyframes[0].value, 220.0 / 172);

    const DeviceMotion pushMotion = expandRow("push-swap");
    const PropertyTrack* push = findTrack(pushMotion, AnimProperty::x);
    ASSERT_TRUE(push);
    // Frames at 0.4 and 0.41 of 1.2 s become 0.48 and 0.492. In those 12 ms x jumps from -240 to
    // 240 units, so the content leaves on one side and comes back from the other; merging the two
    // keys would lose the jump.
    EXPECT_EQ(times(*push), (std::vector<double>{0, 0.48, 0.492, 1.2}));
    EXPECT_EQ(values(*push), (std::vector<double>{0, -240.0 / 172, 240.0 / 172, 0}));
}

TEST(DeviceMotionReferenceExpansionTests, RollGoesToThePoseOnlyIn3D) {
    const DeviceMotion shake = expandRow("shake-attn");
    const PropertyTrack* rotation = findTrack(shake, AnimProperty::rotationDeg);
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->keyframes[1].value, -3);
    // Roll is already in the rotationDeg track, so a roll in the pose as well would apply it
    // twice.
    for (const auto& k : shake.scene3D.poseTrack) EXPECT_EQ(k.tiltDegrees.z, 0);

    for (const auto& preset : DeviceMotionReferenceCatalog::referenceCases())
        if (preset.metadata().uses3D) {
            const DeviceMotion m = expandRow(preset.rawValue());
            EXPECT_FALSE(findTrack(m, AnimProperty::rotationDeg)) << preset.rawValue();
        }
}

TEST(DeviceMotionReferenceExpansionTests, DepthAndScaleStayInTheirRanges) {
    DeviceMotionParams strong(std::nullopt, 1.6, Dir::forward, 0, 0, 0);
    // Depth is 0.5 + z / 600, kept within 0 to 1. This row starts at z = 420, which would give 1.2
    // and is capped at 1; z = -200 in the next check gives about 0.167 and needs no clamp.
    EXPECT_EQ(expandRow("dive-from-cam").scene3D.depthTrack[0].value, 1);
    EXPECT_DOUBLE_EQ(expandRow("fall-back").scene3D.depthTrack[2].value, 0.5 - 200.0 / 600);
    EXPECT_EQ(expandRow("recede-away", strong).scene3D.depthTrack[1].value, 0);
    // (0.2 − 1) × 1.6 + 1 is below zero: floored.
    for (AnimProperty p : {AnimProperty::scaleX, AnimProperty::scaleY}) {
        const DeviceMotion pop = expandRow("pop-elastic", strong);
        const PropertyTrack* scale = findTrack(pop, p);
        ASSERT_TRUE(scale);
        // The unclamped result would be -0.28, which would flip the image; both axes stop at 0.05
        // instead.
        EXPECT_EQ(scale->keyframes[0].value, 0.05);
    }
}

TEST(DeviceMotionReferenceExpansionTests, DurationIntensityAndDirectionApplyAsDocumented) {
    DeviceMotionParams params(2.6, 0.5, Dir::reversed, 0, 0, 0);
    const DeviceMotion m = expandRow("fall-back", params);
    EXPECT_EQ(m.sceneDurationSec, 2.6);
    // The middle frame sits at 0.3 of the row, and 0.3 × 2.6 = 0.78.
    EXPECT_EQ(m.scene3D.poseTrack[1].tSec, 0.78);
    // The row's pitch of 68 is halved by the intensity of 0.5, and its y of 140 becomes 70 in the
    // same way.
    EXPECT_EQ(m.scene3D.poseTrack[2].tiltDegrees, (Vector3{34, 0, 0}));  // pitch is not mirrored
    EXPECT_EQ(m.placement.track[2].offset, (NormalizedVec2{0, 70.0 / 172}));
    const PropertyTrack* opacity = findTrack(m, AnimProperty::opacity);
    ASSERT_TRUE(opacity);
    EXPECT_EQ(values(*opacity), (std::vector<double>{1, 1, 0}));  // not scaled by the intensity

    const DeviceMotion skew = expandRow("skew-slide", params);
    const PropertyTrack* skewX = findTrack(skew, AnimProperty::skewXDeg);
    ASSERT_TRUE(skewX);
    EXPECT_EQ(skewX->keyframes[0].value, 8);  // −(−16) × 0.5

    const DeviceMotion coin = expandRow("coin-spin-blur");
    EXPECT_EQ(coin.scene3D.motionBlur, 0.7);
    EXPECT_EQ(coin.scene3D.poseTrack[3].tiltDegrees.y, 1080);
    const PropertyTrack* blur = findTrack(coin, AnimProperty::blur);
    ASSERT_TRUE(blur);
    // The row gives blur in the same units as offsets, so its 2 and 3 are divided by 172 too. This
    // track is separate from scene3D.motionBlur, which is 0.7 for this row.
    EXPECT_EQ(values(*blur), (std::vector<double>{0, 2.0 / 172, 3.0 / 172, 3.0 / 172}));
}

TEST(DeviceMotionReferenceExpansionTests, PropertyTracksComeInTheirFixedOrderOneKeyPerFrame) {
    struct Case {
        std::string_view id;
        std::vector<AnimProperty> properties;
    } cases[] = {
        {"blast-off", {AnimProperty::scaleX, AnimProperty::scaleY, AnimProperty::opacity, AnimProperty::blur}},
        {"shrink-corner",
         {AnimProperty::scale, AnimProperty::x, AnimProperty::y, AnimProperty::scaleX, AnimProperty::scaleY,
          AnimProperty::opacity}},
        {"skew-slide", {AnimProperty::scale, AnimProperty::x, AnimProperty::skewXDeg}},
        {"slide-right-lean", {AnimProperty::rotationDeg}},
        {"matrix-lean", {AnimProperty::skewYDeg}},
        {"flip-in-y", {AnimProperty::opacity}},
    };
    const TimingCurve catalogEase = TimingCurve::bezier(0.3, 0.7, 0.3, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const DeviceMotion m = expandRow(c.id, DeviceMotionParams(2.0, 1.0, Dir::forward, 0, 0, 0));
        std::vector<AnimProperty> properties;
        for (const auto& t : m.tracks) properties.push_back(t.property);
        // Compares order as well as content. Only animated properties get a track, and in these
        // cases the base scale comes first and appears just where x or y is a property track.
        EXPECT_EQ(properties, c.properties);

        std::vector<double> frameTimes;
        for (const auto& k : m.scene3D.poseTrack) frameTimes.push_back(k.tSec);
        for (const auto& t : m.tracks) {
            if (t.property == AnimProperty::scale) continue;  // the single base-scale key
            // A track has a key at each frame time of the row, even where its value does not
            // change, so the tracks stay aligned with the pose.
            EXPECT_EQ(times(t), frameTimes);
            for (const auto& k : t.keyframes) {
                EXPECT_EQ(k.ease, catalogEase);
                EXPECT_FALSE(k.atMark);
                EXPECT_FALSE(k.atBeat);
            }
        }
    }
}

}  // namespace
}  // namespace klipo
