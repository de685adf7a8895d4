/*
 * Checks reading and writing of font weights, their numeric values and the step to the next
 * heavier one. Unknown names read as regular, but a value that is not a string is an error, and
 * the direct name lookup reports an unknown name instead of replacing it.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/typography/FontWeight.hpp"

namespace klipo {
namespace {

TEST(FontWeight, UnknownNamesReadAsRegular) {
    struct Case {
        const char* json;
        FontWeight expected;
    };
    const Case cases[] = {
        {R"("semibold")", FontWeight::semibold}, {R"("black")", FontWeight::black},
        {R"("Bold")", FontWeight::regular},      {R"("ultrathin")", FontWeight::regular},
        {R"("")", FontWeight::regular},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<FontWeight>(c.json), c.expected) << c.json;
    EXPECT_EQ(fontWeight("Bold"), std::nullopt);
    EXPECT_EQ(encodedJSON(FontWeight::heavy), R"("heavy")");
}

TEST(FontWeight, NonStringFailsWithTypeMismatch) {
    EXPECT_EQ(testing::decodingError<FontWeight>("700").kind, DecodingError::Kind::typeMismatch);
}

TEST(FontWeight, HeavierStepsFollowTheTableAndStopAtBlack) {
    // Indexed in step with allFontWeights, so it needs one number per weight in the same order; a
    // weight added there needs an entry here.
    const double weights[] = {-0.4, 0.0, 0.23, 0.3, 0.4, 0.56, 0.62};
    for (std::size_t i = 0; i < allFontWeights.size(); ++i) {
        const FontWeight w = allFontWeights[i];
        EXPECT_EQ(coreTextWeight(w), weights[i]) << rawValue(w);
        // The index is capped at the last entry, so the heaviest weight is expected to map to
        // itself.
        const FontWeight next = allFontWeights[std::min(i + 1, allFontWeights.size() - 1)];
        EXPECT_EQ(oneStepHeavier(w), next) << rawValue(w);
    }
    EXPECT_EQ(oneStepHeavier(FontWeight::semibold), FontWeight::bold);
    EXPECT_EQ(oneStepHeavier(FontWeight::black), FontWeight::black);
}

}  // namespace
}  // namespace klipo
