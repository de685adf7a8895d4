/*
 * Fixes the words a flow may use for kinetic typography and what they map to. Lookups fall back to
 * a default for unknown words, while problem builds the message that reports such a word. That
 * message prints the allowed list it is given in order, so the order of the lists is visible to
 * users.
 */
#include <gtest/gtest.h>

#include "core/flow/KineticVocabulary.hpp"

namespace klipo {
namespace {

TEST(KineticVocabulary, MappingsAreExactAndCaseSensitive) {
    using KV = KineticVocabulary;
    // Only "short" and "long" change the length. An absent, empty, unknown or wrongly capitalised
    // word gives 2.5, the same as "standard".
    struct Length {
        std::optional<std::string> word;
        double seconds;
    } lengths[] = {{std::nullopt, 2.5}, {"short", 1.6}, {"long", 3.2}, {"Short", 2.5}, {"", 2.5}, {"standard", 2.5}};
    for (const auto& c : lengths) EXPECT_EQ(KV::cardLengthSeconds(c.word), c.seconds) << c.word.value_or("absent");

    // Presets outside the punchy and linear groups get "elegant". "Word-Pop" lands there too,
    // since it does not match "word-pop".
    struct Weight {
        const char* preset;
        const char* weight;
    } weights[] = {{"slam", "punchy"},     {"word-pop", "punchy"}, {"none", "linear"},      {"karaoke-fill", "linear"},
                   {"fade-up", "elegant"}, {"Word-Pop", "elegant"}, {"unknown", "elegant"}};
    for (const auto& c : weights) EXPECT_EQ(KV::defaultWeight(c.preset), c.weight) << c.preset;

    EXPECT_EQ(KV::presetIDs().size(), 13u);
    // Both defaults must be listed, or a flow that names no preset would resolve to a word the
    // list rejects.
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultPreset));
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultCardPreset));
    EXPECT_FALSE(KV::contains(KV::presetIDs(), "Fade-Up"));
    // Words are not trimmed, so a leading blank makes them unknown.
    EXPECT_FALSE(KV::contains(KV::presetIDs(), " fade-up"));
}

TEST(KineticVocabulary, ListsHoldTheFlowWordsInPrintOrder) {
    // Some lists come from the preset catalog and the kinetic enumerations;
    // the words a flow may use must not change with them unnoticed.
    using KV = KineticVocabulary;
    using Words = KV::Words;
    // Compared as whole vectors: adding, removing or moving a word fails.
    EXPECT_EQ(KV::presetIDs(), (Words{"word-pop", "line-rise", "blur-in", "char-cascade", "tracking-in", "slam",
                                      "fade-up", "karaoke-fill", "slide-up", "slide-down", "slide-left", "slide-right",
                                      "none"}));
    EXPECT_EQ(KV::speeds(), (Words{"snap", "smooth", "glacial"}));
    EXPECT_EQ(KV::weights(), (Words{"punchy", "elegant", "linear"}));
    EXPECT_EQ(KV::intensities(), (Words{"low", "medium", "high"}));
    EXPECT_EQ(KV::emphasisTokens(), (Words{"accent", "scalePop", "highlight"}));
    EXPECT_EQ(KV::zones(), (Words{"lower", "upper", "center", "left", "right"}));
    EXPECT_EQ(KV::cardAnchors(), (Words{"start", "afterStep", "end"}));
    EXPECT_EQ(KV::cardLengths(), (Words{"short", "standard", "long"}));
    EXPECT_EQ(KV::phoneMoves(), (Words{"center", "park-left", "park-right", "hero-zoom"}));
    EXPECT_EQ(KV::phoneChoreographyModes(), (Words{"auto", "off"}));
}

TEST(KineticVocabulary, ProblemMessage) {
    using KV = KineticVocabulary;
    // A known word yields no message, and the path argument then plays no part.
    EXPECT_EQ(KV::problem("fade-up", KV::presetIDs(), "anything"), std::nullopt);
    EXPECT_EQ(KV::problem("wobble", KV::speeds(), "typography.speed"),
              "typography.speed: unknown value \"wobble\" (use snap, smooth, glacial)");
    // The quotes keep an empty word visible in the message.
    EXPECT_EQ(KV::problem("", KV::cardAnchors(), "cards[0].at"),
              "cards[0].at: unknown value \"\" (use start, afterStep, end)");
}

}  // namespace
}  // namespace klipo
