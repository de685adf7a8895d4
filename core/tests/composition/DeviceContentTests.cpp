/*
 * Pins the JSON contract of device content and its screen source: which malformed fields quietly
 * fall back, which raise DecodingError, and which keys are left out on writing. The tests decode
 * short literals and compare whole values, or encode values and look for exact text, so both
 * directions of the coding are held to the same rules. Values that carry optional parts are also
 * sent through encode and decode and must come back equal.
 */
#include "core/composition/DeviceContent.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(DeviceContentTests, EmptyObjectReadsDefaultsAndWritesThreeKeys) {
    auto device = decode<DeviceContent>("{}");
    EXPECT_EQ(device, DeviceContent{});
    EXPECT_EQ(device.mockup, DeviceMockup::iPhone16Pro());
    EXPECT_EQ(device.basePaddingPx, 82);
    JsonNode node = JsonWriter::encode(device);
    JsonReader r(node);
    // The full key list is compared, so a new key that is written unconditionally, or an optional
    // one that leaks out when empty, fails here.
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"basePaddingPx", "mockup", "screen"}));
    EXPECT_EQ(encodedJSON(device.screen), "{\n  \"kind\": \"still\",\n  \"path\": \"\"\n}");
}

// The kind is matched exactly. A missing kind, a capitalised one and a number all read as a still,
// and the trim fields beside them are then ignored.
TEST(DeviceContentTests, ScreenIsAVideoOnlyForExactlyVideo) {
    struct Case {
        const char* json;
        ScreenSource expected;
    } cases[] = {
        {R"({"path": "a.mov", "trimStartSec": 2})", ScreenSource::still("a.mov")},
        {R"({"kind": "Video", "path": "a.mov"})", ScreenSource::still("a.mov")},
        {R"({"kind": 7, "path": "a.mov"})", ScreenSource::still("a.mov")},
        {R"({"kind": "video", "path": "a.mov", "trimStartSec": 1.5, "trimStartMark": "Open"})",
         ScreenSource::video(VideoClip{"a.mov", 1.5, std::nullopt, MarkRef{"Open", std::nullopt, 0}})},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<ScreenSource>(c.json), c.expected) << c.json;
    // Once the kind is video the trim fields are read strictly: the string "1" is not converted to
    // a number.
    EXPECT_THROW(decode<ScreenSource>(R"({"kind": "video", "trimStartSec": "1"})"), DecodingError);
    EXPECT_THROW(decode<ScreenSource>(R"("a.png")"), DecodingError);

    // A trim start of 0 is the default and is omitted, while 1.5 is written.
    EXPECT_EQ(encodedJSON(ScreenSource::video(VideoClip{"a.mov", 0, std::nullopt, std::nullopt})),
              "{\n  \"kind\": \"video\",\n  \"path\": \"a.mov\"\n}");
    EXPECT_NE(encodedJSON(ScreenSource::video(VideoClip{"a.mov", 1.5, std::nullopt, std::nullopt}))
                  .find("\"trimStartSec\": 1.5"),
              std::string::npos);

    // Both cases can hold the same path, so equality has to compare the kind as well.
    auto still = ScreenSource::still("same.mov");
    auto video = ScreenSource::video(VideoClip{"same.mov", 0, std::nullopt, std::nullopt});
    EXPECT_EQ(still.assetPath(), video.assetPath());
    EXPECT_NE(still, video);
}

TEST(DeviceContentTests, UnreadablePresetReferencesAreDroppedButOtherErrorsFail) {
    // A bare string in place of an object and the wrongly cased "FanDeck" each leave only their
    // own reference empty; the padding of 40 beside them still arrives.
    auto device = decode<DeviceContent>(
        R"({"motionPreset": "reveal", "choreographyPreset": {"preset": "FanDeck"}, "basePaddingPx": 40})");
    EXPECT_FALSE(device.motionPreset);
    EXPECT_FALSE(device.choreographyPreset);
    EXPECT_EQ(device.basePaddingPx, 40);
    EXPECT_FALSE(decode<DeviceContent>(R"({"motionPreset": {"preset": "nope"}})").motionPreset);
    EXPECT_THROW(decode<DeviceContent>(R"({"placement": "left"})"), DecodingError);
    EXPECT_THROW(decode<DeviceContent>(R"({"screenOpacity": {}})"), DecodingError);

    auto refs = decode<DeviceContent>(
        R"({"motionPreset": {"preset": "rise-up"}, "choreographyPreset": {"preset": "fanDeck"}})");
    ASSERT_TRUE(refs.motionPreset);
    EXPECT_EQ(refs.motionPreset->preset, DeviceMotionPreset::riseUp);
    ASSERT_TRUE(refs.choreographyPreset);
    EXPECT_EQ(decode<DeviceContent>(encodedJSON(refs)), refs);
}

TEST(DeviceContentTests, ScreenOpacityIsWrittenOnlyWhenKeyed) {
    DeviceContent device;
    EXPECT_EQ(encodedJSON(device).find("screenOpacity"), std::string::npos);
    device.screenOpacity.push_back(CompositionKeyframe{0, 1, TimingCurve::linear(), std::nullopt, std::nullopt});
    EXPECT_NE(encodedJSON(device).find("screenOpacity"), std::string::npos);
    EXPECT_EQ(decode<DeviceContent>(encodedJSON(device)), device);
}

}  // namespace
}  // namespace klipo
