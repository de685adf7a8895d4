/*
 * Runs a table of cut lists through VideoPostProcess::keptRanges and compares the time ranges left
 * over with those written out by hand.
 */
#include "render/export/VideoPostProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klipo {
namespace {

// Bounds pass through unchecked here, since the table needs starts below 0, ends past the duration
// and reversed pairs.
Cut cut(double start, double end) { return Cut(Cut::Kind::trim, TimeRangeSec(start, end)); }

TEST(VideoPostProcess, KeptRangesAreWhatTheCutsLeave) {
    struct Case {
        std::string name;
        double duration;
        std::vector<Cut> cuts;
        // Compared as a whole vector, so order and count matter: cutting 6–7 and 1–2 from 10 must
        // give 0–1, 2–6, 7–10 in that order, with no empty range added.
        std::vector<TimeRangeSec> kept;
    };
    const Case cases[] = {
        {"no cuts", 10, {}, {{0, 10}}},
        {"no duration", 0, {}, {}},
        {"overlapping cuts act as one", 10, {cut(2, 4), cut(3, 6)}, {{0, 2}, {6, 10}}},
        {"touching cuts act as one", 10, {cut(2, 4), cut(4, 6)}, {{0, 2}, {6, 10}}},
        {"a cut before the start is clamped", 10, {cut(-1, 1)}, {{1, 10}}},
        {"a cut past the end is clamped", 10, {cut(8, 12)}, {{0, 8}}},
        {"everything cut", 10, {cut(0, 10)}, {}},
        {"cuts out of order", 10, {cut(6, 7), cut(1, 2)}, {{0, 1}, {2, 6}, {7, 10}}},
        {"an empty cut removes nothing", 10, {cut(5, 5)}, {{0, 10}}},
        {"a reversed cut removes nothing", 10, {cut(6, 4)}, {{0, 10}}},
        {"a cut inside another", 10, {cut(1, 8), cut(2, 3)}, {{0, 1}, {8, 10}}},
    };
    for (const Case& c : cases) {
        // A failed EXPECT_EQ does not stop the loop, so the trace tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoPostProcess::keptRanges(c.duration, c.cuts), c.kept);
    }
}

}  // namespace
}  // namespace klipo
