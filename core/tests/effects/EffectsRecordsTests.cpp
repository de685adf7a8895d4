/*
 * Covers the small records an effects document is built from, and how forgiving each one is when
 * read. Output sizes and camera keyframes reject bad input, while backgrounds and cut dressings
 * fill in missing keys but still fail on wrong types. Several cases write the value and read it
 * back, so defaults and clamps have to be stable under a second pass. The reel format tests
 * separate loose parsing of typed text from the exact names used in JSON.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/effects/Background.hpp"
#include "core/effects/CutDressing.hpp"
#include "core/effects/EffectsOutput.hpp"
#include "core/effects/ReelFormat.hpp"
#include "core/camera/CameraKeyframe.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

using Aspect = OutputConfig::Aspect;

TEST(EffectsOutput, MissingAspectFollowsTheShape) {
    // Landscape is derived when the width exceeds the height, so the 1080 by 1080 square counts as
    // vertical. A given aspect wins over the shape: 1080 by 1920 marked landscape stays landscape,
    // while null is treated as missing.
    struct Case {
        const char* json;
        EffectsOutput expected;
    } cases[] = {
        {R"({"widthPx": 1080, "heightPx": 1080, "fps": 30})", {1080, 1080, 30, Aspect::vertical}},
        {R"({"widthPx": 1920, "heightPx": 1080, "fps": 60})", {1920, 1080, 60, Aspect::landscape}},
        {R"({"widthPx": 1080, "heightPx": 1920, "fps": 30, "aspect": "landscape"})",
         {1080, 1920, 30, Aspect::landscape}},
        {R"({"widthPx": 1080, "heightPx": 1920, "fps": 30, "aspect": null})", {1080, 1920, 30, Aspect::vertical}},
    };
    for (const Case& c : cases) {
        EffectsOutput read = decode<EffectsOutput>(c.json);
        EXPECT_EQ(read, c.expected) << c.json;
        EXPECT_EQ(decode<EffectsOutput>(encodedJSON(read)), read);
    }
    EXPECT_NE(encodedJSON(EffectsOutput{1, 2, 3, Aspect::vertical}).find("\"aspect\": \"vertical\""),
              std::string::npos);
}

TEST(EffectsOutput, RejectsMissingOrFractionalNumbersAndUnknownAspects) {
    // There is no coercion: 1080.5 is not rounded and the string "1080" is not parsed. Unlike a
    // missing aspect, an unknown one such as "square" is an error.
    for (const char* bad : {R"({"heightPx": 1920, "fps": 30})", R"({"widthPx": 1080, "heightPx": 1920})",
                            R"({"widthPx": 1080.5, "heightPx": 1920, "fps": 30})",
                            R"({"widthPx": 1080, "heightPx": 1920, "fps": 30, "aspect": "square"})",
                            R"({"widthPx": "1080", "heightPx": 1920, "fps": 30})"})
        EXPECT_THROW(decode<EffectsOutput>(bad), DecodingError) << bad;
}

TEST(Background, ReadsLenientlyWithTheOlderImageKey) {
    EXPECT_EQ(decode<Background>("{}"), Background::standard());
    const Background& standard = Background::standard();
    EXPECT_EQ(standard.fill, BackgroundFill::image({}));
    EXPECT_EQ(standard.padding, 120);
    EXPECT_EQ(standard.shadow, (Shadow{40, 0.45, 24, RGBAColor::black}));
    EXPECT_EQ(standard.device, DeviceMockup::iPhone16Pro());

    // The older top-level "image" key is read as an image fill, and the other fields keep their
    // standard values. Writing moves it under "fill", so a document changes form once and then
    // stays the same.
    Background legacy = decode<Background>(R"({"image": {"bundledID": "aurora"}})");
    EXPECT_EQ(legacy.fill, BackgroundFill::image({std::nullopt, "aurora"}));
    EXPECT_EQ(legacy.padding, 120);
    EXPECT_EQ(legacy.device, DeviceMockup::iPhone16Pro());
    std::string written = encodedJSON(legacy);
    EXPECT_NE(written.find("\"fill\""), std::string::npos);
    // The pattern includes the line break and two spaces, which match a top-level key but not one
    // nested deeper.
    EXPECT_EQ(written.find("\n  \"image\":"), std::string::npos);  // only inside the fill
    EXPECT_EQ(decode<Background>(written), legacy);

    // "fill" wins over the older key; padding has no lower clamp.
    Background both = decode<Background>(
        R"({"fill": {"kind": "solid", "color": {"r": 1, "g": 0, "b": 0, "a": 1}}, "image": {"bundledID": "x"}, "padding": 0})");
    EXPECT_EQ(both.fill, BackgroundFill::solid({1, 0, 0, 1}));
    EXPECT_EQ(both.padding, 0);

    // Leniency ends at present but malformed values: a numeric bundledID fails, and so does a
    // shadow that gives just its radius.
    EXPECT_THROW(decode<Background>(R"({"image": {"bundledID": 3}})"), DecodingError);
    EXPECT_THROW(decode<Background>(R"({"shadow": {"radius": 3}})"), DecodingError);
}

TEST(CameraKeyframe, IsStrict) {
    CameraKeyframe k = decode<CameraKeyframe>(R"({"tSec": 2, "scale": 1.22, "centerPx": {"x": 1, "y": 2}, "easing": "easeInOut"})");
    EXPECT_EQ(k, (CameraKeyframe{2, 1.22, {1, 2}, Easing::easeInOut}));
    EXPECT_EQ(decode<CameraKeyframe>(encodedJSON(k)), k);
    // These lack a scale, name an unknown easing and lack an easing, in that order. None of them
    // falls back to a default.
    for (const char* bad : {R"({"tSec": 2, "centerPx": {"x": 1, "y": 2}, "easing": "linear"})",
                            R"({"tSec": 2, "scale": 1, "centerPx": {"x": 1, "y": 2}, "easing": "spring"})",
                            R"({"tSec": 2, "scale": 1, "centerPx": {"x": 1, "y": 2}})"})
        EXPECT_THROW(decode<CameraKeyframe>(bad), DecodingError) << bad;
}

TEST(CutDressing, ReadsLenientlyAndClamps) {
    using Style = CutDressing::Style;
    // Intensity is clamped to 0 through 1 and the half width to 0.02 through 0.5, so 1.7 becomes
    // 1.0 and 0.001 becomes 0.02. Style names are case-sensitive, and an unmatched one such as
    // "LightLeak" reads as flash instead of failing.
    struct Case {
        const char* json;
        Style style;
        double intensity, halfWidth;
    } cases[] = {
        {R"({"style": "sparkle", "intensity": 1.7, "halfWidthSec": 0.9})", Style::flash, 1.0, 0.5},
        {R"({"intensity": -0.3, "halfWidthSec": 0.001})", Style::flash, 0, 0.02},
        {"{}", Style::flash, 0.55, 0.11},
        {R"({"style": "lightLeak"})", Style::lightLeak, 0.55, 0.11},
        {R"({"style": "LightLeak"})", Style::flash, 0.55, 0.11},
    };
    for (const Case& c : cases) {
        CutDressing d = decode<CutDressing>(c.json);
        EXPECT_EQ(d.style, c.style) << c.json;
        EXPECT_EQ(d.intensity, c.intensity) << c.json;
        EXPECT_EQ(d.halfWidthSec, c.halfWidth) << c.json;
        EXPECT_EQ(decode<CutDressing>(encodedJSON(d)), d);
    }
    EXPECT_THROW(decode<CutDressing>(R"({"style": 1})"), DecodingError);
    EXPECT_THROW(decode<CutDressing>(R"({"intensity": "high"})"), DecodingError);

    // The constructor applies the same clamps as reading, so code-built values obey the same
    // ranges.
    CutDressing built(Style::lightLeak, 2, 0);
    EXPECT_EQ(built.intensity, 1);
    EXPECT_EQ(built.halfWidthSec, 0.02);
}

TEST(CutDressing, OpacityFallsLinearlyToTheHalfWidth) {
    CutDressing d;
    EXPECT_DOUBLE_EQ(d.alpha(0, 0), 0.55);
    // Halfway to the half width of 0.11 leaves half the intensity: 0.55 * (1 - 0.055 / 0.11) =
    // 0.275. The sign of the distance does not matter.
    EXPECT_DOUBLE_EQ(d.alpha(0.055, 0), 0.275);
    EXPECT_DOUBLE_EQ(d.alpha(-0.055, 0), 0.275);
    EXPECT_EQ(d.alpha(0.11, 0), 0);  // at the half width itself
    EXPECT_EQ(d.alpha(0.2, 0), 0);
    // Comparisons with NaN are false, so a plain range check could let it through; the result must
    // still be exactly 0.
    EXPECT_EQ(d.alpha(std::nan(""), 0), 0);
}

TEST(ReelFormat, ParsesUserTextLoosely) {
    // Case is ignored and hyphens are dropped wherever they stand, so "ver-tical" and
    // "--vertical-" both match. Spaces and underscores are kept, which is why " vertical" and
    // "device_native" find nothing.
    struct Case {
        const char* text;
        std::optional<ReelFormat> expected;
    } cases[] = {
        {"deviceNative", ReelFormat::deviceNative}, {"DEVICENATIVE", ReelFormat::deviceNative},
        {"device-native", ReelFormat::deviceNative}, {"devicenative", ReelFormat::deviceNative},
        {"ver-tical", ReelFormat::vertical},         {"Horizontal", ReelFormat::horizontal},
        {"--vertical-", ReelFormat::vertical},       {" vertical", std::nullopt},
        {"vertical ", std::nullopt},                 {"device_native", std::nullopt},
        {"device native", std::nullopt},             {"portrait", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseReelFormat(c.text), c.expected) << c.text;

    // Unlike parseReelFormat, this lookup needs the exact name, and JSON decoding is just as
    // strict. Loosely typed text has to go through the parser first.
    EXPECT_EQ(reelFormat("vertical"), ReelFormat::vertical);
    EXPECT_EQ(reelFormat("Vertical"), std::nullopt);
    EXPECT_EQ(reelFormat("device-native"), std::nullopt);
    EXPECT_EQ(decode<ReelFormat>("\"horizontal\""), ReelFormat::horizontal);
    EXPECT_THROW(decode<ReelFormat>("\"Horizontal\""), DecodingError);
    EXPECT_EQ(encodedJSON(ReelFormat::deviceNative), "\"deviceNative\"");
}

TEST(ReelFormat, OutputSizes) {
    // The native format keeps the given size but reports vertical even for 1920 by 1080, so its
    // aspect is not derived from the shape as it is when JSON lacks one.
    EXPECT_EQ(output(ReelFormat::deviceNative, 1920, 1080, 30), (EffectsOutput{1920, 1080, 30, Aspect::vertical}));
    EXPECT_EQ(output(ReelFormat::vertical, 1170, 2532, 60), (EffectsOutput{1080, 1920, 60, Aspect::vertical}));
    EXPECT_EQ(output(ReelFormat::horizontal, 1170, 2532, 60), (EffectsOutput{1920, 1080, 60, Aspect::landscape}));
    // Native sizes pass through unchanged, including zero and negative numbers; this function does
    // no range checking.
    EXPECT_EQ(output(ReelFormat::deviceNative, -4, 0, 0), (EffectsOutput{-4, 0, 0, Aspect::vertical}));
}

}  // namespace
}  // namespace klipo
