#pragma once

#include <cmath>
#include <cstdint>

namespace klipo {

// A rational media time. Movie times use the timescale 600, which divides
// evenly by 24, 25, 30, 50 and 60 frames per second.
struct MediaTime {
    static constexpr std::int32_t defaultTimescale = 600;

    std::int64_t value = 0;
    std::int32_t timescale = defaultTimescale;

    // Nearest representable time; a non-number counts as 0.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = defaultTimescale) {
        if (!std::isfinite(seconds)) return {0, timescale};
        return {std::llround(seconds * double(timescale)), timescale};
    }
    double seconds() const { return timescale == 0 ? 0.0 : double(value) / double(timescale); }

    bool operator==(const MediaTime&) const = default;
};

}  // namespace klipo
