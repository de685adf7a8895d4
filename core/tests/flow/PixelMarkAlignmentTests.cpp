/*
 * Checks how PixelMarkAlignment moves the times of a timeline onto detected blips. The actions and
 * ends of the events serve as anchors; align orders anchors and blips by time, leaves out the
 * surplus on the longer side, and picks the pairing with the lowest score within the offset limit.
 * Hand-made cases fix single rules such as ties, repair and restoring. A slow reference that tries
 * each possible choice is then compared with align on random input, and a large case shows that
 * align itself does not list the choices.
 */
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/flow/PixelMarkAlignment.hpp"

namespace klipo {
namespace {

using Event = Timeline::Event;

// The optionals at the end are the action and end times, the two values that can act as anchors;
// tSec is the start, which only follows its action.
Event event(std::int64_t index, double tSec, std::optional<double> action, std::optional<double> end = std::nullopt) {
    return Event(index, "tap", tSec, std::nullopt, std::nullopt, action, end);
}

Timeline timeline(std::vector<Event> events) { return Timeline{{100, 200, 30}, std::move(events)}; }

TEST(PixelMarkAlignment, NothingToAlignLeavesTheTimelineUnchanged) {
    Timeline withActions = timeline({event(0, 0.9, 1.0), event(1, 1.8, 2.0, 2.5)});
    auto noBlips = PixelMarkAlignment::align(withActions, {}, 1, 5);
    EXPECT_EQ(noBlips.timeline, withActions);
    EXPECT_EQ(noBlips.matched, 0);
    // Two actions and one end make three anchors. They are counted in expected even when there is
    // nothing to pair them with.
    EXPECT_EQ(noBlips.expected, 3);

    Timeline noAnchors = timeline({event(0, 1, std::nullopt)});
    auto r = PixelMarkAlignment::align(noAnchors, {1.0}, 1, 5);
    EXPECT_EQ(r.timeline, noAnchors);
    EXPECT_EQ(r.expected, 0);
}

TEST(PixelMarkAlignment, EqualCountsShiftActionsAndStarts) {
    Timeline input = timeline({event(0, 0.8, 1.0), event(1, 1.9, 2.0), event(2, 2.5, 3.0)});
    // The blips arrive out of order; align has to sort them before pairing.
    auto r = PixelMarkAlignment::align(input, {3.05, 1.05, 2.05}, 0.2, 0);
    EXPECT_EQ(r.matched, 3);
    EXPECT_EQ(r.expected, 3);
    // Each start moves by the same 0.05 as its action, so the lead time is kept: 0.8 before 1.0
    // becomes 0.85 before 1.05.
    const double expectedStarts[] = {0.85, 1.95, 2.55};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(*r.timeline.events[i].actionSec, 1.05 + static_cast<double>(i), 1e-12);
        EXPECT_NEAR(r.timeline.events[i].tSec, expectedStarts[i], 1e-12);
    }

    // The offsets of 0.05 exceed the limit of 0.04. With no valid pairing, the whole timeline
    // stays as it was.
    auto tooFar = PixelMarkAlignment::align(input, {1.05, 2.05, 3.05}, 0.04, 0);
    EXPECT_EQ(tooFar.timeline, input);
    EXPECT_EQ(tooFar.matched, 0);
}

TEST(PixelMarkAlignment, ExtraBlipsNeedEnoughGapsAndTheBestChoiceWins) {
    Timeline input = timeline({event(0, 1, 1.0), event(1, 2, 2.0), event(2, 3, 3.0)});
    // Leaving out 1.5 gives offsets of 0.02 throughout and a score of 0.05 * 0.06 = 0.003. Leaving
    // out 1.02 is also within the limit of 0.6, but its offsets of 0.5, 0.02 and 0.02 score 0.027
    // + 0.48 = 0.507.
    std::vector<double> blips{1.02, 1.5, 2.02, 3.02};
    // Four blips for three anchors need one gap, and an allowance of 0 refuses that before any
    // score counts.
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
    // Only leaving out the middle anchor fits the limit: dropping the first would pair 1.1 with
    // 2.0, and dropping the last would pair 3.1 with 2.0.
    auto r = PixelMarkAlignment::align(input, {1.1, 3.1}, 0.5, 1);
    EXPECT_EQ(r.matched, 2);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.1);
    EXPECT_EQ(r.timeline.events[1], input.events[1]);
    EXPECT_DOUBLE_EQ(*r.timeline.events[2].actionSec, 3.1);
}

