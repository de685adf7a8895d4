#include <gtest/gtest.h>

#include <limits>

#include "core/captions/CaptionLaneLayout.hpp"
#include "core/captions/CaptionSnap.hpp"

namespace klipo {
namespace {

using Rows = std::map<std::int64_t, std::int64_t>;
using Window = CaptionLaneLayout::Window;

TEST(CaptionLaneLayout, OverlappingWindowsStackAndTouchingOnesShareARow) {
    EXPECT_TRUE(CaptionLaneLayout::rowAssignment({}, {}).empty());
    const std::vector<Window> windows = {{0, {0, 2}}, {1, {1, 3}}, {2, {2, 4}}};
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {}), (Rows{{0, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(CaptionLaneLayout::maxConcurrent({{0, 2}, {1, 3}, {2, 4}}), 2);
}

TEST(CaptionLaneLayout, WindowsGoInStartOrderThenIndexOrder) {
    // Given out of order: index 5 starts first; 3 and 4 start together.
    const std::vector<Window> windows = {{4, {1, 2}}, {3, {1, 2}}, {5, {0, 5}}};
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {}), (Rows{{5, 0}, {3, 1}, {4, 2}}));
}

TEST(CaptionLaneLayout, APinnedRowOpensFreeRowsAboveIt) {
    const std::vector<Window> windows = {
        {0, {0, 2}},  // row 0
        {1, {0.5, 1}},  // pinned to row 3: rows 1 and 2 stand empty
        {2, {2.5, 3}},  // after row 0's end: row 0
        {3, {2.6, 4}},  // overlaps row 0 again: the free row 1
        {4, {2.7, 4}},  // row 2, still free
        {5, {2.8, 4}},  // row 3 ended at 1: free again
    };
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {{1, 3}}),
              (Rows{{0, 0}, {1, 3}, {2, 0}, {3, 1}, {4, 2}, {5, 3}}));
}

TEST(CaptionLaneLayout, PinnedWindowsMayOverlapAndKeepTheLaterEnd) {
    const std::vector<Window> windows = {{0, {0, 5}}, {1, {1, 2}}, {2, {3, 4}}};
    // Both pinned into row 0 on top of window 0; its end stays 5, so the
    // unpinned window 2 cannot share it.
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {{1, 0}}), (Rows{{0, 0}, {1, 0}, {2, 1}}));
}

TEST(CaptionLaneLayout, NegativeOrHugePinsNeitherFailNorGrowRows) {
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const std::vector<Window> windows = {{0, {0, 2}}, {1, {0, 2}}, {2, {0, 2}}};
    // A negative pin is no row: the window is placed as if unpinned.
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {{1, -4}}), (Rows{{0, 0}, {1, 1}, {2, 2}}));
    // A far pin costs nothing; the rows below it stay free for the others.
    EXPECT_EQ(CaptionLaneLayout::rowAssignment(windows, {{0, huge}}), (Rows{{0, huge}, {1, 0}, {2, 1}}));
}

TEST(CaptionLaneLayout, MaxConcurrentIgnoresEmptyReversedAndTouchingRanges) {
    const struct {
        std::vector<TimeRangeSec> ranges;
        std::int64_t expected;
    } cases[] = {
        {{}, 0},
        {{{1, 1}}, 0},
        {{{3, 1}, {2, 0}}, 0},
        {{{0, 1}, {1, 2}, {2, 3}}, 1},
        {{{0, 10}, {1, 2}, {1.5, 3}, {2, 4}}, 3},
        {{{0, std::numeric_limits<double>::quiet_NaN()}, {0, 1}}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptionLaneLayout::maxConcurrent(c.ranges), c.expected);
}

using Guide = CaptionSnap::Guide;
using enum CaptionSnap::GuideKind;

TEST(CaptionSnap, SnapsEachAxisToTheNearestGuideWithinTheThreshold) {
    const struct {
        PixelRect proposed;
        double threshold;
        PixelRect expected;
        std::vector<Guide> guides;
    } cases[] = {
        // centerX 3 px away; no vertical guide near y 500.
        {{757, 400, 400, 100}, 8, {760, 400, 400, 100}, {{centerX, 960}}},
        {{749, 400, 400, 100}, 8, {749, 400, 400, 100}, {}},
        // Left edge 4 away; the bottom edge 2 away.
        {{100, 882, 400, 100}, 10, {96, 884, 400, 100}, {{leftEdge, 96}, {bottomEdge, 984}}},
        // Right edge and the vertical centre.
        {{1420, 489, 400, 100}, 10, {1424, 490, 400, 100}, {{rightEdge, 1824}, {centerY, 540}}},
        // Top edge within reach along with nothing else.
        {{300, 90, 400, 100}, 10, {300, 96, 400, 100}, {{topEdge, 96}}},
        {{757, 400, 400, 100}, -1, {757, 400, 400, 100}, {}},
        {{757, 400, 400, 100}, 0, {757, 400, 400, 100}, {}},
        {{760, 96, 400, 100}, 0, {760, 96, 400, 100}, {{centerX, 960}, {topEdge, 96}}},
    };
    for (const auto& c : cases) {
        const CaptionSnap::Result result = CaptionSnap::resolve(c.proposed, 1920, 1080, 96, c.threshold);
        EXPECT_EQ(result.rect, c.expected) << c.proposed.x << "," << c.proposed.y;
        EXPECT_EQ(result.guides, c.guides) << c.proposed.x << "," << c.proposed.y;
    }
}

TEST(CaptionSnap, TheSmallerDistanceWinsAndTheCentreWinsATie) {
    // A 200-wide rect on a 400-wide canvas with inset 96: centre and left
    // edge lines sit 4 px apart.
    const struct {
        double x;
        Guide guide;
        double snappedX;
    } cases[] = {
        {97, {leftEdge, 96}, 96},   // left 1 away, centre 3
        {99, {centerX, 200}, 100},  // centre 1 away, left 3
        {98, {centerX, 200}, 100},  // both 2 away: the centre
    };
    for (const auto& c : cases) {
        const auto result = CaptionSnap::resolve({c.x, 10, 200, 50}, 400, 2000, 96, 10);
        ASSERT_FALSE(result.guides.empty());
        EXPECT_EQ(result.guides.front(), c.guide) << c.x;
        EXPECT_EQ(result.rect.x, c.snappedX) << c.x;
    }
}

}  // namespace
}  // namespace klipo
