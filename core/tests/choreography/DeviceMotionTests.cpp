/*
 * Checks how a device motion is delayed and how it is written to and read from JSON. One sample
 * with a key in every kind of track feeds all the tests, so a track that the delay or the codec
 * skipped would show up as a wrong time or an unequal copy.
 */
#include "core/choreography/DeviceMotion.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/support/JSONValue.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

DeviceMotion sample() {
    DeviceMotion m;
    m.scene3D.poseTrack = {{0, Vector3{1, 2, 3}}, {1, Vector3{4, 5, 6}}};
    m.scene3D.depthTrack = {{0, 0.5}, {1, 0.7}};
    m.placement.track = {DevicePlacementKeyframe(0.5, NormalizedVec2{0.1, 0.2}, 0.62)};
    m.enter = KineticPhase::identity();
    m.tracks = {{AnimProperty::opacity, {{0.25, 1, TimingCurve::linear(), {}, {}}}}};
    m.sceneDurationSec = 2;
    return m;
}

TEST(DeviceMotionTests, DelayShiftsEveryKindOfKeyAndDropsTheEnterPhase) {
    const DeviceMotion m = sample();
    // A delay of half a millisecond, zero, a negative one and NaN all give back an equal motion,
    // with its enter phase kept.
    EXPECT_EQ(m.delayed(0.0005), m);
    EXPECT_EQ(m.delayed(0), m);
    EXPECT_EQ(m.delayed(-1), m);
    EXPECT_EQ(m.delayed(std::nan("")), m);

    const DeviceMotion late = m.delayed(0.5);
    EXPECT_EQ(late.scene3D.poseTrack[1].tSec, 1.5);
    EXPECT_EQ(late.scene3D.depthTrack[0].tSec, 0.5);
    EXPECT_EQ(late.placement.track[0].tSec, 1.0);
    EXPECT_EQ(late.tracks[0].keyframes[0].t, 0.75);
    EXPECT_EQ(late.tracks[0].keyframes[0].value, 1);
    EXPECT_FALSE(late.enter);
    EXPECT_EQ(late.sceneDurationSec, 2.5);
    EXPECT_EQ(late.placement.responseSec, m.placement.responseSec);
    EXPECT_EQ(late.scene3D.motionBlur, m.scene3D.motionBlur);
}

TEST(DeviceMotionTests, WritesOnlyWhatDiffersFromReading) {
    DeviceMotion bare;
    bare.sceneDurationSec = 1.5;
    // Going through a generic JSONValue shows which keys were really written; decoding straight to
    // DeviceMotion would hide an omitted key behind its default.
    const JSONValue json = decode<JSONValue>(encodedJSON(bare));
    const auto* object = std::get_if<JSONValue::Object>(&json.value);
    ASSERT_TRUE(object);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *object) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"placement", "scene3D", "sceneDurationSec"}));
    EXPECT_EQ(decode<DeviceMotion>(encodedJSON(bare)), bare);

    DeviceMotion full = sample();
    // The bare motion above left uses3D out, so false is the value that has to be written.
    full.uses3D = false;
    const std::string text = encodedJSON(full);
    EXPECT_NE(text.find("\"uses3D\": false"), std::string::npos);
    EXPECT_EQ(decode<DeviceMotion>(text), full);
}

TEST(DeviceMotionTests, RequiredKeysFailWhenMissing) {
    const std::string valid = encodedJSON(sample());
    for (std::string_view key : {"scene3D", "placement", "sceneDurationSec"}) {
        JSONValue json = decode<JSONValue>(valid);
        // The valid text is decoded afresh on each pass, so exactly one key is missing at a time.
        std::get<JSONValue::Object>(json.value).erase(std::string(key));
        EXPECT_THROW(decode<DeviceMotion>(encodedJSON(json)), std::exception) << key;
    }
}

}  // namespace
}  // namespace klipo