TEST(PixelMarkAlignment, TieKeepsTheEarlierCandidateSoTheActionMovesToTheEarlierBlip) {
    Timeline input = timeline({event(0, 0.7, 1.0)});
    // Both blips are 0.5 away and score 0.025. The candidate that leaves out the later blip is
    // tried first, and an equal score does not replace it.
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
    // Pairing the blips with 1.4 and 2.3 gives offsets of -0.4 and -0.4 and a score of 0.04;
    // pairing them with 1.4 and 2.0 gives -0.4 and -0.1 and a score of 0.325.
    auto r = PixelMarkAlignment::align(endOnly, {1.0, 1.9}, 1, 1);
    EXPECT_EQ(r.matched, 2);
    const auto& e = r.timeline.events[1];
    EXPECT_DOUBLE_EQ(*e.endSec, 1.9);
    // The action is rebuilt from the new end and the input gap of 0.3, 1.9 - 0.3 = 1.6, and the
    // start keeps its lead of 0.2, giving 1.4.
    EXPECT_NEAR(*e.actionSec, 1.6, 1e-12);
    EXPECT_NEAR(e.tSec, 1.4, 1e-12);

    // The mirror case: the action is matched past the end, which follows it at the input gap.
    Timeline actionOnly = timeline({event(0, 0.4, 0.5), event(1, 0.9, 1.0, 1.2)});
    // Both actions shift by 0.5 for a score of 0.05. The action at 1.5 then lies past the end at
    // 1.2, which moves to 1.5 + 0.2 = 1.7.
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
    // One pair less one restored event gives 0. A count of 0 therefore does not prove an unchanged
    // timeline: event 0 has moved to 1.01.
    EXPECT_EQ(r.matched, 0);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.01);
    EXPECT_EQ(r.timeline.events[1], input.events[1]);
}

TEST(PixelMarkAlignment, AnchorsAtOneTimeKeepEventOrderActionBeforeEnd) {
    // 20 events acting at one instant, the last also ending then: anchors of
    // equal time stay in creation order, so blip k goes to the k-th of them.
    std::vector<Event> events;
    // The number of events matters. Common std::sort implementations use insertion sort on short
    // ranges, which would hide an unstable order.
    for (int i = 0; i < 20; ++i) events.push_back(event(i, 4.5, 5.0));
    events.back().endSec = 5.0;
    std::vector<double> blips;
    for (int k = 0; k < 21; ++k) blips.push_back(4.9 + 0.01 * k);
    auto r = PixelMarkAlignment::align(timeline(events), blips, 0.5, 0);
    ASSERT_EQ(r.expected, 21);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_DOUBLE_EQ(*r.timeline.events[i].actionSec, blips[i]) << i;
    EXPECT_DOUBLE_EQ(*r.timeline.events[19].endSec, blips[20]);
    EXPECT_EQ(r.matched, 21);
}

TEST(PixelMarkAlignment, NotANumberBlipsAreOrderedLastAndNeverPaired) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Timeline input = timeline({event(0, 0.8, 1.0), event(1, 1.8, 2.0)});
    // NaN breaks the ordering that std::sort requires when compared with a plain less-than, so
    // align needs an order that places it. The 30 further values make the list long enough for a
    // real sort, and the allowance of 40 covers the 33 blips left over.
    std::vector<double> blips{nan, 2.02, nan, 1.02, nan};
    for (int i = 0; i < 30; ++i) blips.push_back(i % 2 ? nan : 40.0 + i);
    auto r = PixelMarkAlignment::align(input, blips, 0.1, 40);
    EXPECT_EQ(r.matched, 2);
    EXPECT_DOUBLE_EQ(*r.timeline.events[0].actionSec, 1.02);
    EXPECT_DOUBLE_EQ(*r.timeline.events[1].actionSec, 2.02);
}

// A literal transcription of the matching rules: every left-out subset built
// up front with an explicit stack, then scored in order. Small inputs only.
struct ReferenceAnchor {
    // Position in the timeline's event vector, not the index stored in the event.
    std::size_t event;
    bool isEnd;
    double time;
};

