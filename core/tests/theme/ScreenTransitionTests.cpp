/*
 * Covers decoding, construction and encoding of screen transitions. Construction keeps the reveal
 * at least 0.05 seconds after the start, and the expected values for the fixture go through the
 * same constructor. Missing fields and unknown style names fall back to defaults, but a value of
 * the wrong type rejects the transition.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/ScreenTransition.hpp"

namespace klipo {
namespace {

using Style = TransitionStyle;

TEST(ScreenTransition, DecodesLenientlyAndFloorsTheWindow) {
    auto transitions = decodeFromFile<std::vector<ScreenTransition>>(KLIPO_FIXTURES_DIR "/ScreenTransitions.json");
    const std::vector<ScreenTransition> expected = {
        {0, 0.1, Style::flip},
        {2, 2.1, Style::flip},
        {2, 2.05, Style::flip},
        {2, 2.05, Style::dreamyZoom},
        {3, 3.5, Style::flip},  // an unknown style name falls back
        {4, 4.1, Style::flip},  // null counts as missing
        {5.25, 6, Style::ripple, TransitionTimingSpec(TransitionTimingSpec::Preset::bouncy),
         TransitionParams(120.0, std::nullopt, 12.0, std::nullopt), true},
    };
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(transitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(transitions[i], expected[i]) << "element " << i;
    EXPECT_EQ(decode<std::vector<ScreenTransition>>(encodedJSON(transitions)), transitions);
}

TEST(ScreenTransition, BadValuesFailTheWholeTransition) {
    using Kind = DecodingError::Kind;
    struct Case {
        const char* json;
        Kind kind;
    };
    // A style that is not a string fails, unlike an unknown name. If timing is present it needs
    // its kind, and bouncy is a preset rather than a kind.
    const Case cases[] = {
        {R"({"style": 3})", Kind::typeMismatch},
        {R"({"atSec": "2"})", Kind::typeMismatch},
        {R"({"liveIncoming": 1})", Kind::typeMismatch},
        {R"({"timing": {"response": 0.4}})", Kind::keyNotFound},
        {R"({"timing": {"kind": "bouncy"}})", Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decodingError<ScreenTransition>(c.json).kind, c.kind) << c.json;
    }
}

TEST(ScreenTransition, ConstructorLiftsAShortWindow) {
    // The reveal time of 4 lies before the start, so it is lifted to 5 + 0.05.
    EXPECT_EQ(ScreenTransition(5, 4, Style::fade).revealSec, 5.05);
    EXPECT_EQ(ScreenTransition(5, 5.05, Style::fade).revealSec, 5.05);
    EXPECT_EQ(ScreenTransition(5, 7, Style::fade).revealSec, 7);
    // NaN compares false with everything, so a bare less-than test would let it through; it gets
    // the minimum window instead.
    EXPECT_EQ(ScreenTransition(5, std::numeric_limits<double>::quiet_NaN(), Style::fade).revealSec, 5.05);
}

TEST(ScreenTransition, WritesOnlyPresentOptionals) {
    EXPECT_EQ(encodedJSON(ScreenTransition(1, 1.5, Style::crosswarp)),
              "{\n  \"atSec\": 1,\n  \"revealSec\": 1.5,\n  \"style\": \"crosswarp\"\n}");
    // Set is distinct from default: false and an empty params object are both written because they
    // are present, while the timing's two empty arguments leave no keys.
    ScreenTransition full(1, 1.5, Style::wipe, TransitionTimingSpec(TransitionTimingSpec::Kind::linear, {}, {}),
                          TransitionParams(), false);
    EXPECT_EQ(encodedJSON(full),
              "{\n  \"atSec\": 1,\n  \"liveIncoming\": false,\n  \"params\": {},\n  \"revealSec\": 1.5,\n"
              "  \"style\": \"wipe\",\n  \"timing\": {\n    \"kind\": \"linear\"\n  }\n}");
    EXPECT_EQ(decode<ScreenTransition>(encodedJSON(full)), full);
}

}  // namespace
}  // namespace klipo
