/*
 * Covers the JSON form of two settings types, the motion model and the side caption settings. Both
 * fill absent or null values with defaults but throw on a value of the wrong type, and both must
 * read back what they write.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/camera/MotionModel.hpp"
#include "core/camera/SideCaptionSettings.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(MotionModel, DecodesKindsWithSpringDefaults) {
    // A partial spring object keeps the standard responses 0.45 and 0.62 around its own damping,
    // and the easing kind ignores a spring that is present.
    struct Case {
        const char* json;
        MotionModel expected;
    } cases[] = {
        {R"({"kind": "spring"})", MotionModel::spring(MotionSpring::standard())},
        {R"({"kind": "spring", "spring": null})", MotionModel::spring(MotionSpring::standard())},
        {R"({"kind": "spring", "spring": {"damping": 0.8}})", MotionModel::spring({0.45, 0.62, 0.8})},
        {R"({"kind": "keyframeEasing", "spring": {"damping": 0.3}})", MotionModel::keyframeEasing()},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<MotionModel>(c.json), c.expected) << c.json;

    // An unknown or missing kind has no fallback, unlike a missing spring.
    for (const char* bad : {R"({"kind": "linear"})", "{}", R"({"kind": "spring", "spring": {"damping": "1"}})"})
        EXPECT_THROW(decode<MotionModel>(bad), DecodingError) << bad;
}

TEST(MotionModel, WritesSpringOnlyForTheSpringCase) {
    // Comparing the whole text proves that no spring key is written, not even as null.
    EXPECT_EQ(encodedJSON(MotionModel::keyframeEasing()), "{\n  \"kind\": \"keyframeEasing\"\n}");
    MotionModel spring = MotionModel::spring({0.3, 0.7, 0.9});
    EXPECT_EQ(decode<MotionModel>(encodedJSON(spring)), spring);
    EXPECT_NE(MotionModel::spring(MotionSpring::standard()), MotionModel::keyframeEasing());
    EXPECT_EQ(MotionModel{}, MotionModel::spring(MotionSpring::standard()));
}

TEST(SideCaptionSettings, DefaultsAndGapFloor) {
    EXPECT_EQ(decode<SideCaptionSettings>("{}"), SideCaptionSettings(true, 4.0, true));
    EXPECT_EQ(decode<SideCaptionSettings>(R"({"gapSec": -2, "enabled": false})").gapSec, 0);
    EXPECT_EQ(decode<SideCaptionSettings>(R"({"gapSec": null})").gapSec, 4.0);
    EXPECT_EQ(SideCaptionSettings(true, -1, false).gapSec, 0);
    // The floor has to turn a failed comparison into 0: std::max(0.0, NaN) gives 0, but
    // std::max(NaN, 0.0) gives NaN.
    EXPECT_EQ(SideCaptionSettings(true, std::numeric_limits<double>::quiet_NaN(), false).gapSec, 0);
    // A number does not stand in for a boolean.
    EXPECT_THROW(decode<SideCaptionSettings>(R"({"enabled": 1})"), DecodingError);

    SideCaptionSettings s(false, 2.5, false);
    std::string json = encodedJSON(s);
    // false has to be written out, because a missing key would read back as true.
    EXPECT_NE(json.find("\"enabled\": false"), std::string::npos);
    EXPECT_EQ(decode<SideCaptionSettings>(json), s);
}

}  // namespace
}  // namespace klipo
