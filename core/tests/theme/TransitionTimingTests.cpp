/*
 * Checks how a transition's timing and numeric parameters are read, clamped, matched to presets
 * and written. A preset name in JSON is only shorthand: decoding turns it into response and
 * damping, and matchedPreset works back from those numbers to a preset. Parameters are clamped
 * when constructed or decoded, but not when a field is assigned. Values that are absent stay
 * absent in the output.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/TransitionTiming.hpp"

namespace klipo {
namespace {

using Kind = TransitionTimingSpec::Kind;
using Preset = TransitionTimingSpec::Preset;

TEST(TransitionTimingSpec, PresetFillsOnlyMissingNumbers) {
    struct Case {
        const char* json;
        TransitionTimingSpec expected;
        std::optional<Preset> matched;
    };
    // A given number beats the preset's: bouncy supplies response 0.5 while damping stays at 0.8,
    // and that pair matches no preset. The unknown name "wobbly" is ignored without an error and
    // leaves both numbers empty. A linear timing takes the preset's numbers too, yet is not
    // matched to it.
    const Case cases[] = {
        {R"({"kind": "spring", "preset": "snappy"})", {Kind::spring, 0.35, 0.9}, Preset::snappy},
        {R"({"kind": "spring", "preset": "bouncy", "damping": 0.8})", {Kind::spring, 0.5, 0.8}, std::nullopt},
        {R"({"kind": "linear", "preset": "gentle"})", {Kind::linear, 0.6, 1.0}, std::nullopt},
        {R"({"kind": "spring", "preset": "wobbly"})", {Kind::spring, std::nullopt, std::nullopt}, std::nullopt},
        {R"({"kind": "spring", "preset": null, "response": 0.6, "damping": 1})", {Kind::spring, 0.6, 1.0},
         Preset::gentle},
        {R"({"kind": "linear"})", {Kind::linear, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto timing = decode<TransitionTimingSpec>(c.json);
        EXPECT_EQ(timing, c.expected) << c.json;
        EXPECT_EQ(timing.matchedPreset(), c.matched) << c.json;
    }
}

TEST(TransitionTimingSpec, PresetIsWrittenBackAsNumbers) {
    auto timing = decode<TransitionTimingSpec>(R"({"kind": "spring", "preset": "snappy"})");
    EXPECT_EQ(encodedJSON(timing), "{\n  \"damping\": 0.9,\n  \"kind\": \"spring\",\n  \"response\": 0.35\n}");
    EXPECT_EQ(encodedJSON(TransitionTimingSpec(Kind::linear, std::nullopt, std::nullopt)),
              "{\n  \"kind\": \"linear\"\n}");
}

TEST(TransitionTimingSpec, KindIsRequiredAndExact) {
    using ErrorKind = DecodingError::Kind;
    struct Case {
        const char* json;
        ErrorKind kind;
    };
    // A null kind counts as missing, and a wrongly spelled one as corrupt data. A preset that is
    // not text fails with a type mismatch, although an unknown preset name is accepted.
    const Case cases[] = {
        {R"({"preset": "gentle"})", ErrorKind::keyNotFound},
        {R"({"kind": null, "response": 0.4})", ErrorKind::keyNotFound},
        {R"({"kind": "Spring"})", ErrorKind::dataCorrupted},
        {R"({"kind": "spring", "response": "fast"})", ErrorKind::typeMismatch},
        {R"({"kind": "spring", "preset": 2})", ErrorKind::typeMismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decodingError<TransitionTimingSpec>(c.json).kind, c.kind) << c.json;
    }
}

TEST(TransitionTimingSpec, PresetMatchingToleratesOnlyTinyDifferences) {
    struct Case {
        TransitionTimingSpec timing;
        std::optional<Preset> matched;
    };
    // The first row is off by 0.0000005 in both numbers and still matches, while the second is off
    // by 0.001 and does not. A spring without damping has too little to compare, and a linear
    // timing is refused even with snappy's exact numbers.
    const Case cases[] = {
        {{Kind::spring, 0.6000005, 0.9999995}, Preset::gentle},
        {{Kind::spring, 0.601, 1.0}, std::nullopt},
        {{Kind::spring, 0.5, 0.65}, Preset::bouncy},
        {{Kind::spring, 0.35, std::nullopt}, std::nullopt},
        {{Kind::linear, 0.35, 0.9}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.timing.matchedPreset(), c.matched);
    for (Preset p : TransitionTimingSpec::allPresets) {
        // Each preset has to be recognised as itself, so two presets whose numbers lie within the
        // tolerance of each other would fail here.
        TransitionTimingSpec timing(p);
        EXPECT_EQ(timing.kind, Kind::spring);
        EXPECT_EQ(timing.matchedPreset(), p) << rawValue(p);
    }
}

TEST(TransitionParams, ValuesAreClampedIntoTheirRanges) {
    auto params = decode<TransitionParams>(R"({"amplitude": 200, "speed": 1, "rotation": -5, "scale": 3})");
    // Out-of-range input ends at the nearest limit: 200 at 120, 1 at 5, -5 at 0 and 3 at 2.5. The
    // fields are also checked one by one, because the constructor on the right clamps too and
    // could hide a shared error.
    EXPECT_EQ(params, TransitionParams(120.0, 5.0, 0.0, 2.5));
    EXPECT_EQ(params.amplitude, 120);
    EXPECT_EQ(params.speed, 5);
    EXPECT_EQ(params.rotation, 0);
    EXPECT_EQ(params.scale, 2.5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has no nearest limit, so each field needs a definite fallback. For speed and rotation it
    // equals the lower limit seen above.
    TransitionParams fromNaN(nan, nan, nan, nan);
    EXPECT_EQ(fromNaN.amplitude, 5);
    EXPECT_EQ(fromNaN.speed, 5);
    EXPECT_EQ(fromNaN.rotation, 0);
    EXPECT_EQ(fromNaN.scale, 1);

    // A field set directly is stored unchanged until it is written and read again.
    TransitionParams direct;
    direct.scale = 9;
    EXPECT_EQ(encodedJSON(direct), "{\n  \"scale\": 9\n}");
    EXPECT_EQ(decode<TransitionParams>(encodedJSON(direct)).scale, 2.5);
}

TEST(TransitionParams, OnlyPresentValuesAreWritten) {
    auto params = decode<TransitionParams>(R"({"scale": 1.7})");
    EXPECT_EQ(params, TransitionParams(std::nullopt, std::nullopt, std::nullopt, 1.7));
    EXPECT_EQ(encodedJSON(params), "{\n  \"scale\": 1.7\n}");
    // With nothing set the writer gives an empty object, and reading that back gives an equal
    // value, so absence survives the round trip.
    EXPECT_EQ(encodedJSON(TransitionParams()), "{}");
    EXPECT_EQ(decode<TransitionParams>("{}"), TransitionParams());
}

}  // namespace
}  // namespace klipo
