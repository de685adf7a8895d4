/*
 * Checks the beat grid: beat length from the tempo, snapping of times to beats, and JSON reading
 * and writing. Beats lie at the offset plus whole multiples of beatDuration(), in both directions.
 * The tempo's lower limit applies when the grid is used and not when it is stored, so a bpm of 0
 * is written back as 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/timeline/BeatGrid.hpp"

namespace klipo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(BeatGrid, MissingKeysGiveHundredBpmAtZero) {
    for (const char* json : {"{}", R"({"bpm": null, "offsetSec": null})"}) {
        BeatGrid grid = decode<BeatGrid>(json);
        EXPECT_EQ(grid, BeatGrid(100, 0)) << json;
        EXPECT_DOUBLE_EQ(grid.beatDuration(), 0.6);
    }
}

TEST(BeatGrid, SnapsToNearestBeatWithHalvesGoingLater) {
    // Beats fall at -0.25, 0.25, 0.75, 1.25 and so on. For t = 1.0 the distance from the offset is
    // 0.75, or 1.5 beats, which rounds to 2 and gives 1.25. For t = -0.5 it is -1.5 beats, which
    // must round up to -1; std::round would go to -2.
    const BeatGrid grid(120, 0.25);
    EXPECT_EQ(grid.beatDuration(), 0.5);
    struct Case {
        double t, beat;
    };
    const Case cases[] = {
        {1.1, 1.25},   {1.0, 1.25},    // half way between 0.75 and 1.25
        {0.0, 0.25},   {-0.3, -0.25},  // half way between -0.25 and 0.25, then before the offset
        {-0.5, -0.25}, {0.25, 0.25},   // half way below the offset still goes later
        {0.74, 0.75},  {100.0, 100.25},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(grid.nearestBeat(c.t), c.beat) << "t = " << c.t;
}

TEST(BeatGrid, TempoBelowOneCountsAsOneBpm) {
    // Each of these acts as 1 bpm, so beats are 60 seconds apart: 29 falls back to 0, the half-way
    // 30 goes on to 60, and -31 is nearer to -60.
    for (double bpm : {0.0, -5.0, 0.5, nan, -inf}) {
        const BeatGrid grid(bpm, 0);
        EXPECT_EQ(grid.beatDuration(), 60) << bpm;
        EXPECT_EQ(grid.nearestBeat(29), 0) << bpm;
        EXPECT_EQ(grid.nearestBeat(30), 60) << bpm;
        EXPECT_EQ(grid.nearestBeat(-31), -60) << bpm;
    }
}

TEST(BeatGrid, InfiniteTempoLeavesTimesUnsnapped) {
    const BeatGrid grid(inf, 0);
    // 60 divided by infinity is 0, and a grid with no step has no beats to choose from, so the
    // time is returned as it came.
    EXPECT_EQ(grid.beatDuration(), 0);
    EXPECT_EQ(grid.nearestBeat(1.3), 1.3);
}

TEST(BeatGrid, StoredTempoIsWrittenBackUnchanged) {
    BeatGrid grid = decode<BeatGrid>(R"({"bpm": 0, "offsetSec": -1.5})");
    EXPECT_EQ(grid, BeatGrid(0, -1.5));
    EXPECT_EQ(encodedJSON(grid), "{\n  \"bpm\": 0,\n  \"offsetSec\": -1.5\n}");
    EXPECT_EQ(encodedJSON(BeatGrid()), "{\n  \"bpm\": 100,\n  \"offsetSec\": 0\n}");
}

TEST(BeatGrid, NonNumberFailsWithTypeMismatch) {
    for (const char* json : {R"({"bpm": "120"})", R"({"offsetSec": true})"}) {
        const DecodingError e = testing::decodingError<BeatGrid>(json);
        EXPECT_EQ(e.kind, DecodingError::Kind::typeMismatch) << json;
    }
}

}  // namespace
}  // namespace klipo
