#include <gtest/gtest.h>

#include <limits>

#include "core/flow/PixelMarkAlignment.hpp"

namespace klipo {
namespace {

using Event = Timeline::Event;
using Subset = std::vector<std::size_t>;

Event event(std::int64_t index, double tSec, std::optional<double> action, std::optional<double> end = std::nullopt) {
    return Event(index, "tap", tSec, std::nullopt, std::nullopt, action, end);
}

Timeline timeline(std::vector<Event> events) { return Timeline{{100, 200, 30}, std::move(events)}; }

std::vector<Subset> allSubsets(std::size_t n, std::size_t d) {
    std::vector<Subset> out;
    PixelMarkAlignment::Subsets subsets(n, d);
    Subset s;
    while (subsets.next(s)) out.push_back(s);
    return out;
}

TEST(PixelMarkAlignment, SubsetsComeInReverseLexicographicOrder) {
    EXPECT_EQ(allSubsets(4, 2), (std::vector<Subset>{{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}}));
    EXPECT_EQ(allSubsets(3, 1), (std::vector<Subset>{{2}, {1}, {0}}));
    EXPECT_EQ(allSubsets(3, 0), (std::vector<Subset>{{}}));
    EXPECT_EQ(allSubsets(2, 3), std::vector<Subset>{});
    EXPECT_EQ(allSubsets(5, 5), (std::vector<Subset>{{0, 1, 2, 3, 4}}));
    EXPECT_EQ(allSubsets(10, 4).size(), 210u);
}

TEST(PixelMarkAlignment, NothingToAlignLeavesTheTimelineUnchanged) {
    Timeline withActions = timeline({event(0, 0.9, 1.0), event(1, 1.8, 2.0, 2.5)});
    auto noBlips = PixelMarkAlignment::align(withActions, {}, 1, 5);
    EXPECT_EQ(noBlips.timeline, withActions);
    EXPECT_EQ(noBlips.matched, 0);
    EXPECT_EQ(noBlips.expected, 3);

    Timeline noAnchors = timeline({event(0, 1, std::nullopt)});
    auto r = PixelMarkAlignment::align(noAnchors, {1.0}, 1, 5);
    EXPECT_EQ(r.timeline, noAnchors);
    EXPECT_EQ(r.expected, 0);
}

TEST(PixelMarkAlignment, EqualCountsShiftActionsAndStarts) {
    Timeline input = timeline({event(0, 0.8, 1.0), event(1, 1.9, 2.0), event(2, 2.5, 3.0)});
    auto r = PixelMarkAlignment::align(input, {3.05, 1.05, 2.05}, 0.2, 0);
    EXPECT_EQ(r.matched, 3);
    EXPECT_EQ(r.expected, 3);
    const double expectedStarts[] = {0.85, 1.95, 2.55};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(*r.timeline.events[i].actionSec, 1.05 + static_cast<double>(i), 1e-12);
        EXPECT_NEAR(r.timeline.events[i].tSec, expectedStarts[i], 1e-12);
    }

    auto tooFar = PixelMarkAlignment::align(input, {1.05, 2.05, 3.05}, 0.04, 0);
    EXPECT_EQ(tooFar.timeline, input);
    EXPECT_EQ(tooFar.matched, 0);
}

TEST(PixelMarkAlignment, ExtraBlipsNeedEnoughGapsAndTheBestChoiceWins) {
    Timeline input = timeline({event(0, 1, 1.0), event(1, 2, 2.0), event(2, 3, 3.0)});
    std::vector<double> blips{1.02, 1.5, 2.02, 3.02};
    auto strict = PixelMarkAlignment::align(input, blips, 0.6, 0);
    EXPECT_EQ(strict.timeline, input);
    EXPECT_EQ(strict.matched, 0);

    auto r = PixelMarkAlignment::align(input, blips, 0.6, 1);
    EXPECT_EQ(r.matched, 3);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.02);
    EXPECT_DOUBLE_EQ(*r.timeline.events[1].actionSec, 2.02);
    EXPECT_DOUBLE_EQ(*r.timeline.events[2].actionSec, 3.02);
}

