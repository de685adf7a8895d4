#include <gtest/gtest.h>

#include "core/flow/KineticVocabulary.hpp"

namespace klipo {
namespace {

TEST(KineticVocabulary, MappingsAreExactAndCaseSensitive) {
    using KV = KineticVocabulary;
    struct Length {
        std::optional<std::string> word;
        double seconds;
    } lengths[] = {{std::nullopt, 2.5}, {"short", 1.6}, {"long", 3.2}, {"Short", 2.5}, {"", 2.5}, {"standard", 2.5}};
    for (const auto& c : lengths) EXPECT_EQ(KV::cardLengthSeconds(c.word), c.seconds) << c.word.value_or("absent");

    struct Weight {
        const char* preset;
        const char* weight;
    } weights[] = {{"slam", "punchy"},     {"word-pop", "punchy"}, {"none", "linear"},      {"karaoke-fill", "linear"},
                   {"fade-up", "elegant"}, {"Word-Pop", "elegant"}, {"unknown", "elegant"}};
    for (const auto& c : weights) EXPECT_EQ(KV::defaultWeight(c.preset), c.weight) << c.preset;

    EXPECT_EQ(KV::presetIDs().size(), 13u);
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultPreset));
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultCardPreset));
    EXPECT_FALSE(KV::contains(KV::presetIDs(), "Fade-Up"));
    EXPECT_FALSE(KV::contains(KV::presetIDs(), " fade-up"));
}

TEST(KineticVocabulary, ProblemMessage) {
    using KV = KineticVocabulary;
    EXPECT_EQ(KV::problem("fade-up", KV::presetIDs(), "anything"), std::nullopt);
    EXPECT_EQ(KV::problem("wobble", KV::speeds(), "typography.speed"),
              "typography.speed: unknown value \"wobble\" (use snap, smooth, glacial)");
    EXPECT_EQ(KV::problem("", KV::cardAnchors(), "cards[0].at"),
              "cards[0].at: unknown value \"\" (use start, afterStep, end)");
}

}  // namespace
}  // namespace klipo
