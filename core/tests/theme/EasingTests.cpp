/*
 * Checks the easing curves at chosen points, their handling of out-of-range input, and the exact
 * names used in JSON.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/Easing.hpp"

namespace klipo {
namespace {

TEST(Easing, CurvesAtQuarterAndThreeQuarters) {
    struct Case {
        Easing easing;
        double atQuarter, atThreeQuarters;
    };
    // The inputs are exact in binary, so equality is fair. At 0.25, easeIn gives 0.25 squared,
    // 0.0625; easeOut gives 1 - 0.75 squared, 0.4375; easeInOut gives 2 times 0.0625, 0.125.
    const Case cases[] = {
        {Easing::linear, 0.25, 0.75},
        {Easing::easeIn, 0.0625, 0.5625},
        {Easing::easeOut, 0.4375, 0.9375},
        {Easing::easeInOut, 0.125, 0.875},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(c.easing, 0.25), c.atQuarter) << rawValue(c.easing);
        EXPECT_EQ(apply(c.easing, 0.75), c.atThreeQuarters) << rawValue(c.easing);
    }
    // The second branch starts at exactly one half and meets the first there.
    EXPECT_EQ(apply(Easing::easeInOut, 0.5), 0.5);
}

TEST(Easing, InputIsClampedAndNaNCountsAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Easing e : allEasings) {
        EXPECT_EQ(apply(e, -1), 0) << rawValue(e);
        EXPECT_EQ(apply(e, 2), 1) << rawValue(e);
        // NaN must not leak into later arithmetic, so it gives the start of the curve.
        EXPECT_EQ(apply(e, nan), 0) << rawValue(e);
        EXPECT_EQ(apply(e, 0), 0) << rawValue(e);
        EXPECT_EQ(apply(e, 1), 1) << rawValue(e);
    }
}

TEST(Easing, RawValuesAreExact) {
    for (Easing e : allEasings) {
        EXPECT_EQ(easing(rawValue(e)), e);
        // The added quotes turn the raw name into a complete JSON string document.
        EXPECT_EQ(decode<Easing>("\"" + std::string(rawValue(e)) + "\""), e);
    }
    EXPECT_EQ(easing("EaseIn"), std::nullopt);
    EXPECT_EQ(easing("ease-in"), std::nullopt);
    EXPECT_EQ(testing::decodingError<Easing>(R"("easeInOutCubic")").kind, DecodingError::Kind::dataCorrupted);
}

}  // namespace
}  // namespace klipo
