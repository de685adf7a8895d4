/*
 * Pins how sound cues are read from JSON, built, resolved and written, and which built-in effect a
 * transition style plays. Most cases go through decode and encodedJSON, so the reader's defaults
 * and the writer's exact text are both fixed here. A negative or NaN gain becomes 0 when a cue is
 * built or decoded, but 2.5 is kept. The sound itself stays a plain string, and only resolvedSound
 * turns it into a built-in.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/theme/SoundCue.hpp"

namespace klipo {
namespace {

using Sound = SFXCatalog::Sound;

TEST(SoundCue, DecodesWithDefaultsAndFloorsGain) {
    struct Case {
        const char* json;
        SoundCue expected;
    };
    // An explicit null reads like a missing key, so the first two rows expect the same cue.
    const Case cases[] = {
        {"{}", SoundCue(0, "whoosh", 1.0)},
        {R"({"atSec": null, "sound": null, "gain": null, "atBeat": null})", SoundCue(0, "whoosh", 1.0)},
        {R"({"gain": -0.5})", SoundCue(0, "whoosh", 0)},
        {R"({"gain": 2.5})", SoundCue(0, "whoosh", 2.5)},
        {R"({"atSec": 1.5, "sound": "sfx/pop.wav", "atBeat": 8})", SoundCue(1.5, "sfx/pop.wav", 1.0, 8.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<SoundCue>(c.json), c.expected) << c.json;
}

TEST(SoundCue, ConstructorsFloorGainAndNameBuiltIns) {
    EXPECT_EQ(SoundCue(0, "whip", -3).gain, 0);
    // NaN compares false with every number, so a floor that only asks "is it below zero" would let
    // it through.
    EXPECT_EQ(SoundCue(0, "whip", std::numeric_limits<double>::quiet_NaN()).gain, 0);
    SoundCue ding(2, Sound::ding, 0.7);
    EXPECT_EQ(ding.sound, "ding");
    EXPECT_EQ(ding.atBeat, std::nullopt);
    EXPECT_EQ(ding.gain, 0.7);
    // A value set directly is stored unchanged until it is written and read again.
    ding.gain = -1;
    EXPECT_EQ(encodedJSON(ding), "{\n  \"atSec\": 2,\n  \"gain\": -1,\n  \"sound\": \"ding\"\n}");
    EXPECT_EQ(decode<SoundCue>(encodedJSON(ding)).gain, 0);
}

TEST(SoundCue, ResolvesOnlyExactBuiltInNames) {
    struct Case {
        const char* sound;
        std::optional<Sound> resolved;
    };
    const Case cases[] = {
        {"whip", Sound::whip}, {"whoosh", Sound::whoosh}, {"ding", Sound::ding},
        {"Whip", std::nullopt}, {"sounds/ding.wav", std::nullopt}, {"/abs/whoosh", std::nullopt},
    };
    for (const auto& c : cases) {
        // The name is pasted into the JSON unescaped, so the table must hold no quotes or
        // backslashes.
        SoundCue cue = decode<SoundCue>(std::string(R"({"sound": ")") + c.sound + "\"}");
        EXPECT_EQ(cue.resolvedSound(), c.resolved) << c.sound;
        EXPECT_EQ(cue.sound, c.sound);
    }
}

TEST(SoundCue, WritesBeatOnlyWhenPresent) {
    // Without a beat the key is left out, not written as null. Whole numbers print without a
    // decimal point.
    EXPECT_EQ(encodedJSON(SoundCue(0, "Whip", 1)), "{\n  \"atSec\": 0,\n  \"gain\": 1,\n  \"sound\": \"Whip\"\n}");
    SoundCue onBeat(1, "clips/hit.wav", 0.5, 4.0);
    EXPECT_EQ(encodedJSON(onBeat),
              "{\n  \"atBeat\": 4,\n  \"atSec\": 1,\n  \"gain\": 0.5,\n  \"sound\": \"clips/hit.wav\"\n}");
    EXPECT_EQ(decode<SoundCue>(encodedJSON(onBeat)), onBeat);
}

TEST(SFXCatalog, PicksDingOnlyForDreamyZoom) {
    EXPECT_EQ(SFXCatalog::sound(TransitionStyle::dreamyZoom), Sound::ding);
    int whooshes = 0;
    for (TransitionStyle style : allTransitionStyles) {
        EXPECT_NE(SFXCatalog::sound(style), Sound::whip) << rawValue(style);
        // Adds 1 for a style that whooshes. Only dreamyZoom adds nothing, so a new style changes
        // the expected total.
        whooshes += SFXCatalog::sound(style) == Sound::whoosh;
    }
    // The other accent styles, crosswarp and ripple, whoosh as well.
    EXPECT_EQ(whooshes, 7);
    EXPECT_EQ(SFXCatalog::sound(TransitionStyle::ripple), Sound::whoosh);
    EXPECT_EQ(SFXCatalog::sound(TransitionStyle::fade), Sound::whoosh);
    EXPECT_EQ(sfxSound("Ding"), std::nullopt);
}

}  // namespace
}  // namespace klipo
