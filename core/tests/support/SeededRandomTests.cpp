/*
 * Pins the exact hashes, states and draws of SeededRandom, so that a seed keeps giving the same
 * sequence. A text seed becomes a state through fnv1a, and the derived draws are checked against
 * the raw one they come from.
 */
#include <gtest/gtest.h>

#include "core/support/SeededRandom.hpp"

namespace klipo {
namespace {

TEST(SeededRandom, Fnv1aMatchesReferenceHashes) {
    EXPECT_EQ(SeededRandom::fnv1a(""), 0xCBF29CE484222325ULL);
    EXPECT_EQ(SeededRandom::fnv1a("a"), 0xAF63DC4C8601EC8CULL);
    EXPECT_EQ(SeededRandom::fnv1a("abc"), 0xE71FA2190541574BULL);
}

TEST(SeededRandom, HashesUtf8BytesNotCodeUnits) {
    // "é" is two UTF-8 bytes: C3 A9.
    std::uint64_t h = 0xCBF29CE484222325ULL;
    // FNV-1a's order, exclusive or before the multiplication, wrapping at 64 bits. Hashing the
    // single UTF-16 unit E9 would take one step and end elsewhere.
    h = (h ^ 0xC3) * 0x100000001B3ULL;
    h = (h ^ 0xA9) * 0x100000001B3ULL;
    EXPECT_EQ(SeededRandom::fnv1a("\xC3\xA9"), h);
}

TEST(SeededRandom, ZeroSeedIsReplacedByTheIncrement) {
    SeededRandom random(std::uint64_t{0});
    EXPECT_EQ(random.state, 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
}

TEST(SeededRandom, SeedOneFirstDraw) {
    SeededRandom random(std::uint64_t{1});
    EXPECT_EQ(random.next(), 0x910A2DEC89025CC1ULL);
    // A draw moves the state on by the increment.
    EXPECT_EQ(random.state, 0x9E3779B97F4A7C15ULL + 1);
}

TEST(SeededRandom, TextSeedSequenceAndDerivedDraws) {
    SeededRandom random("abc");
    EXPECT_EQ(random.state, 0xE71FA2190541574BULL);
    EXPECT_EQ(random.next(), 0x29E32C04EC3F9C30ULL);
    EXPECT_EQ(random.next(), 0x4977C9B011719F2DULL);

    // A new generator each time, so each sees the first draw: 0x29E32C04EC3F9C30 / 2^64 is about
    // 0.1636, and 10 + 0.1636 * 10 is about 11.636.
    EXPECT_EQ(SeededRandom("abc").nextUnit(), 0.16362261886774687);
    EXPECT_FALSE(SeededRandom("abc").nextBool());
    EXPECT_EQ(SeededRandom("abc").next(ClosedRange{10, 20}), 11.636226188677469);
    EXPECT_EQ(SeededRandom("abc").next(ClosedRange{5, 5}), 5);
}

TEST(SeededRandom, CopiesContinueTheSameSequence) {
    SeededRandom a("seed");
    a.next();
    a.next();
    SeededRandom b = a;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.next(), b.next());
    EXPECT_EQ(SeededRandom("seed"), SeededRandom("seed"));
}

TEST(SeededRandom, UnitDrawsStayInHalfOpenInterval) {
    SeededRandom random(std::uint64_t{42});
    for (int i = 0; i < 10000; ++i) {
        double u = random.nextUnit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

}  // namespace
}  // namespace klipo
