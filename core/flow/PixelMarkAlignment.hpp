#pragma once

#include <cstdint>
#include <vector>

#include "core/timeline/Timeline.hpp"

namespace klipo {

// Moves a built timeline's action and end times onto the marker blips found
// in the recording, tolerating a bounded number of missed or extra blips.
struct PixelMarkAlignment {
    struct Result {
        Timeline timeline;
        // Pairs applied, less events the repair pass restored; can be negative.
        std::int64_t matched = 0;
        std::int64_t expected = 0;  // anchors (action and end times) in the input
        bool operator==(const Result&) const = default;
    };

    // `blipSeconds` in any order; `maxOffset` in seconds; `maxGaps` bounds the
    // difference between the numbers of anchors and blips.
    static Result align(const Timeline& timeline, const std::vector<double>& blipSeconds, double maxOffset,
                        std::int64_t maxGaps);

    // The d-element subsets of {0, …, n−1}, each ascending, in reverse
    // lexicographic order ({2,3}, {1,3}, {1,2}, {0,3}, … for n = 4, d = 2).
    // Produced one at a time: the count grows as C(n, d), the memory only as d.
    class Subsets {
    public:
        Subsets(std::size_t n, std::size_t d);
        // The next subset, or false when all have been given.
        bool next(std::vector<std::size_t>& subset);

    private:
        std::size_t n_, d_;
        std::vector<std::size_t> current_;
        bool started_ = false, done_ = false;
    };
};

}  // namespace klipo
