#include <gtest/gtest.h>

#include <limits>

#include "core/titlecards/TitleCardResolver.hpp"

namespace klipo {
namespace {

using Steps = std::map<std::int64_t, TitleCardResolver::StepTime>;

Cut cut(double start, double end) { return Cut(Cut::Kind::trim, TimeRangeSec(start, end)); }

// Resolves a time that step 0 produces exactly (no dwell), so each stage can
// be tested from a chosen raw time.
double resolveFrom(double t, const std::vector<Cut>& cuts, const std::vector<RetimeSegment>& retime = {},
                   const std::vector<TimeRangeSec>& captions = {}, double outputDurationSec = 100) {
    return TitleCardResolver::insertionSec(TitleCardAnchor::afterStep(0), Steps{{0, {t, 0, 0}}}, cuts, retime,
                                           captions, outputDurationSec);
}

TEST(TitleCardResolver, RawTimeFollowsTheAnchor) {
    const Steps steps{{2, {4.0, 300, 500}}};
    auto raw = [&](const TitleCardAnchor& anchor, double duration = 12) {
        return TitleCardResolver::insertionSec(anchor, steps, {}, {}, {}, duration);
    };
    EXPECT_EQ(raw(TitleCardAnchor::afterStep(2)), 4.8);  // after both dwells
    EXPECT_EQ(raw(TitleCardAnchor::afterStep(5)), 0);    // a step not in the map
    EXPECT_EQ(raw(TitleCardAnchor::atStart()), 0);
    EXPECT_EQ(raw(TitleCardAnchor::custom()), 0);
    EXPECT_EQ(raw(TitleCardAnchor::atEnd()), 12);
    EXPECT_EQ(raw(TitleCardAnchor::atEnd(), -3), 0);
}

// The raw time of every anchor, the fallback 0 of a missing step included,
// goes through the same snaps and limits.
TEST(TitleCardResolver, EveryAnchorIsSnappedAndLimited) {
    const Steps steps{{2, {4.0, 300, 500}}};
    const std::vector<Cut> nearZero{cut(0.3, 1.0)};
    const std::vector<TimeRangeSec> overZero{{-1.0, 0.5}};
    for (const auto& anchor : {TitleCardAnchor::atStart(), TitleCardAnchor::custom(), TitleCardAnchor::afterStep(5)}) {
        EXPECT_EQ(TitleCardResolver::insertionSec(anchor, steps, nearZero, {}, {}, 12), 0.3);
        EXPECT_EQ(TitleCardResolver::insertionSec(anchor, steps, {}, {}, overZero, 12), 0.5);
    }
    EXPECT_EQ(TitleCardResolver::insertionSec(TitleCardAnchor::atEnd(), steps, {cut(11.8, 13)}, {}, {}, 12), 11.8);
    // Snapped past the output's end, then limited back to it.
    EXPECT_EQ(TitleCardResolver::insertionSec(TitleCardAnchor::atEnd(), steps, {cut(12.2, 13)}, {}, {}, 12), 12);
    EXPECT_EQ(TitleCardResolver::insertionSec(TitleCardAnchor::afterStep(2), steps, {cut(5.0, 6.0)}, {}, {}, 12), 5.0);
}

TEST(TitleCardResolver, SnapsToTheNearestCutEdgeWithinReach) {
    // 5.0 - 4.8 and 4.8 - 4.6 are the same double: the first edge met wins.
    ASSERT_EQ(5.0 - 4.8, 4.8 - 4.6);
    EXPECT_EQ(resolveFrom(4.8, {cut(5.0, 6.0), cut(4.5, 4.6)}), 5.0);
    EXPECT_EQ(resolveFrom(4.8, {cut(4.5, 4.6), cut(5.0, 6.0)}), 4.6);
    EXPECT_EQ(resolveFrom(4.8, {cut(5.2, 6.0)}), 4.8);  // 0.4 away
    EXPECT_EQ(resolveFrom(4.8, {cut(5.1, 6.0), cut(4.0, 4.75)}), 4.75);  // a later, strictly nearer edge wins
    EXPECT_EQ(resolveFrom(12, {cut(11.7, 12.5)}, {}, {}, 12), 11.7);     // atEnd snaps back too
}

TEST(TitleCardResolver, LeavesRetimedStretchesByTheNearerEnd) {
    EXPECT_EQ(resolveFrom(3.0, {}, {{{2.0, 5.0}, 2}}), 2.0);
    EXPECT_EQ(resolveFrom(4.0, {}, {{{2.0, 5.0}, 0.5}}), 5.0);
    EXPECT_EQ(resolveFrom(3.5, {}, {{{2.0, 5.0}, 2}}), 5.0);            // halfway goes to the end
    EXPECT_EQ(resolveFrom(3.0, {}, {{{2.0, 5.0}, 1.0000000001}}), 3.0);  // normal speed within 1e-9
    EXPECT_EQ(resolveFrom(2.0, {}, {{{2.0, 5.0}, 2}}), 2.0);            // an edge is not inside
    // One pass in order: the move out of the second segment is not tested
    // against the first again.
    EXPECT_EQ(resolveFrom(4.0, {}, {{{4.0, 8.0}, 2}, {{2.5, 4.5}, 2}}), 4.5);
}

TEST(TitleCardResolver, LeavesCaptionWindowsIncludingTheirEdges) {
    EXPECT_EQ(resolveFrom(2.0, {}, {}, {{2.0, 6.0}}), 2.0);  // on the start: nearest end is the start
    EXPECT_EQ(resolveFrom(6.0, {}, {}, {{2.0, 6.0}}), 6.0);
    EXPECT_EQ(resolveFrom(3.0, {}, {}, {{2.0, 6.0}}), 2.0);
    EXPECT_EQ(resolveFrom(4.0, {}, {}, {{2.0, 6.0}}), 6.0);  // tie goes to the end
    EXPECT_EQ(resolveFrom(4.0, {}, {}, {{2.0, 6.0}, {5.0, 6.5}}), 6.5);  // pushed on into the next window
    // Stages run in order: cut snap, then retime, then captions.
    EXPECT_EQ(resolveFrom(4.8, {cut(5.0, 6.0)}, {{{4.0, 5.5}, 2}}, {{5.3, 5.6}}), 5.6);
}

TEST(TitleCardResolver, ResultStaysWithinTheOutput) {
    EXPECT_EQ(resolveFrom(-2, {}), 0);
    EXPECT_EQ(resolveFrom(20, {}, {}, {}, 12), 12);
    EXPECT_EQ(resolveFrom(5, {}, {}, {}, -1), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(resolveFrom(nan, {}, {}, {}, 12), 0);
    EXPECT_EQ(resolveFrom(5, {}, {}, {}, nan), 0);
}

}  // namespace
}  // namespace klipo