TEST(PixelMarkAlignment, MissedBlipLeavesTheUnmatchedAnchorAlone) {
    Timeline input = timeline({event(0, 1, 1.0), event(1, 2, 2.0), event(2, 3, 3.0)});
    auto r = PixelMarkAlignment::align(input, {1.1, 3.1}, 0.5, 1);
    EXPECT_EQ(r.matched, 2);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.1);
    EXPECT_EQ(r.timeline.events[1], input.events[1]);
    EXPECT_DOUBLE_EQ(*r.timeline.events[2].actionSec, 3.1);
}

TEST(PixelMarkAlignment, TieKeepsTheEarlierCandidateSoTheActionMovesToTheEarlierBlip) {
    Timeline input = timeline({event(0, 0.7, 1.0)});
    auto r = PixelMarkAlignment::align(input, {1.5, 0.5}, 1, 1);
    EXPECT_EQ(r.matched, 1);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 0.5);
    EXPECT_NEAR(r.timeline.events[0].tSec, 0.2, 1e-12);
}

TEST(PixelMarkAlignment, RepairPassRebuildsTheUnmatchedSide) {
    // The steady -0.4 shift of the first event makes the second event's end,
    // not its action, the better partner of the blip at 1.9; the end then
    // lands before the action.
    Timeline endOnly = timeline({event(0, 1.2, 1.4), event(1, 1.8, 2.0, 2.3)});
    auto r = PixelMarkAlignment::align(endOnly, {1.0, 1.9}, 1, 1);
    EXPECT_EQ(r.matched, 2);
    const auto& e = r.timeline.events[1];
    EXPECT_DOUBLE_EQ(*e.endSec, 1.9);
    EXPECT_NEAR(*e.actionSec, 1.6, 1e-12);
    EXPECT_NEAR(e.tSec, 1.4, 1e-12);

    // The mirror case: the action is matched past the end, which follows it at the input gap.
    Timeline actionOnly = timeline({event(0, 0.4, 0.5), event(1, 0.9, 1.0, 1.2)});
    auto a = PixelMarkAlignment::align(actionOnly, {1.0, 1.5}, 1, 1);
    EXPECT_EQ(a.matched, 2);
    EXPECT_DOUBLE_EQ(*a.timeline.events[1].actionSec, 1.5);
    EXPECT_NEAR(*a.timeline.events[1].endSec, 1.7, 1e-12);
    EXPECT_NEAR(a.timeline.events[1].tSec, 1.4, 1e-12);
}

TEST(PixelMarkAlignment, RestoredEventsLowerTheMatchedCount) {
    // Event 1 already has its end before its action and gets no blip: restored and counted.
    Timeline input = timeline({event(0, 1, 1.0), event(1, 3, 3.0, 2.9)});
    auto r = PixelMarkAlignment::align(input, {1.01}, 0.05, 2);
    EXPECT_EQ(r.expected, 3);
    EXPECT_EQ(r.matched, 0);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.01);
    EXPECT_EQ(r.timeline.events[1], input.events[1]);
}

TEST(PixelMarkAlignment, HugeGapAllowanceStaysBounded) {
    std::vector<Event> events;
    for (int i = 0; i < 24; ++i) events.push_back(event(i, i, i + 0.5));
    Timeline input = timeline(events);
    // 24 anchors, 12 blips: C(24, 12) = 2.7 million candidates, scored one at a time.
    std::vector<double> blips;
    for (int i = 0; i < 24; i += 2) blips.push_back(i + 0.52);
    auto r = PixelMarkAlignment::align(input, blips, 0.1, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.matched, 12);
    for (int i = 0; i < 24; ++i) {
        double expected = i % 2 == 0 ? i + 0.52 : i + 0.5;
        EXPECT_NEAR(*r.timeline.events[static_cast<std::size_t>(i)].actionSec, expected, 1e-12) << i;
    }
    EXPECT_EQ(PixelMarkAlignment::align(input, blips, 0.1, -1).matched, 0);
}

}  // namespace
}  // namespace klipo
