/*
 * Covers the device scene's defaults, floors and JSON form, and the two methods that compute with
 * it: pose, which adds drift to the rest tilt, and setBaseTilt, which rebuilds the pose track from
 * the flips. The disabled scene doubles as the set of defaults, so the tests compare against it or
 * derive expected angles from it. Fixture files supply a fuller scene for the round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/composition/DeviceScene.hpp"
#include "core/support/JSONValue.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

std::string fixture(const char* name) { return std::string(KLIPO_FIXTURES_DIR) + "/device/" + name; }

// Counts top-level keys only. std::get throws if the text holds something other than an object,
// which fails the calling test.
std::size_t keyCount(const std::string& json) {
    return std::get<JSONValue::Object>(decode<JSONValue>(json).value).size();
}

TEST(DeviceScene, EmptyObjectIsTheDisabledSceneAndWritesEverythingButTheBackdrop) {
    const auto& disabled = DeviceScene::disabled();
    EXPECT_EQ(decode<DeviceScene>("{}"), disabled);
    EXPECT_FALSE(disabled.enabled);
    EXPECT_EQ(disabled.finish, DeviceFinish::silver);
    EXPECT_EQ(disabled.tiltDegrees, (Vector3{8, -14, 0}));
    EXPECT_EQ(disabled.keyLightDegrees, (Vector3{-35, 30, 0}));
    EXPECT_EQ(disabled.placementResponseSec, 0.9);

    auto enabled = decode<DeviceScene>(R"({"enabled": true})");
    EXPECT_TRUE(enabled.enabled);
    // Switching the flag back must give the disabled scene again, which shows that enabling
    // changes no other field.
    enabled.enabled = false;
    EXPECT_EQ(enabled, disabled);

    std::string json = encodedJSON(disabled);
    EXPECT_EQ(keyCount(json), 18u);
    EXPECT_EQ(json.find("backdrop"), std::string::npos);
    EXPECT_NE(json.find("\"flips\": []"), std::string::npos);
}

TEST(DeviceScene, DecodesWithFloorsAndALenientFinish) {
    // All three durations are raised to 0.001, while neither damping is limited: -1 and 5 pass
    // through.
    auto scene = decode<DeviceScene>(
        R"({"finish":"Silver","driftPeriodSec":0,"poseResponseSec":-1,"placementResponseSec":0,
            "poseDamping":-1,"placementDamping":5})");
    EXPECT_EQ(scene.finish, DeviceFinish::silver);
    EXPECT_EQ(scene.driftPeriodSec, 0.001);
    EXPECT_EQ(scene.poseResponseSec, 0.001);
    EXPECT_EQ(scene.placementResponseSec, 0.001);
    EXPECT_EQ(scene.poseDamping, -1);
    EXPECT_EQ(scene.placementDamping, 5);
    EXPECT_EQ(decode<DeviceScene>(R"({"finish":"deepBlue"})").finish, DeviceFinish::deepBlue);

    // An unknown finish name falls back, but a finish of the wrong JSON type fails. A vector needs
    // all of x, y and z.
    for (const char* bad : {R"({"finish": 3})", R"({"flips":[{"atSec":1}]})", R"({"poseTrack":[{"tSec":1}]})",
                            R"({"placementTrack":[{"scale":"big"}]})", R"({"tiltDegrees":{"x":1,"y":2}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decode<DeviceScene>(bad), DecodingError);
    }

    // The constructor applies the same floors as decoding. The 0.0005 is positive but still too
    // small, so testing for zero or less would not be enough.
    DeviceScene built(true, DeviceFinish::silver, {}, 0, 0, 0, 0, 0, 0, 0, {}, std::nullopt, {}, -2, 0, {}, {},
                      0.0005, 0);
    EXPECT_EQ(built.driftPeriodSec, 0.001);
    EXPECT_EQ(built.poseResponseSec, 0.001);
    EXPECT_EQ(built.placementResponseSec, 0.001);
}

TEST(DeviceScene, FixtureRoundTrips) {
    auto scene = decodeFromFile<DeviceScene>(fixture("scene.json"));
    EXPECT_EQ(scene.finish, DeviceFinish::deepBlue);
    ASSERT_TRUE(scene.backdrop);
    ASSERT_EQ(scene.placementTrack.size(), 2u);
    EXPECT_EQ(scene.placementTrack[1].atMark, MarkRef("Pay"));
    EXPECT_EQ(scene.flips, (std::vector<CardFlip>{{1.5, 0.4}}));
    EXPECT_EQ(decode<DeviceScene>(encodedJSON(scene)), scene);
}

TEST(DeviceScene, DriftSwaysYawFullyAndPitchByHalf) {
    const auto& scene = DeviceScene::disabled();
    EXPECT_EQ(scene.pose(0), (Vector3{8, -14, 0}));
    // Drift follows a sine with a 7 s period, so 1.75 s is its peak. Yaw moves by the full 6
    // degrees, -14 + 6 = -8, and pitch by half, 8 + 3 = 11. At 5.25 s both swing the other way.
    auto quarter = scene.pose(1.75);
    EXPECT_DOUBLE_EQ(quarter.x, 11);
    EXPECT_DOUBLE_EQ(quarter.y, -8);
    EXPECT_EQ(quarter.z, 0);
    auto threeQuarters = scene.pose(5.25);
    EXPECT_DOUBLE_EQ(threeQuarters.x, 5);
    EXPECT_DOUBLE_EQ(threeQuarters.y, -20);
}

TEST(DeviceScene, SettingTheRestTiltRebuildsThePoseTrackFromFlips) {
    DeviceScene scene;
    // The flips are given out of order and must be sorted by time first, since each adds a full
    // turn to the yaw so far: 10, then 370 at 1 s, then 730 at 3 s. The hand-made key at 9 s is
    // discarded.
    scene.flips = {{3, 0.5}, {1, 0.5}};
    scene.poseTrack = {{9, {1, 1, 1}}};
    scene.setBaseTilt({0, 10, 0});
    EXPECT_EQ(scene.tiltDegrees, (Vector3{0, 10, 0}));
    EXPECT_EQ(scene.poseTrack, (std::vector<DevicePoseKeyframe>{{0, {0, 10, 0}}, {1, {0, 370, 0}}, {3, {0, 730, 0}}}));

    // A flip at 0.01 s gets its key at 0.05 s, which keeps it apart from the rest key at 0.
    scene.flips = {{0.01, 0.5}};
    scene.setBaseTilt({0, 0, 0});
    EXPECT_EQ(scene.poseTrack.back().tSec, 0.05);

    // Without flips there is nothing to rebuild from, so the tilt changes and the existing pose
    // track stays.
    DeviceScene noFlips;
    noFlips.poseTrack = {{9, {1, 1, 1}}};
    noFlips.setBaseTilt({2, 3, 4});
    EXPECT_EQ(noFlips.tiltDegrees, (Vector3{2, 3, 4}));
    EXPECT_EQ(noFlips.poseTrack, (std::vector<DevicePoseKeyframe>{{9, {1, 1, 1}}}));
}

}  // namespace
}  // namespace klipo
