#pragma once

#include <cstdint>
#include <string_view>

#include "core/support/EditRanges.hpp"

namespace klipo {

// SplitMix64, seeded by a number or by a text's 64-bit FNV-1a hash, so one
// seed gives the same choices on every run and machine. Integer arithmetic
// wraps modulo 2^64 by design.
struct SeededRandom {
    static constexpr std::uint64_t increment = 0x9E3779B97F4A7C15ULL;

    std::uint64_t state = increment;

    SeededRandom() = default;
    explicit SeededRandom(std::uint64_t seed) : state(seed == 0 ? increment : seed) {}
    explicit SeededRandom(std::string_view text) : SeededRandom(fnv1a(text)) {}
    explicit SeededRandom(const char* text) : SeededRandom(std::string_view(text)) {}

    static constexpr std::uint64_t fnv1a(std::string_view text) {
        std::uint64_t h = 0xCBF29CE484222325ULL;
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
        return h;
    }

    constexpr std::uint64_t next() {
        state += increment;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // [0, 1): the top 53 bits of one draw.
    constexpr double nextUnit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

    // Product and sum rounded separately (the build disables contraction).
    constexpr double next(ClosedRange range) {
        double d = range.upper - range.lower;
        double u = nextUnit();
        double scaled = d * u;
        return scaled + range.lower;
    }

    constexpr bool nextBool() { return (next() & 1) == 1; }

    bool operator==(const SeededRandom&) const = default;
};

}  // namespace klipo
