/*
 * Tests the editor window's small calculations: the timecode text, the export percentage and the
 * drag that resizes the timeline.
 */
#include "editor/app/editing/EditorWindowRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klipo {
namespace {

// Rounding comes first so that 59.95 becomes 1:00.0 and never 0:60.0. Minutes do not roll over
// into hours, and non-finite input reads as zero.
TEST(Timecode, ReadsMinutesAndTenthsRoundingBeforeTheSplit) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00.0"},       {7.34, "0:07.3"},       {65.3, "1:05.3"},   {600, "10:00.0"}, {3725.5, "62:05.5"},
        {61, "1:01.0"},      {59.94, "0:59.9"},      {59.95, "1:00.0"},  {119.96, "2:00.0"},
        {std::nan(""), "0:00.0"}, {std::numeric_limits<double>::infinity(), "0:00.0"},
        {-std::numeric_limits<double>::infinity(), "0:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(timecode(c.seconds), c.text) << c.seconds;
}

// Rounding 0.999 would show 100% before the export is complete.
TEST(ExportProgressText, TruncatesToAWholePercentage) {
    EXPECT_EQ(exportProgressText(0), "Exporting… 0%");
    EXPECT_EQ(exportProgressText(0.42), "Exporting… 42%");
    EXPECT_EQ(exportProgressText(0.999), "Exporting… 99%");
    EXPECT_EQ(exportProgressText(1.0), "Exporting… 100%");
}

// Each change carries the whole offset since the drag began, not a step. From 500, -100 asks for
// 600 and is held at 560; -50 then gives 550.
TEST(TimelineResize, FollowsTheDragFromItsStartWithinTheLimits) {
    TimelineResize resize;
    resize.height = 500;
    resize.change(-100);  // up 100
    EXPECT_EQ(resize.height, 560);
    resize.change(-50);  // back to 50 above the start
    EXPECT_EQ(resize.height, 550);
    resize.change(10000);
    EXPECT_EQ(resize.height, 120);
    resize.change(0);
    EXPECT_EQ(resize.height, 500);
    resize.end();
    EXPECT_FALSE(resize.startHeight);

    // Since end() cleared the start height, this drag measures from the current 500.
    resize.change(-3000);
    EXPECT_EQ(resize.height, 560);
    resize.end();
    resize.change(30);  // a new drag starts from 560
    EXPECT_EQ(resize.height, 530);
}

// The distance is measured diagonally: 6,7 is about 9.2 and falls short, 8,8 is about 11.3, and
// exactly 10 counts.
TEST(TimelineResize, ADragBeginsOnlyAfterTenPoints) {
    EXPECT_FALSE(TimelineResize::dragBegins(0, 9.9));
    EXPECT_FALSE(TimelineResize::dragBegins(6, 7));
    EXPECT_TRUE(TimelineResize::dragBegins(0, -10));
    EXPECT_TRUE(TimelineResize::dragBegins(8, 8));
}

}  // namespace
}  // namespace klipo
