/*
 * Exercises the mapping between source time and reel time when footage is cut, retimed and
 * interrupted by cards. Cards are first resolved against the uncut length, then segments merges
 * them with the kept ranges into one ordered list. The queries take that list, so most tests build
 * one and ask it in both directions. Source and reel seconds drift apart after a cut, a card or a
 * retime, so it matters which of the two an argument is in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/timeline/ReelTimeline.hpp"

namespace klipo {
namespace {

using RT = ReelTimeline;
using Seg = RT::ReelSegment;
using Time = RT::SegmentTime;

// resolvedCards is given this local type directly, which works because these two members are all
// it needs.
struct Card {
    double insertionSec = 0;
    double durationSec = 0;
};

Seg footage(double a, double b, double speed = 1) { return Seg::footage({TimeRangeSec(a, b), speed}); }

// Keeps the required order: cards are resolved before segments sees them. The default length of
// 100 lies beyond the footage used here, so insertions are limited by it only when a test passes a
// smaller one.
std::vector<Seg> build(std::vector<TimeRangeSec> kept, std::vector<Card> cards, double preCut = 100,
                       std::vector<RetimeSegment> retime = {}) {
    return RT::segments(kept, retime, RT::resolvedCards(cards, preCut));
}

TEST(ReelTimeline, ResolvesCardsClampedSortedAndDropsEmptyOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a length of 10, the insertion at -2 moves to 0 and the one at 50 moves to 10. Zero,
    // negative and NaN durations drop the card, but a NaN insertion only counts as 0. The first
    // number expected is the position in this list, which survives dropping and sorting and orders
    // the three cards at 0.
    std::vector<Card> cards{{5, 1}, {-2, 1}, {50, 2}, {3, 0}, {3, -1}, {nan, 1}, {2, nan}, {0, 3}};
    std::vector<RT::ResolvedCard> expected{{1, 0, 1}, {5, 0, 1}, {7, 0, 3}, {0, 5, 1}, {2, 10, 2}};
    EXPECT_EQ(RT::resolvedCards(cards, 10), expected);
    EXPECT_EQ(RT::resolvedCards(std::vector<Card>{{4, 1}}, -3)[0].insertionSec, 0);
}

TEST(ReelTimeline, CutBetweenKeptRanges) {
    auto s = build({{0, 5}, {8, 10}}, {});
    EXPECT_EQ(s, (std::vector<Seg>{footage(0, 5), footage(8, 10)}));
    EXPECT_DOUBLE_EQ(RT::outputDuration(s), 7);
    EXPECT_EQ(RT::cutSeams(s), std::vector<double>{5});
    // Source second 6 was cut out, so it maps to reel second 5, where the next kept piece starts.
    // Going back from 5 gives 8, because the border belongs to the later piece.
    EXPECT_DOUBLE_EQ(RT::compositionSec(6, s), 5);
    EXPECT_EQ(RT::locate(5, s), Time::footage(8));
    EXPECT_DOUBLE_EQ(RT::preCutSec(5, s), 8);
}

TEST(ReelTimeline, CardSplitsAPiece) {
    auto s = build({{0, 10}}, {{3, 2}});
    EXPECT_EQ(s, (std::vector<Seg>{footage(0, 3), Seg::card(0, 3, 2), footage(3, 10)}));
    // The insertion point itself maps to the start of the card. Just after it, 3.5 has the card's
    // two seconds added and gives 5.5.
    EXPECT_DOUBLE_EQ(RT::compositionSec(3, s), 3);
    EXPECT_DOUBLE_EQ(RT::compositionSec(3.5, s), 5.5);
    EXPECT_EQ(RT::locate(4, s), Time::card(0, 1));
    // Reel second 4 is inside the card, where no footage runs, so source time holds at the
    // insertion point.
    EXPECT_DOUBLE_EQ(RT::preCutSec(4, s), 3);
    EXPECT_EQ(RT::compositionRange(0, s), TimeRangeSec(3, 5));
    EXPECT_TRUE(RT::cutSeams(s).empty());
    // The border between segments belongs to the later one; the end to the last.
    EXPECT_EQ(RT::locate(3, s), Time::card(0, 0));
    EXPECT_EQ(RT::locate(5, s), Time::footage(3));
    EXPECT_EQ(RT::locate(12, s), Time::footage(10));
    EXPECT_EQ(RT::locate(-1, s), Time::footage(0));
    EXPECT_EQ(RT::locate(99, s), Time::footage(10));
    EXPECT_EQ(RT::locate(std::nan(""), s), Time::footage(0));
}

TEST(ReelTimeline, CardBetweenKeptRangesSeparatesThePiecesWithoutASeam) {
    auto s = build({{0, 5}, {8, 10}}, {{6, 1.5}});
    EXPECT_EQ(s, (std::vector<Seg>{footage(0, 5), Seg::card(0, 6, 1.5), footage(8, 10)}));
    // 5.5 and 7 are both cut out and snap forward to the footage after the card, at 5 + 1.5 = 6.5.
    // Second 6 is cut out as well, but it equals the card's insertion and so finds the card's
    // start at 5.
    EXPECT_DOUBLE_EQ(RT::compositionSec(5.5, s), 6.5);
    EXPECT_DOUBLE_EQ(RT::compositionSec(7, s), 6.5);
    EXPECT_DOUBLE_EQ(RT::compositionSec(6, s), 5);
    EXPECT_TRUE(RT::cutSeams(s).empty());
}

TEST(ReelTimeline, CardsAtTheEdgesOpenAndCloseTheReel) {
    auto opening = build({{0, 10}}, {{0, 2}});
    EXPECT_TRUE(opening.front().isCard());
    EXPECT_DOUBLE_EQ(RT::compositionSec(0, opening), 0);
    EXPECT_DOUBLE_EQ(RT::compositionSec(-1, opening), 2);  // snaps to the first footage piece

    auto closing = build({{0, 10}}, {{25, 2}}, 10);
    EXPECT_EQ(closing, (std::vector<Seg>{footage(0, 10), Seg::card(0, 10, 2)}));
    EXPECT_DOUBLE_EQ(RT::compositionSec(10, closing), 10);  // the card's start
    EXPECT_DOUBLE_EQ(RT::compositionSec(11, closing), 12);  // after everything
    EXPECT_EQ(RT::locate(12, closing), Time::card(0, 2));
}

TEST(ReelTimeline, EqualInsertionsStandInIndexOrderAndOnlyTheFirstSplits) {
    // The first card splits the footage at 4. The second then stands at an existing border, so no
    // empty footage piece may appear between the two.
    auto s = build({{0, 10}}, {{4, 1}, {4, 2}});
    EXPECT_EQ(s, (std::vector<Seg>{footage(0, 4), Seg::card(0, 4, 1), Seg::card(1, 4, 2), footage(4, 10)}));
    EXPECT_DOUBLE_EQ(RT::compositionSec(4, s), 4);
    EXPECT_EQ(RT::compositionRange(1, s), TimeRangeSec(5, 7));
}

TEST(ReelTimeline, DroppedCardHasNoRangeAndNoTime) {
    auto s = build({{0, 10}}, {{4, 0}});
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(RT::compositionRange(0, s), std::nullopt);
}

TEST(ReelTimeline, RetimedPieceMapsBothWays) {
    auto s = build({{0, 4}, {10, 20}}, {}, 100, {{{10, 20}, 2}});
    // The second piece starts at reel second 4 and plays at double speed, so two reel seconds
    // later the source is at 10 + 2 * 2 = 14. The total is 4 + 10 / 2 = 9.
    EXPECT_EQ(RT::locate(6, s), Time::footage(14));
    EXPECT_DOUBLE_EQ(RT::compositionSec(14, s), 6);
    EXPECT_DOUBLE_EQ(RT::outputDuration(s), 9);
}

TEST(ReelTimeline, OverlappingPiecesGiveNoSeam) {
    auto s = build({{0, 5}, {4, 8}, {8, 9}, {12, 13}}, {});
    // A seam needs the source to jump forward. 4 lies before the previous end of 5, and 8 carries
    // straight on, so only the jump from 9 to 12 counts, at 5 + 4 + 1 = 10.
    EXPECT_EQ(RT::cutSeams(s), std::vector<double>{10});
}

TEST(ReelTimeline, EmptyListIsNeutral) {
    std::vector<Seg> none;
    EXPECT_EQ(RT::outputDuration(none), 0);
    EXPECT_TRUE(RT::cutSeams(none).empty());
    EXPECT_EQ(RT::locate(3, none), Time::footage(0));
    EXPECT_EQ(RT::compositionSec(3, none), 0);
    EXPECT_EQ(RT::preCutSec(3, none), 0);
    EXPECT_EQ(RT::compositionRange(0, none), std::nullopt);
}

}  // namespace
}  // namespace klipo
