/*
 * Checks how kept ranges are split into pieces of constant speed and how long a piece lasts in the
 * reel. Pieces follow the order of the kept ranges, and stretches without a usable retime run at
 * speed 1. Where retimes overlap, the one with the smaller start decides, and for equal starts the
 * one listed first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/timeline/RetimePlan.hpp"

namespace klipo {
namespace {

using Pieces = std::vector<RetimedSegment>;

RetimedSegment piece(double a, double b, double speed) { return {TimeRangeSec(a, b), speed}; }

struct Case {
    const char* name;
    std::vector<TimeRangeSec> kept;
    std::vector<RetimeSegment> retime;
    Pieces expected;
};

TEST(RetimePlan, SplitsKeptRangesAtRetimeBoundaries) {
    // In the first overlap row the retime from 0 to 6 wins up to 6 although it is listed second.
    // The piece still breaks at 3, where the other retime starts, because neighbours of equal
    // speed are not merged. A speed of 0.005 is raised to 0.01, whereas 0 or less discards the
    // retime along with its boundaries.
    const Case cases[] = {
        {"no retimes", {{0, 5}, {8, 10}}, {}, {piece(0, 5, 1), piece(8, 10, 1)}},
        {"one retime inside", {{0, 10}}, {{{2, 4}, 3}}, {piece(0, 2, 1), piece(2, 4, 3), piece(4, 10, 1)}},
        {"retime across two kept ranges",
         {{0, 8}, {12, 30}},
         {{{5, 20}, 2}},
         {piece(0, 5, 1), piece(5, 8, 2), piece(12, 20, 2), piece(20, 30, 1)}},
        {"retime covering the kept range", {{3, 6}}, {{{0, 10}, 0.5}}, {piece(3, 6, 0.5)}},
        {"overlap: smallest start wins",
         {{0, 10}},
         {{{3, 9}, 4}, {{0, 6}, 2}},
         {piece(0, 3, 2), piece(3, 6, 2), piece(6, 9, 4), piece(9, 10, 1)}},
        {"equal starts: earlier in track wins", {{0, 4}}, {{{1, 3}, 5}, {{1, 2}, 7}}, {piece(0, 1, 1), piece(1, 2, 5),
                                                                                   piece(2, 3, 5), piece(3, 4, 1)}},
        {"tiny speed floors at 0.01", {{0, 4}}, {{{1, 2}, 0.005}}, {piece(0, 1, 1), piece(1, 2, 0.01), piece(2, 4, 1)}},
        {"zero, negative and NaN speeds ignored",
         {{0, 4}},
         {{{1, 2}, 0}, {{2, 3}, -1}, {{1, 3}, std::nan("")}},
         {piece(0, 4, 1)}},
        {"inverted retime ignored", {{0, 4}}, {{{3, 1}, 2}}, {piece(0, 4, 1)}},
        {"empty and inverted kept ranges give nothing", {{2, 2}, {5, 1}}, {{{0, 10}, 2}}, {}},
        {"no kept ranges", {}, {{{0, 10}, 2}}, {}},
        {"kept ranges are not sorted", {{8, 10}, {0, 2}}, {}, {piece(8, 10, 1), piece(0, 2, 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(RetimePlan::segments(c.kept, c.retime), c.expected) << c.name;
}

TEST(RetimePlan, AmongManyRetimesWithOneStartTheFirstInTheTrackDecides) {
    // More retimes than a short insertion sort handles, so an unstable sort
    // could let a later one win.
    std::vector<RetimeSegment> retime;
    for (int i = 0; i < 40; ++i) retime.push_back({{1.0, 3.0 + i}, 1.5 + i});
    // The retimes end at 3, 4, 5 and so on. The first rules from 1 to 3 at speed 1.5; once it has
    // ended, the second, with speed 2.5 and an end at 4, takes over.
    EXPECT_EQ(RetimePlan::segments({{0, 4}}, retime), (Pieces{piece(0, 1, 1), piece(1, 3, 1.5), piece(3, 4, 2.5)}));
}

TEST(RetimePlan, CompositionDurationDividesByFlooredSpeed) {
    // One second at speed 0.01 lasts 1 / 0.01 = 100 seconds. The floor is applied again in this
    // division, so a stored speed of 0 also gives 100 instead of infinity.
    EXPECT_DOUBLE_EQ(piece(1, 2, 0.01).compositionDurationSec(), 100);
    EXPECT_DOUBLE_EQ(piece(10, 20, 2).compositionDurationSec(), 5);
    EXPECT_DOUBLE_EQ(piece(0, 1, 0).compositionDurationSec(), 100);  // set directly below the floor
    EXPECT_DOUBLE_EQ(piece(5, 3, 1).compositionDurationSec(), 0);
}

}  // namespace
}  // namespace klipo
