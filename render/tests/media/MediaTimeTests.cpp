/*
 * Checks how seconds become whole ticks of a timescale: ordinary values round to the nearest tick,
 * and extreme ones are clamped.
 */
#include "render/media/MediaTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klipo {
namespace {

TEST(MediaTime, FromSecondsRoundsToTheTimescaleAndStaysInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // The limit applies to ticks, not seconds, so it is the same at 600 and 48000. It is
    // symmetric, and twice its value must still fit in 64 bits.
    const std::int64_t top = MediaTime::maxValue;
    struct Case { double seconds; std::int32_t timescale; std::int64_t value; };
    const Case cases[] = {
        {1.5, 600, 900},          {1.0 / 30.0, 600, 20}, {0.3, 600, 180},  {-0.5, 600, -300},
        {1.05, 30, 32},           // 31.5 ticks: halves away from zero
        {std::nan(""), 600, 0},   {1e300, 600, top},     {inf, 600, top},  {-1e300, 600, -top},
        {-inf, 48000, -top},
    };
    for (const Case& c : cases) {
        MediaTime t = MediaTime::fromSeconds(c.seconds, c.timescale);
        EXPECT_EQ(t.value, c.value) << c.seconds;
        // The timescale is kept even when the value was clamped or came from NaN.
        EXPECT_EQ(t.timescale, c.timescale);
    }
    // The difference of any two times is representable.
    EXPECT_EQ(MediaTime::fromSeconds(1e300).value - MediaTime::fromSeconds(-1e300).value, 2 * top);
}

}  // namespace
}  // namespace klipo
