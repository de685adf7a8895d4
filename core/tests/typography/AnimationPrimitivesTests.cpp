/*
 * Covers the small value types behind text animation: the stagger, which turns an element's index
 * into a rank and a rank into a delay, and the enums read from JSON text. The constructor and the
 * decoder limit numbers in the same way, and unknown enum texts fall back rather than fail. Wrong
 * JSON types still throw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/support/JsonCoding.hpp"
#include "core/typography/AnimationPrimitives.hpp"

namespace klipo {
namespace {

TEST(Stagger, ConstructorAndDecoderClampDelayAndOverlap) {
    const double nan = std::nan("");
    struct Case {
        double delay, overlap;
        double expectedDelay, expectedOverlap;
    };
    // Delay is held at 0 or more and overlap within 0 to 1; NaN becomes 0 for both. Order and seed
    // pass through untouched.
    const Case cases[] = {
        {-0.2, 1.7, 0, 1}, {nan, nan, 0, 0}, {0.1, -0.5, 0.1, 0}, {0.25, 0.5, 0.25, 0.5},
    };
    for (const auto& c : cases) {
        Stagger s(c.delay, StaggerOrder::reverse, c.overlap, 9);
        EXPECT_EQ(s.delaySec, c.expectedDelay);
        EXPECT_EQ(s.overlap, c.expectedOverlap);
        EXPECT_EQ(s.order, StaggerOrder::reverse);
        EXPECT_EQ(s.seed, 9);
    }

    // Out-of-range numbers and an unknown order are repaired in one decode, while the negative
    // seed is legal and kept.
    auto decoded = decode<Stagger>(R"({"delaySec": -0.2, "overlap": 1.7, "order": "sideways", "seed": -3})");
    EXPECT_EQ(decoded, Stagger(0, StaggerOrder::normal, 1, -3));

    Stagger direct;
    direct.delaySec = -1;  // fields set directly are kept as given
    EXPECT_EQ(direct.delaySec, -1);
}

TEST(Stagger, EmptyObjectIsSimultaneousAndEveryKeyIsWritten) {
    EXPECT_EQ(decode<Stagger>("{}"), Stagger::simultaneous());
    EXPECT_EQ(decode<Stagger>(R"({"delaySec": null, "order": null})"), Stagger::simultaneous());
    EXPECT_EQ(encodedJSON(Stagger::simultaneous()),
              "{\n  \"delaySec\": 0,\n  \"order\": \"normal\",\n  \"overlap\": 0,\n  \"seed\": 0\n}");
    // The seed lies beyond the 32-bit range, so a narrower integer anywhere on the path would
    // break this round trip.
    Stagger s(0.055, StaggerOrder::centerOut, 0.75, -9000000000);
    EXPECT_EQ(decode<Stagger>(encodedJSON(s)), s);
}

TEST(Stagger, WrongTypesFailTheDecode) {
    for (const char* json : {R"("normal")", R"({"delaySec": "0.1"})", R"({"order": 2})", R"({"seed": 1.5})",
                             R"({"overlap": true})"})
        EXPECT_THROW(decode<Stagger>(json), DecodingError) << json;
}

TEST(Stagger, RankAndStartOffset) {
    Stagger normal;
    // An index outside 0 to count - 1 gets rank 0, and so does any index when the count is 0.
    EXPECT_EQ(normal.rank(5, 3), 0);
    EXPECT_EQ(normal.rank(-1, 3), 0);
    EXPECT_EQ(normal.rank(0, 0), 0);
    EXPECT_EQ(normal.rank(2, 3), 2);

    Stagger reverse(0.1, StaggerOrder::reverse, 0, 0);
    EXPECT_EQ(reverse.rank(0, 4), 3);
    EXPECT_EQ(reverse.rank(3, 4), 0);

    Stagger random(0.1, StaggerOrder::random, 0, 42);
    // The same ranks that KineticMath::ranks gives for five elements and seed 42.
    const std::int64_t expected[] = {0, 4, 3, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(random.rank(i, 5), expected[i]);

    // The offset is computed from a rank, not an index: rank 3 at 0.1 s gives 0.3, and a negative
    // rank gives 0.
    EXPECT_EQ(reverse.startOffset(-2), 0);
    EXPECT_DOUBLE_EQ(reverse.startOffset(3), 0.3);
}

TEST(AnimationEnums, UnknownTextsFallBackToTheFirstCase) {
    EXPECT_EQ(decode<AnimationScope>(R"("Word")"), AnimationScope::block);
    // The name lookup is strict and reports an unknown name; the fallback to block belongs to
    // decoding.
    EXPECT_EQ(enumFromName<AnimationScope>("Word"), std::nullopt);
    EXPECT_EQ(decode<AnimationScope>(R"("character")"), AnimationScope::character);
    EXPECT_EQ(decode<ClipMask>(R"("box")"), ClipMask::none);
    EXPECT_EQ(decode<ClipMask>(R"("element")"), ClipMask::element);
    EXPECT_EQ(decode<StaggerOrder>(R"("edgesIn")"), StaggerOrder::edgesIn);
    EXPECT_EQ(decode<StaggerOrder>(R"("")"), StaggerOrder::normal);
    EXPECT_THROW(decode<AnimationScope>("1"), DecodingError);
    EXPECT_THROW(decode<ClipMask>("null"), DecodingError);
    EXPECT_EQ(encodedJSON(StaggerOrder::centerOut), "\"centerOut\"");
}

}  // namespace
}  // namespace klipo
