/*
 * Checks the arithmetic behind the scrub field without creating a widget: reading decimals from a
 * format, printing and parsing numbers, clamping, rounding, and turning pointer travel into a
 * value. Most cases sit in tables whose entry is put into the failure trace. Scrubbing combines
 * the other rules, as it scales the travel, snaps to the shown decimals and then clamps.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "editor/design/ScrubMath.hpp"

namespace klipo {
namespace {

// The digits end at the next other character, so "x.12.5" gives 12. No digits, no format or a
// number too large for an int falls back to 2.
TEST(ScrubMath, DecimalsComeFromTheDigitsAfterTheFirstPoint) {
    struct Case {
        std::optional<std::string> format;
        int decimals;
    } cases[] = {
        {"%.3f", 3}, {"%.0f°", 0}, {"%.1fs", 1}, {"%.2fs", 2}, {std::nullopt, 2}, {"%f", 2}, {"%.f", 2},
        {"x.12.5", 12}, {"%.99999999999999f", 2}, {"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.value_or("(none)"));
        EXPECT_EQ(ScrubMath::decimals(c.format), c.decimals);
    }
}

TEST(ScrubMath, PlainTextIsFixedPointWithAFullStopInAnyLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(ScrubMath::plain(1, 2), "1.00");
    EXPECT_EQ(ScrubMath::plain(12, 0), "12");
    // -3.25 is exact in binary, so this is a true tie and goes to the even digit.
    EXPECT_EQ(ScrubMath::plain(-3.25, 1), "-3.2");
    EXPECT_EQ(ScrubMath::plain(1234567.5, 1), "1234567.5");
    std::setlocale(LC_ALL, saved.c_str());
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}

// A comma counts as a point: "1,234.5" then has two points and is no number. Other characters are
// dropped, so "1e3" reads as 13.
TEST(ScrubMath, ParseKeepsDigitsPointsAndMinusOnly) {
    struct Case {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"1,5", 1.5}, {"12 px", 12}, {" -3.25 ", -3.25}, {"1e3", 13}, {"+7", 7}, {".5", 0.5}, {"5.", 5},
        {"1,234.5", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt}, {"1-2", std::nullopt}, {"--1", std::nullopt},
        // Non-ASCII digits are numeric characters but no decimal number.
        {"\xD9\xA3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScrubMath::parse(c.text), c.number);
    }
}

TEST(ScrubMath, ClampPinsToTheBoundsAndNaNToTheLowerOne) {
    const ClosedRange r{0, 10};
    EXPECT_EQ(ScrubMath::clamp(20, r), 10);
    EXPECT_EQ(ScrubMath::clamp(-1, r), 0);
    EXPECT_EQ(ScrubMath::clamp(2.5, r), 2.5);
    EXPECT_EQ(ScrubMath::clamp(std::numeric_limits<double>::quiet_NaN(), r), 0);
    EXPECT_EQ(ScrubMath::clamp(99, ClosedRange{4, 4}), 4);
    EXPECT_EQ(ScrubMath::clamp(-99, ClosedRange{4, 4}), 4);
}

// Half to even would give 2 and 4 for 2.5 and 4.5.
TEST(ScrubMath, RoundingGoesHalvesAwayFromZero) {
    EXPECT_EQ(ScrubMath::roundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(ScrubMath::roundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(ScrubMath::roundHalfAwayFromZero(4.5), 5);
    EXPECT_EQ(ScrubMath::roundHalfAwayFromZero(2.49), 2);
}

TEST(ScrubMath, ScrubbingScalesSnapsAndClamps) {
    struct Case {
        const char* name;
        double start, delta;
        bool fine;
        ClosedRange range;
        int decimals;
        double expected;
    } cases[] = {
        {"17 points over 0…1", 0.5, 17, false, {0, 1}, 2, 0.6},
        {"the same with Shift", 0.5, 17, true, {0, 1}, 2, 0.52},
        {"leftwards", 0.5, -17, false, {0, 1}, 2, 0.4},
        {"far beyond the top", 0.5, 5000, false, {0, 1}, 2, 1},
        {"far beyond the bottom", 0.5, -5000, false, {0, 1}, 2, 0},
        {"whole numbers", 4, 8, false, {0, 10}, 0, 4},
        {"snaps to tenths", 1, 3, false, {0, 17}, 1, 1.3},
        {"degenerate range moves by one step then pins", 4, 50, false, {4, 4}, 1, 4},
        {"export width 320…4096", 1080, 1, false, {320, 4096}, 0, 1102},
    };
    // A range spans 170 points of travel. For the export width, 3776 / 170 is 22.2 per point, so
    // 1080 becomes 1102.2 and snaps to 1102.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ScrubMath::scrubbed(c.start, c.delta, c.fine, c.range, c.decimals), c.expected, 1e-12);
    }
    // A step without width is one shown step per point.
    EXPECT_DOUBLE_EQ(ScrubMath::step({4, 4}, 1), 0.1);
    EXPECT_DOUBLE_EQ(ScrubMath::step({0, 170}, 2), 1);
}

TEST(ScrubMath, ScrubOfAnIntegerFieldSnapsBeforeRounding) {
    // 0…10 "%.0f": 76.5 points is 4.5 → snapped by the zero decimals to 5.
    EXPECT_EQ(ScrubMath::scrubbed(0, 76.5, false, {0, 10}, 0), 5);
}

}  // namespace
}  // namespace klipo