// Lists the subsets of d positions out of n. The stack hands back the last pushed branch first, so
// later positions come out first: n = 3 and d = 1 gives {2}, {1}, {0}. Ties are decided by this
// order, so it must not change. With d = 0 the result is one empty subset, which makes equal
// counts a single candidate.
std::vector<std::vector<std::size_t>> combinations(std::size_t n, std::size_t d) {
    std::vector<std::vector<std::size_t>> out;
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stack{{0, {}}};
    while (!stack.empty()) {
        // Copies the entry, because a reference into the stack would dangle after pop_back.
        auto [start, subset] = stack.back();
        stack.pop_back();
        if (subset.size() == d) {
            out.push_back(subset);
            continue;
        }
        // Stops once too few positions remain to fill the subset: for n = 3 and d = 2 the first
        // position can be 0 or 1.
        for (std::size_t i = start; i + (d - subset.size()) <= n; ++i) {
            auto next = subset;
            next.push_back(i);
            stack.emplace_back(i + 1, next);
        }
    }
    return out;
}

// The (anchor, blip) pairs the rules choose, or none.
std::optional<std::vector<std::pair<ReferenceAnchor, double>>> referencePairs(const Timeline& t,
                                                                              std::vector<double> blips,
                                                                              double maxOffset) {
    std::vector<ReferenceAnchor> anchors;
    for (std::size_t i = 0; i < t.events.size(); ++i) {
        // The action goes in before the end, and the stable sort below keeps that order when both
        // have the same time.
        if (t.events[i].actionSec) anchors.push_back({i, false, *t.events[i].actionSec});
        if (t.events[i].endSec) anchors.push_back({i, true, *t.events[i].endSec});
    }
    std::stable_sort(anchors.begin(), anchors.end(), [](auto& a, auto& b) { return a.time < b.time; });
    std::sort(blips.begin(), blips.end());
    // The longer side has n entries, and d of them must be left out to make the sides equal.
    std::size_t e = anchors.size(), b = blips.size(), n = std::max(e, b), d = e > b ? e - b : b - e;
    double best = std::numeric_limits<double>::max();
    std::optional<std::vector<std::pair<ReferenceAnchor, double>>> chosen;
    for (const auto& leftOut : combinations(n, d)) {
        // Collects the positions that stay, in rising order, so that pairing by k never crosses
        // two pairs.
        std::vector<std::size_t> kept;
        for (std::size_t p = 0; p < n; ++p)
            if (std::find(leftOut.begin(), leftOut.end(), p) == leftOut.end()) kept.push_back(p);
        std::vector<std::pair<ReferenceAnchor, double>> pairs;
        for (std::size_t k = 0; k < kept.size(); ++k)
            pairs.emplace_back(e > b ? anchors[kept[k]] : anchors[k], e > b ? blips[k] : blips[kept[k]]);
        std::vector<double> offsets;
        bool rejected = false;
        for (auto& [anchor, blip] : pairs) {
            offsets.push_back(blip - anchor.time);
            // Written as a negated comparison so that a NaN offset is rejected as well.
            if (!(std::fabs(offsets.back()) <= maxOffset)) rejected = true;
        }
        if (rejected) continue;
        double sumAbs = 0, sumDelta = 0;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            sumAbs += std::fabs(offsets[k]);
            if (k > 0) sumDelta += std::fabs(offsets[k] - offsets[k - 1]);
        }
        // Changes between neighbouring offsets weigh far more than the offsets themselves, so a
        // steady shift is cheap: 0.1 and 0.1 score 0.01, while 0.1 and -0.1 score 0.21.
        double score = 0.05 * sumAbs + sumDelta;
        // Strictly less, so the first of several equal candidates wins.
        if (score < best) {
            best = score;
            chosen = pairs;
        }
    }
    return chosen;
}

