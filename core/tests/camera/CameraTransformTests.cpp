/*
 * Checks the two halves of placing the camera: looking up scale and centre on a keyframe track at
 * a given time, and turning such a pair into a scale and translation that draw the source into a
 * content rectangle. The lookup holds the end keyframes outside the track and eases between
 * neighbours inside it. The transform keeps the rectangle covered, even where that moves the focal
 * point off its middle.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/camera/CameraTransform.hpp"

namespace klipo {
namespace {

using CameraTransform::Sample;

TEST(CameraTransform, SamplesBetweenKeyframesWithTheLaterEasing) {
    EXPECT_EQ(CameraTransform::sample({}, 3), (Sample{1, {0, 0}}));

    std::vector<CameraKeyframe> track = {{0, 1, {100, 200}, Easing::easeIn}, {2, 2, {300, 600}, Easing::linear}};
    // Halfway along, the second keyframe's linear easing gives 1 + 0.5 · (2 − 1) = 1.5; the first
    // keyframe's easeIn plays no part in this segment.
    EXPECT_EQ(CameraTransform::sample(track, 1), (Sample{1.5, {200, 400}}));
    EXPECT_EQ(CameraTransform::sample(track, -1), (Sample{1, {100, 200}}));
    EXPECT_EQ(CameraTransform::sample(track, 2), (Sample{2, {300, 600}}));
    EXPECT_EQ(CameraTransform::sample(track, 9), (Sample{2, {300, 600}}));

    // The third keyframe's ease-in shapes the segment from 2 s to 4 s.
    track.push_back({4, 3, {300, 600}, Easing::easeIn});
    Sample eased = CameraTransform::sample(track, 3);
    EXPECT_DOUBLE_EQ(eased.scale, 2 + apply(Easing::easeIn, 0.5));
    EXPECT_LT(eased.scale, 2.5);
}

TEST(CameraTransform, KeyframesAtOneTimeNeverDivideByZero) {
    std::vector<CameraKeyframe> track = {
        {0, 1, {0, 0}, Easing::linear}, {1, 2, {10, 10}, Easing::linear}, {1, 3, {20, 20}, Easing::linear},
        {2, 4, {30, 30}, Easing::linear}};
    // At the shared time the keyframe listed first wins. Just after it the later one starts the
    // next segment, so 1.5 s lies halfway between 3 and 4.
    EXPECT_EQ(CameraTransform::sample(track, 1).scale, 2);
    EXPECT_DOUBLE_EQ(CameraTransform::sample(track, 1.5).scale, 3.5);

    std::vector<CameraKeyframe> pair = {{1, 2, {10, 10}, Easing::linear}, {1, 3, {20, 20}, Easing::linear}};
    EXPECT_EQ(CameraTransform::sample(pair, 1).scale, 2);
    EXPECT_EQ(CameraTransform::sample(pair, 1.01).scale, 3);
    // NaN cannot be ordered against the keyframe times and falls back to the first keyframe.
    EXPECT_EQ(CameraTransform::sample(pair, std::numeric_limits<double>::quiet_NaN()).scale, 2);
}

TEST(CameraTransform, FrameTransformCoversTheContentRectangle) {
    // Camera scale below 1 is raised to 1: cover = max(0.5, 0.25) = 0.5.
    CameraFrameTransform t = CameraTransform::frameTransform(1000, 2000, {0, 0, 500, 500}, 0.5, {500, 1000});
    // The focal point should land in the middle of the rectangle, at (250, 250): x is 250 − 500 ·
    // 0.5 = 0 and y is 250 − 1000 · 0.5 = -250.
    EXPECT_EQ(t, (CameraFrameTransform{0.5, 0, -250}));
    EXPECT_EQ(t.apply({500, 1000}), (PixelPoint{250, 250}));

    // A focal point in the corner is pulled back so no empty area shows.
    CameraFrameTransform corner = CameraTransform::frameTransform(1000, 2000, {100, 50, 500, 500}, 2, {0, 0});
    // Cover 0.5 times camera scale 2 is 1. Centring (0, 0) would need a translation of (350, 300)
    // and leave a gap at the left and top, so it is held to the rectangle's origin.
    EXPECT_EQ(corner, (CameraFrameTransform{1, 100, 50}));
    CameraFrameTransform farCorner =
        CameraTransform::frameTransform(1000, 2000, {100, 50, 500, 500}, 2, {1000, 2000});
    EXPECT_EQ(farCorner.scale, 1);
    // The opposite limit puts the source's right edge on the rectangle's right edge: -400 instead
    // of the -650 that centring would ask for.
    EXPECT_EQ(farCorner.translateX, 100 + 500 - 1000);
    EXPECT_EQ(farCorner.translateY, 50 + 500 - 2000);
}

}  // namespace
}  // namespace klipo
