#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/composition/PropertyTrack.hpp"

namespace klipo {

// Where a layer's keyframes lie inside its bar. A plain value: the bar
// keeps the x positions until one of these inputs changes.
struct KeyframeTicks {
    std::vector<PropertyTrack> tracks;
    double windowLen = 0;  // seconds
    double pps = 1;
    double width = 0;      // of the bar
    double rowHeight = 24;

    static constexpr double minBarWidth = 22;  // bars this narrow or less show none

    // x from the bar's leading edge, one per distinct time within the
    // window, ascending, kept 1 point inside either end.
    std::vector<double> xs() const;
    // A tick runs from `rowHeight` − 6 to `rowHeight` − 2.
    double top() const { return rowHeight - 6; }
    double bottom() const { return rowHeight - 2; }

    bool operator==(const KeyframeTicks&) const = default;
};

// The music's beat grid in the ruler: a long line on every bar beat (an
// index divisible by 4), a short one on the others, thinned as beats crowd.
struct BeatTicks {
    double bpm = 100;
    double offsetSec = 0;
    double total = 0;
    double pps = 1;
    double inset = 10;
    double height = 18;

    struct Line {
        std::int64_t index = 0;
        double x = 0;
        bool bar = false;
        bool operator==(const Line&) const = default;
    };

    double secondsPerBeat() const;
    double pointsPerBeat() const { return pps * secondsPerBeat(); }
    // The beat indices drawn, first and last; none when nothing is (a bar
    // under 6 points, no beat within the length, or indices that are not
    // finite whole numbers).
    std::optional<std::pair<std::int64_t, std::int64_t>> indexRange() const;
    // The lines whose x lies within [x0, x1], in order.
    std::vector<Line> lines(double x0, double x1) const;
    std::vector<Line> lines() const;

    // Bar lines from 2 to `height` − 7, beat lines from `height` − 10 to
    // `height` − 7.
    double barTop() const { return 2; }
    double beatTop() const { return height - 10; }
    double bottom() const { return height - 7; }

    bool operator==(const BeatTicks&) const = default;
};

}  // namespace klipo
