/*
 * Covers the 3D device scene's defaults, floors and JSON form, its conversion to DeviceScene, and
 * the sampling of depth keys over time. Decoding and the clamped factory must apply the same
 * limits, so both are fed out-of-range numbers. The conversion is checked field by field, with
 * values it does not take from the source compared to the disabled scene. The sampler tests use
 * hand-computed points, so a change to the slope rule shows up as a different number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/composition/DeviceScene3D.hpp"
#include "core/support/JSONValue.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

using Keys = std::vector<DeviceScalarKeyframe>;

TEST(DeviceScene3D, EmptyObjectTakesTheDefaultsAndWritesAllThirteenKeys) {
    auto scene = decode<DeviceScene3D>("{}");
    EXPECT_EQ(scene, DeviceScene3D());
    EXPECT_EQ(scene.finish, DeviceFinish::silver);
    EXPECT_EQ(scene.tiltDegrees, (Vector3{8, -14, 0}));
    EXPECT_EQ(scene.poseResponseSec, 0.5);
    EXPECT_EQ(scene.poseDamping, 0.7);
    EXPECT_EQ(scene.driftDegrees, 6);
    EXPECT_EQ(scene.driftPeriodSec, 7);
    EXPECT_EQ(scene.cameraDistance, 3.2);
    EXPECT_EQ(scene.fovDegrees, 22);
    EXPECT_EQ(scene.lightIntensity, 1);
    EXPECT_EQ(scene.keyLightDegrees, (Vector3{-35, 30, 0}));
    EXPECT_EQ(scene.motionBlur, 0.35);
    EXPECT_TRUE(scene.poseTrack.empty());
    EXPECT_TRUE(scene.depthTrack.empty());
    // Reading the text back as a generic JSON object counts the top-level keys without relying on
    // the scene's own decoder. Empty tracks are written too, so the count does not depend on the
    // content.
    auto written = std::get<JSONValue::Object>(decode<JSONValue>(encodedJSON(scene)).value);
    EXPECT_EQ(written.size(), 13u);
    EXPECT_TRUE(written.contains("depthTrack"));
}

TEST(DeviceScene3D, DecodesWithItsThreeRules) {
    // An unknown finish falls back to silver, the two durations rise to 0.001 and motion blur to
    // 0. Pose damping is outside these rules and keeps its -1.
    auto scene = decode<DeviceScene3D>(
        R"({"finish":"gold","poseResponseSec":0,"driftPeriodSec":-2,"motionBlur":-1,"poseDamping":-1})");
    EXPECT_EQ(scene.finish, DeviceFinish::silver);
    EXPECT_EQ(scene.poseResponseSec, 0.001);
    EXPECT_EQ(scene.driftPeriodSec, 0.001);
    EXPECT_EQ(scene.motionBlur, 0);
    EXPECT_EQ(scene.poseDamping, -1);

    // clamped must give the same floors as decoding, so a scene built in code cannot carry a zero
    // or negative duration out of it.
    DeviceScene3D built = DeviceScene3D::clamped({.finish = DeviceFinish::deepBlue,
                                                  .tiltDegrees = {},
                                                  .poseTrack = {},
                                                  .poseResponseSec = 0,
                                                  .poseDamping = 0,
                                                  .driftDegrees = 0,
                                                  .driftPeriodSec = -1,
                                                  .cameraDistance = 0,
                                                  .fovDegrees = 0,
                                                  .lightIntensity = 0,
                                                  .keyLightDegrees = {},
                                                  .motionBlur = -0.5,
                                                  .depthTrack = {}});
    EXPECT_EQ(built.poseResponseSec, 0.001);
    EXPECT_EQ(built.driftPeriodSec, 0.001);
    EXPECT_EQ(built.motionBlur, 0);
    // NaN motion blur has to become 0. A floor whose comparison lets NaN through would fail here.
    EXPECT_EQ(DeviceScene3D::clamped({.finish = DeviceFinish::silver,
                                      .tiltDegrees = {},
                                      .poseTrack = {},
                                      .poseResponseSec = 1,
                                      .poseDamping = 0,
                                      .driftDegrees = 0,
                                      .driftPeriodSec = 1,
                                      .cameraDistance = 0,
                                      .fovDegrees = 0,
                                      .lightIntensity = 0,
                                      .keyLightDegrees = {},
                                      .motionBlur = std::nan(""),
                                      .depthTrack = {}})
                  .motionBlur,
              0);

    // Track entries are stricter than the scene: a depth key needs both its time and its value,
    // and a pose key needs its time. A missing one fails the whole decode instead of taking a
    // default.
    for (const char* bad : {R"({"depthTrack":[{"tSec":1}]})", R"({"depthTrack":[{"value":1}]})",
                            R"({"poseTrack":[{"tiltDegrees":{"x":0,"y":0,"z":0}}]})", R"({"motionBlur":"a"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decode<DeviceScene3D>(bad), DecodingError);
    }
}

TEST(DeviceScene3D, FixtureRoundTripsAndConvertsToTheOlderScene) {
    auto scene = decodeFromFile<DeviceScene3D>(std::string(KLIPO_FIXTURES_DIR) + "/device/scene3d.json");
    EXPECT_EQ(scene.finish, DeviceFinish::cosmicOrange);
    EXPECT_EQ(scene.depthTrack, (Keys{{0, 0.2}, {1.2, 0.5}}));
    EXPECT_EQ(decode<DeviceScene3D>(encodedJSON(scene)), scene);

    // The conversion switches the scene on, although the disabled scene provides the values for
    // the parts not taken from the source.
    DeviceScene converted = scene.asDeviceScene();
    EXPECT_TRUE(converted.enabled);
    EXPECT_EQ(converted.finish, scene.finish);
    EXPECT_EQ(converted.tiltDegrees, scene.tiltDegrees);
    EXPECT_EQ(converted.poseTrack, scene.poseTrack);
    EXPECT_EQ(converted.poseResponseSec, 0.6);
    EXPECT_EQ(converted.poseDamping, 0.8);
    EXPECT_EQ(converted.driftDegrees, 4);
    EXPECT_EQ(converted.driftPeriodSec, 9);
    EXPECT_EQ(converted.cameraDistance, 3);
    EXPECT_EQ(converted.fovDegrees, 20);
    EXPECT_EQ(converted.lightIntensity, 1.4);
    EXPECT_EQ(converted.keyLightDegrees, (Vector3{-40, 25, 5}));

    DeviceScene expectedRest = DeviceScene::disabled();
    EXPECT_EQ(converted.floorReflectivity, expectedRest.floorReflectivity);
    EXPECT_EQ(converted.floorRoughness, 0.25);
    EXPECT_FALSE(converted.backdrop);
    EXPECT_TRUE(converted.flips.empty());
    EXPECT_TRUE(converted.placementTrack.empty());
    EXPECT_EQ(converted.placementResponseSec, 0.9);
    EXPECT_EQ(converted.placementDamping, 0.85);
}

TEST(DeviceDepthTrajectory, SamplesTheHermiteCurveThroughTheKeys) {
    struct Case {
        Keys keys;
        double t;
        double expected;
    };
    const Keys rise = {{0, 0}, {1, 1}, {2, 0.5}};
    // With two keys both slopes are 0, which leaves a smoothstep: a quarter of the way in, 3 ·
    // 0.0625 - 2 · 0.015625 = 0.15625.
    const Keys two = {{0, 0}, {2, 1}};
    // A key next to a flat segment gets slope 0. The neighbour rule alone would give slopes 0.5
    // and -0.5 around the plateau and overshoot to 1.125 at t 1.5, where the expected value is
    // exactly 1.
    const Keys plateau = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    // Times before the first key or after the last hold the end value, and a single key gives its
    // value at any time.
    const Case cases[] = {
        {rise, -1, 0},       {rise, 0, 0},       {rise, 0.5, 0.46875}, {rise, 1, 1},
        {rise, 1.5, 0.78125}, {rise, 2, 0.5},    {rise, 3, 0.5},       {two, 0.5, 0.15625},
        {two, 1, 0.5},       {plateau, 0.5, 0.5}, {plateau, 1.5, 1},   {plateau, 2.5, 0.5},
        {{{4, 0.7}}, -100, 0.7}, {{{4, 0.7}}, 100, 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys at " << c.t);
        auto v = DeviceDepthTrajectory::sample(c.keys, c.t);
        ASSERT_TRUE(v);
        EXPECT_DOUBLE_EQ(*v, c.expected);
    }
    // Without keys there is no depth to report, so the result is empty and callers have to check
    // it before use.
    EXPECT_FALSE(DeviceDepthTrajectory::sample({}, 1));
}

TEST(DeviceDepthTrajectory, NonNumbersAndCoincidentKeysGiveDefinedValues) {
    // Two keys share time 1, so the segment between them has zero length and must not be used as a
    // divisor. A NaN time takes the first key's value, and the infinities take the end values.
    const Keys keys = {{0, 0.2}, {1, 0.8}, {1, 0.4}, {2, 0.6}};
    EXPECT_EQ(DeviceDepthTrajectory::sample(keys, std::nan("")), 0.2);
    EXPECT_EQ(DeviceDepthTrajectory::sample(keys, std::numeric_limits<double>::infinity()), 0.6);
    EXPECT_EQ(DeviceDepthTrajectory::sample(keys, -std::numeric_limits<double>::infinity()), 0.2);
    auto atJoin = DeviceDepthTrajectory::sample(keys, 1);
    ASSERT_TRUE(atJoin);
    EXPECT_EQ(*atJoin, 0.4);  // the segment after the last key at that time
    // Keys with NaN times cannot be ordered by comparison. The sampler still has to return a
    // number, here the last key's 0.4, and not NaN.
    const Keys broken = {{0, 0.2}, {std::nan(""), 0.8}, {std::nan(""), 0.4}};
    auto v = DeviceDepthTrajectory::sample(broken, 0.5);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 0.4);
}

}  // namespace
}  // namespace klipo