TEST(PixelMarkAlignment, AgreesWithTheLiteralRulesOnRandomInputs) {
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may give other numbers with a different one.
    std::mt19937 random(20261214);
    for (int round = 0; round < 400; ++round) {
        // Dyadic times in half the rounds make exact score ties common.
        bool dyadic = round % 2 == 0;
        auto time = [&](double lo, double hi) {
            double x = std::uniform_real_distribution<double>(lo, hi)(random);
            // Rounds to eighths, which doubles hold exactly: 3.2 becomes 3.25.
            return dyadic ? std::round(x * 8) / 8 : x;
        };
        std::vector<Event> events;
        int eventCount = std::uniform_int_distribution<int>(1, 5)(random);
        for (int i = 0; i < eventCount; ++i) {
            double action = time(0, 20);
            // Ends, when present, lie far enough behind so the repair pass never runs.
            std::optional<double> end;
            if (random() % 3 == 0) end = action + 30;
            events.push_back(event(i, action - 0.25, action, end));
        }
        Timeline input = timeline(events);
        std::vector<double> blips;
        // Every fourth round puts blips symmetrically around actions: equal scores.
        bool symmetric = round % 4 == 0;
        for (const auto& ev : events) {
            if (symmetric) {
                blips.push_back(*ev.actionSec - 0.25);
                if (random() % 2 == 0) blips.push_back(*ev.actionSec + 0.25);
                // Ends get no blip in symmetric rounds, so they are surplus anchors there.
                continue;
            }
            // About a quarter of the actions and half of the ends stay without a blip, so that
            // either side can be the longer one.
            if (random() % 4 != 0) blips.push_back(*ev.actionSec + time(-0.5, 0.5));
            if (ev.endSec && random() % 2 == 0) blips.push_back(*ev.endSec + time(-0.5, 0.5));
        }
        int extras = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < extras; ++i) blips.push_back(time(0, 50));
        std::shuffle(blips.begin(), blips.end(), random);
        double maxOffset = dyadic ? 0.5 : time(0.2, 2);

        // An allowance of 1000 is far above any difference in counts here, which leaves the offset
        // limit and the score to decide.
        auto result = PixelMarkAlignment::align(input, blips, maxOffset, 1000);
        auto pairs = blips.empty() ? std::nullopt : referencePairs(input, blips, maxOffset);
        if (!pairs) {
            EXPECT_EQ(result.timeline, input) << "round " << round;
            EXPECT_EQ(result.matched, 0) << "round " << round;
            continue;
        }
        Timeline expected = input;
        for (const auto& [anchor, blip] : *pairs) {
            auto& ev = expected.events[anchor.event];
            if (anchor.isEnd) {
                ev.endSec = blip;
            } else {
                ev.actionSec = blip;
                // Takes the lead time off the blip in one step. Regrouping the sum can change the
                // last bit of the result, which an exact comparison would report.
                ev.tSec = blip - (anchor.time - input.events[anchor.event].tSec);
            }
        }
        EXPECT_EQ(result.timeline, expected) << "round " << round;
        EXPECT_EQ(result.matched, static_cast<std::int64_t>(pairs->size())) << "round " << round;
    }
}

TEST(PixelMarkAlignment, HugeGapAllowanceStaysBounded) {
    // 400 anchors and 200 blips: C(400, 200) ≈ 1e119 ways to leave anchors
    // out. None is stored, and prefixes that cannot win are cut off.
    std::vector<Event> events;
    for (int i = 0; i < 400; ++i) events.push_back(event(i, i, i + 0.5));
    Timeline input = timeline(events);
    std::vector<double> blips;
    // A blip for each second anchor, 0.02 late. Anchors are 1 apart and the limit is 0.1, so a
    // blip fits no other anchor.
    for (int i = 0; i < 400; i += 2) blips.push_back(i + 0.52);
    auto r = PixelMarkAlignment::align(input, blips, 0.1, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.matched, 200);
    EXPECT_EQ(r.expected, 400);
    for (int i = 0; i < 400; ++i) {
        double expected = i % 2 == 0 ? i + 0.52 : i + 0.5;
        EXPECT_NEAR(*r.timeline.events[static_cast<std::size_t>(i)].actionSec, expected, 1e-9) << i;
    }
    EXPECT_EQ(PixelMarkAlignment::align(input, blips, 0.1, -1).matched, 0);
    // The counts differ by 200, so 199 is the largest allowance that must still refuse.
    EXPECT_EQ(PixelMarkAlignment::align(input, blips, 0.1, 199).matched, 0);
}

}  // namespace
}  // namespace klipo
