/*
 * Tests the timing arithmetic that depends on how many elements a text splits into for a given
 * scope. Element counts are checked first, since the entry completion and the minimum window both
 * build on them through the stagger delay.
 */
#include <gtest/gtest.h>

#include "core/typography/KineticTiming.hpp"

namespace klipo {
namespace {

TEST(KineticTiming, ElementCountsPerScope) {
    struct Case {
        AnimationScope scope;
        const char* text;
        std::int64_t expected;
    };
    // The count never drops below 1, even for empty or blank text. Empty lines are skipped, and
    // whitespace is not counted as a character, so "abc def" gives 6.
    const Case cases[] = {
        {AnimationScope::block, "three little words", 1},
        {AnimationScope::line, "first\n\nsecond", 2},
        {AnimationScope::line, "", 1},
        {AnimationScope::line, "a\r\nb\rc\u2028d\u2029e\u0085f\vg\fh", 8},
        {AnimationScope::line, "\n\n\n", 1},
        {AnimationScope::line, "  \nx", 2},  // a line of blanks still holds characters
        {AnimationScope::word, "  two\twords ", 2},
        {AnimationScope::word, "", 1},
        {AnimationScope::character, "abc def", 6},
        {AnimationScope::character, "e\u0301 \u00A0x", 2},  // combining mark stays with its letter
        {AnimationScope::character, " \t ", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KineticTiming::elementCount(c.scope, c.text), c.expected)
            << static_cast<int>(c.scope) << " '" << c.text << "'";
}

// Sets only the fields the timing checks vary; the rest keep their defaults.
KineticStyle styleWith(AnimationScope scope, double in, double out, double delay) {
    KineticStyle s;
    s.scope = scope;
    s.inPhase.durationSec = in;
    s.outPhase.durationSec = out;
    s.stagger = Stagger(delay, StaggerOrder::normal, 0, 0);
    return s;
}

TEST(KineticTiming, EntryCompletionAndMinimumWindow) {
    auto short3 = styleWith(AnimationScope::word, 0.3, 0.2, 0.05);
    // The last of three words starts after two gaps: 0.3 + 2 * 0.05 = 0.4.
    EXPECT_DOUBLE_EQ(KineticTiming::inCompletionSec(short3, "one two three"), 0.4);
    // Entry 0.4, exit 0.2 + 0.1 and a hold of 0.2 make only 0.9, so the floor of 1.2 applies.
    EXPECT_DOUBLE_EQ(KineticTiming::minWindowSec(short3, "one two three"), 1.2);

    auto long6 = styleWith(AnimationScope::word, 0.6, 0.45, 0.1);
    // Five gaps count on both sides: 1.1 + (0.45 + 0.5) + 0.2 = 2.25.
    EXPECT_DOUBLE_EQ(KineticTiming::minWindowSec(long6, "a b c d e f"), 2.25);
    EXPECT_DOUBLE_EQ(KineticTiming::inCompletionSec(long6, "a b c d e f"), 1.1);

    // An empty text is one element: no stagger gaps.
    EXPECT_DOUBLE_EQ(KineticTiming::inCompletionSec(long6, ""), 0.6);
    // One block has no gaps, so the 0.5 delay drops out: 0.9 + 0.8 + 0.2 = 1.9.
    auto block = styleWith(AnimationScope::block, 0.9, 0.8, 0.5);
    EXPECT_DOUBLE_EQ(KineticTiming::minWindowSec(block, "a b c"), 1.9);
}

}  // namespace
}  // namespace klipo
