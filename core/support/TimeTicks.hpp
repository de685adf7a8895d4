#pragma once

#include <cmath>
#include <cstdint>

namespace klipo {

// Every document time that becomes a frame index, a sample count or a
// timestamp becomes an integer here, and nowhere else. Document times (trims,
// layer windows, speeds, offsets) may be anything: 1e18, infinity or NaN, so
// the product with a rate can lie far outside any integer type.
enum class TickRounding { nearest, down, up };

// Counts stay within ±2^61, so the difference of two never overflows; that
// is still millions of years at any rate a movie or a sound uses.
inline constexpr std::int64_t maxTicks = std::int64_t(1) << 61;

// `ticks` (a time already multiplied by its rate) as a whole count: rounded
// as asked (nearest: halves away from zero), held within ±maxTicks; NaN
// counts as 0.
inline std::int64_t checkedTicks(double ticks, TickRounding rounding = TickRounding::nearest) {
    if (std::isnan(ticks)) return 0;
    const double whole = rounding == TickRounding::down ? std::floor(ticks)
                         : rounding == TickRounding::up ? std::ceil(ticks)
                                                        : std::round(ticks);
    if (whole >= double(maxTicks)) return maxTicks;
    if (whole <= -double(maxTicks)) return -maxTicks;
    return std::int64_t(whole);
}

}  // namespace klipo
