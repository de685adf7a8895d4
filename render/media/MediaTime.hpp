#pragma once

#include <cstdint>

#include "core/support/TimeTicks.hpp"

namespace klipo {

// A rational media time. Movie times use the timescale 600, which divides
// evenly by 24, 25, 30, 50 and 60 frames per second.
struct MediaTime {
    static constexpr std::int32_t defaultTimescale = 600;

    std::int64_t value = 0;
    std::int32_t timescale = defaultTimescale;

    // Values stay within ±2^61 so the difference of two times never overflows.
    static constexpr std::int64_t maxValue = maxTicks;

    // Nearest representable time; a non-number counts as 0, and times beyond
    // the range (document values such as 1e300 or infinity) take its bound.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = defaultTimescale) {
        return {checkedTicks(seconds * double(timescale)), timescale};
    }
    double seconds() const { return timescale == 0 ? 0.0 : double(value) / double(timescale); }

    bool operator==(const MediaTime&) const = default;
};

}  // namespace klipo
