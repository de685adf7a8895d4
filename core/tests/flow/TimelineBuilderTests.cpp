/*
 * Checks how a done report's step marks become timeline events, and how the recorder rate is
 * picked. Each mark's time is taken relative to the flow start, multiplied by the rate and then
 * shifted by the offset passed to build, while its region is multiplied by the report's display
 * scale. Events come out sorted by index, and a mark with a value that is no longer finite is
 * dropped whole, so the result can still be encoded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/flow/TimelineBuilder.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

const Timeline::Video video{1179, 2556, 60};

TEST(TimelineBuilder, BuildsEventsFromTheFixtureReport) {
    DoneReport report = decodeFromFile<DoneReport>(std::string(KLIPO_FIXTURES_DIR) + "/flow/done.json");
    Timeline t = TimelineBuilder::build(report, 2.0, video, 1.0);
    EXPECT_EQ(t.video, video);
    // Stops the test on a wrong count, because the lines below index up to 3.
    ASSERT_EQ(t.events.size(), 4u);
    // Sorted by index, equal indexes in report order.
    EXPECT_EQ(t.events[0], Timeline::Event(1, "tap", 3.5, PixelRect{30, 60, 90, 120}, "Sign in", 3.75, std::nullopt));
    EXPECT_EQ(t.events[1].label, "first");
    EXPECT_EQ(t.events[2].label, "second");
    EXPECT_EQ(t.events[3].type, "swipe");
    EXPECT_DOUBLE_EQ(t.events[3].tSec, 6.0);
    EXPECT_NEAR(t.events[3].endSec.value_or(0), 6.9, 1e-12);
    // Passes only when all three are unset; a single set field would make the whole condition
    // true.
    EXPECT_FALSE(t.events[3].regionPx || t.events[3].label || t.events[3].actionSec);
}

TEST(TimelineBuilder, RateScalesFromFlowStartAndScaleDefaultsToOne) {
    DoneReport report(100, 110, {DoneReport::StepMark(0, 101.5, 0, LogicalRect{10, 20, 30, 40}, "swipe", std::nullopt,
                                                      std::nullopt, std::nullopt)},
                      std::nullopt, std::nullopt);
    Timeline t = TimelineBuilder::build(report, 2.0, video, 0.98);
    ASSERT_EQ(t.events.size(), 1u);
    // 2.0 + (101.5 − 100) × 0.98 = 3.47: the rate acts on the time since the flow start, not on
    // the offset.
    EXPECT_NEAR(t.events[0].tSec, 3.47, 1e-12);
    EXPECT_EQ(t.events[0].regionPx, (PixelRect{10, 20, 30, 40}));
    EXPECT_EQ(t.events[0].type, "swipe");
    EXPECT_FALSE(t.events[0].actionSec || t.events[0].endSec);

    EXPECT_TRUE(TimelineBuilder::build(DoneReport(1, 2, {}, 2.0, std::nullopt), 0, video, 1).events.empty());
}

TEST(TimelineBuilder, ManyMarksWithOneIndexKeepTheirReportOrder) {
    // More marks than a short insertion sort handles, so an unstable sort
    // would visibly reorder them.
    std::vector<DoneReport::StepMark> marks;
    // Every third mark gets index 2 and the others index 1, so the labels must run 1, 2, 4, 5 ...
    // 38 and then 0, 3, 6 ... 39.
    for (int i = 0; i < 40; ++i)
        marks.emplace_back(i % 3 == 0 ? 2 : 1, 100.0 + i, 0, std::nullopt, std::nullopt, std::to_string(i),
                           std::nullopt, std::nullopt);
    Timeline t = TimelineBuilder::build(DoneReport(100, 200, marks, std::nullopt, std::nullopt), 0, video, 1);
    ASSERT_EQ(t.events.size(), 40u);
    std::vector<std::string> labels;
    for (const auto& e : t.events) labels.push_back(*e.label);
    std::vector<std::string> expected;
    for (int index : {1, 2})
        for (int i = 0; i < 40; ++i)
            if ((i % 3 == 0 ? 2 : 1) == index) expected.push_back(std::to_string(i));
    EXPECT_EQ(labels, expected);
}

TEST(TimelineBuilder, MarksWhoseTimesOrRegionOverflowAreLeftOutSoTheTimelineCanBeWritten) {
    // The largest finite double: multiplied by 1.5 it becomes infinity, which JSON has no number
    // for.
    const double huge = 1.7976931348623157e308;
    std::vector<DoneReport::StepMark> marks = {
        DoneReport::StepMark(0, 101, 0, LogicalRect{1, 2, 3, 4}, std::nullopt, "kept", 101.5, 102),
        DoneReport::StepMark(1, huge, 0, std::nullopt, std::nullopt, "start", std::nullopt, std::nullopt),
        DoneReport::StepMark(2, 102, 0, std::nullopt, std::nullopt, "action", huge, std::nullopt),
        DoneReport::StepMark(3, 102, 0, std::nullopt, std::nullopt, "end", std::nullopt, huge),
        DoneReport::StepMark(4, 102, 0, LogicalRect{huge, 0, 10, 10}, std::nullopt, "region", std::nullopt,
                             std::nullopt),
    };
    // Flow start at −huge: every time minus it overflows, the kept mark's too.
    Timeline t = TimelineBuilder::build(DoneReport(-huge, 200, marks, std::nullopt, std::nullopt), 0, video, 1.5);
    // 101 + huge rounds back to huge, and the rate of 1.5 then carries it past the largest double.
    EXPECT_TRUE(t.events.empty());
    EXPECT_NO_THROW(encodedJSON(t));

    // Times scaled by the rate overflow; a region at the edge of a double does not.
    t = TimelineBuilder::build(DoneReport(100, 200, marks, std::nullopt, std::nullopt), 0, video, 1.5);
    // One infinite field is enough to lose a mark: "action" and "end" have an ordinary start time
    // of 102 and still go.
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].label, "kept");
    EXPECT_EQ(t.events[1].label, "region");
    EXPECT_NO_THROW(encodedJSON(t));

    // Extreme but finite times stay; a display scale that overflows a region
    // drops the marks with one.
    t = TimelineBuilder::build(DoneReport(100, 200, marks, huge, std::nullopt), 0, video, 1);
    std::vector<std::string> labels;
    for (const auto& e : t.events) labels.push_back(e.label.value_or(""));
    // Twice huge is already infinite, so the small region {1, 2, 3, 4} of "kept" goes too. Without
    // a region the scale does not matter, and huge − 100 at a rate of 1 stays finite.
    EXPECT_EQ(labels, (std::vector<std::string>{"start", "action", "end"}));
    EXPECT_NO_THROW(encodedJSON(t));
}

// The rate is pixel / device if that falls in a window that admits 0.85 and 1.05 but not 0.84 or
// 1.06, and 1.0 otherwise. −9 / −10 would give 0.9, inside the window, yet yields 1.0, so the
// signs matter as well as the quotient.
TEST(TimeMapping, RecorderRateWindow) {
    struct Case {
        std::optional<double> pixel;
        double device, rate;
    } cases[] = {
        {9.5, 10, 0.95}, {8.5, 10, 0.85}, {8.4, 10, 1.0}, {10.5, 10, 1.05}, {10.6, 10, 1.0},
        {std::nullopt, 10, 1.0}, {9.5, 0, 1.0}, {0, 10, 1.0}, {-9, -10, 1.0}, {std::nan(""), 10, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeMapping::recorderRate(c.pixel, c.device), c.rate) << c.pixel.value_or(-1) << "/" << c.device;
}

}  // namespace
}  // namespace klipo
