/*
 * Covers KineticStyle as a whole JSON record: its defaults, its tuning words, its optional idle
 * phase and a full document loaded from a fixture. The nested phases, stagger and curves are
 * decoded as part of the style, so a type error deep inside one of them fails the complete decode.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {
namespace {

TEST(KineticStyle, EmptyObjectMovesNothingAndWritesEightKeys) {
    auto style = decode<KineticStyle>("{}");
    EXPECT_EQ(style, KineticStyle());
    EXPECT_EQ(style.presetID, "custom");
    EXPECT_EQ(style.speed, KineticSpeed::smooth);
    EXPECT_EQ(style.weight, KineticWeight::punchy);
    EXPECT_EQ(style.intensity, KineticIntensity::medium);
    EXPECT_EQ(style.scope, AnimationScope::block);
    EXPECT_EQ(style.stagger, Stagger::simultaneous());
    EXPECT_EQ(style.inPhase, KineticPhase::identity());
    EXPECT_EQ(style.outPhase, KineticPhase::identity());
    EXPECT_EQ(style.idle, std::nullopt);

    JsonNode node = JsonWriter::encode(style);
    // An unset idle phase is omitted, not written as null; with one present there would be nine
    // keys.
    EXPECT_EQ(node.objectValue().size(), 8u);
    EXPECT_EQ(node.find("idle"), nullptr);
}

TEST(KineticStyle, TuningWordsKeepKnownTextsAndFallBackOtherwise) {
    auto known = decode<KineticStyle>(R"({"speed": "glacial", "weight": "elegant", "intensity": "high"})");
    EXPECT_EQ(known.speed, KineticSpeed::glacial);
    EXPECT_EQ(known.weight, KineticWeight::elegant);
    EXPECT_EQ(known.intensity, KineticIntensity::high);

    // Unknown words, including a known word in the wrong case, give the same defaults as missing
    // keys.
    auto unknown = decode<KineticStyle>(R"({"speed": "fast", "weight": "Elegant", "intensity": "max"})");
    EXPECT_EQ(unknown.speed, KineticSpeed::smooth);
    EXPECT_EQ(unknown.weight, KineticWeight::punchy);
    EXPECT_EQ(unknown.intensity, KineticIntensity::medium);

    // The enums also decode on their own from a bare JSON string, while a number throws instead of
    // falling back.
    EXPECT_EQ(decode<KineticSpeed>(R"("snap")"), KineticSpeed::snap);
    EXPECT_THROW(decode<KineticIntensity>("2"), DecodingError);
}

TEST(KineticStyle, EmptyIdleTakesItsDefaultsAndIsWrittenInFull) {
    // An empty object differs from a missing key: it switches idle motion on with default values,
    // whereas leaving the key out keeps it off.
    auto style = decode<KineticStyle>(R"({"idle": {}})");
    ASSERT_TRUE(style.idle.has_value());
    EXPECT_EQ(*style.idle, IdlePhase());
    JsonNode node = JsonWriter::encode(style);
    ASSERT_NE(node.find("idle"), nullptr);
    EXPECT_EQ(node.find("idle")->objectValue().size(), 4u);
}

TEST(KineticStyle, WrongTypesFailTheDecode) {
    // The durationSec case shows that an error inside a nested phase is passed up and not replaced
    // by a default.
    for (const char* json : {R"({"presetID": 7})", R"({"stagger": "none"})", R"({"speed": 1})",
                             R"({"inPhase": {"durationSec": "1"}})", R"({"idle": []})"})
        EXPECT_THROW(decode<KineticStyle>(json), DecodingError) << json;
}

TEST(KineticStyle, FullDocumentRoundTrips) {
    // The path is joined by literal concatenation, so the build must define KLIPO_FIXTURES_DIR as
    // a quoted string.
    auto style = decodeFromFile<KineticStyle>(KLIPO_FIXTURES_DIR "/typography/kinetic-style-full.json");
    EXPECT_EQ(style.presetID, "word-pop");
    EXPECT_EQ(style.scope, AnimationScope::word);
    EXPECT_EQ(style.stagger, Stagger(0.09, StaggerOrder::centerOut, 0.5, -12));
    EXPECT_EQ(style.inPhase.curve, TimingCurve::spring(0.28, 0.62));
    EXPECT_EQ(style.inPhase.rotationDeg, (Vector3{0, 15, -4}));
    EXPECT_EQ(style.inPhase.clipToBounds, ClipMask::word);
    EXPECT_EQ(style.inPhase.color, RGBAColor(1, 1, 1, 0.42));
    EXPECT_EQ(style.idle, IdlePhase(IdlePhase::Target::rotation, 0.0025, 1.1, 7));
    EXPECT_EQ(style.outPhase.curve, TimingCurve::bezier(0.55, 0, 1, 0.45));
    EXPECT_EQ(style.outPhase.color, std::nullopt);
    // The field checks above catch a misread fixture; this one catches a field that is read but
    // lost on writing.
    EXPECT_EQ(decode<KineticStyle>(encodedJSON(style)), style);
}

}  // namespace
}  // namespace klipo
