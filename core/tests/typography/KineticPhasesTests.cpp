/*
 * Pins down how KineticPhase and IdlePhase are built, read from JSON and written back. Each test
 * decodes a small literal and compares it with a value made through the constructors, so decoding
 * and construction have to agree. Missing keys and unknown words fall back to defaults, while a
 * value of the wrong JSON type throws DecodingError.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/support/JsonCoding.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {
namespace {

TEST(KineticPhase, EmptyObjectIsIdentityAndWritesTwelveKeys) {
    EXPECT_EQ(decode<KineticPhase>("{}"), KineticPhase::identity());
    EXPECT_EQ(KineticPhase::identity(), KineticPhase());
    JsonNode node = JsonWriter::encode(KineticPhase::identity());
    // An unset colour is left out rather than written as null, so the count would be 13 with a
    // colour.
    EXPECT_EQ(node.objectValue().size(), 12u);
    EXPECT_EQ(node.find("color"), nullptr);
    EXPECT_EQ(*node.find("curve"), JsonNode::parse(R"({"kind": "linear"})"));
}

TEST(KineticPhase, DecodesLenientlyAndClampsOnlyTheDuration) {
    // The negative duration becomes 0, which is also the default, so only opacity differs from a
    // fresh phase.
    auto p = decode<KineticPhase>(R"({"durationSec": -1, "opacity": 0})");
    KineticPhase expected;
    expected.opacity = 0;
    EXPECT_EQ(p, expected);

    EXPECT_EQ(decode<KineticPhase>(R"({"clipToBounds": "circle"})").clipToBounds, ClipMask::none);
    EXPECT_EQ(decode<KineticPhase>(R"({"curve": {}})").curve, TimingCurve::linear());
    EXPECT_EQ(decode<KineticPhase>(R"({"color": null})").color, std::nullopt);
    EXPECT_EQ(decode<KineticPhase>(R"({"scale": -3, "opacity": 7})").scale, -3);

    // The constructor must clamp as well as the decoder: a NaN duration becomes 0.
    KineticPhase built(std::nan(""), TimingCurve::spring(0.3, 1), 0.5, {0.1, 0}, 2, {}, 0, 0, 0, 0,
                       ClipMask::element, 0.2, RGBAColor::black);
    EXPECT_EQ(built.durationSec, 0);
    EXPECT_EQ(built.clipToBounds, ClipMask::element);
    EXPECT_EQ(built.color, RGBAColor::black);
}

TEST(KineticPhase, WrongTypesFailTheDecode) {
    for (const char* json : {R"({"opacity": "0"})", R"([])", R"({"offset": [0, 1]})", R"({"clipToBounds": 1})",
                             R"({"color": {"r": 1}})", R"({"curve": "linear"})"})
        EXPECT_THROW(decode<KineticPhase>(json), DecodingError) << json;
}

TEST(IdlePhase, DefaultsAndClamps) {
    EXPECT_EQ(decode<IdlePhase>("{}"), IdlePhase());
    EXPECT_EQ(IdlePhase(), IdlePhase(IdlePhase::Target::position, 0.003, 0.35, 0));

    struct Case {
        const char* json;
        double amplitude, frequencyHz;
    };
    // Amplitude has a floor of 0 and frequency is held between 0.01 and 30, so 100 becomes 30 and
    // 0 becomes 0.01.
    const Case cases[] = {
        {R"({"amplitude": -2, "frequencyHz": 100})", 0, 30},
        {R"({"frequencyHz": 0})", 0.003, 0.01},
        {R"({"amplitude": 0.5, "frequencyHz": 30})", 0.5, 30},
    };
    for (const auto& c : cases) {
        auto idle = decode<IdlePhase>(c.json);
        EXPECT_EQ(idle.amplitude, c.amplitude) << c.json;
        EXPECT_EQ(idle.frequencyHz, c.frequencyHz) << c.json;
    }
    // NaN lands on the lower bound of each field, not on its default of 0.003 or 0.35.
    IdlePhase nan(IdlePhase::Target::scale, std::nan(""), std::nan(""), 1);
    EXPECT_EQ(nan.amplitude, 0);
    EXPECT_EQ(nan.frequencyHz, 0.01);

    // Words match case-sensitively, so "Scale" is unknown and gives the default target.
    EXPECT_EQ(decode<IdlePhase>(R"({"target": "Scale"})").target, IdlePhase::Target::position);
    EXPECT_EQ(decode<IdlePhase>(R"({"target": "opacity"})").target, IdlePhase::Target::opacity);
    EXPECT_THROW(decode<IdlePhase>(R"({"target": 2})"), DecodingError);
    EXPECT_THROW(decode<IdlePhase>(R"({"seed": "7"})"), DecodingError);
    EXPECT_EQ(encodedJSON(IdlePhase()),
              "{\n  \"amplitude\": 0.003,\n  \"frequencyHz\": 0.35,\n  \"seed\": 0,\n  \"target\": \"position\"\n}");
}

}  // namespace
}  // namespace klipo
