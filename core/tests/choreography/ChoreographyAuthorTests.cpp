/*
 * Checks the code that turns named phone moves and flips into keyframe tracks. A move is resolved
 * to an offset and scale for the output size, either for the standard phone or for a flat frame
 * rectangle. Track builders then sort the timed input, apply lead times and floors, and drop
 * redundant moves. Finally the entrance and exit clips are spliced around the pose and placement
 * tracks. Many expected numbers come from these shared constants, so changing a margin or a lead
 * shifts several tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

using CA = ChoreographyAuthor;
using Move = CA::PhoneMove;

// Offset and scale are fixed dummies here; these keys differ just in time and move name, which is
// enough for tests about filtering and splicing.
DevicePlacementKeyframe key(double t, const char* move) { return DevicePlacementKeyframe(t, {0, 0}, 1, move); }

// Shows a key without a move as "-", so that it stays visible in a comparison.
std::vector<std::string> movesOf(const std::vector<DevicePlacementKeyframe>& track) {
    std::vector<std::string> out;
    for (const auto& k : track) out.push_back(k.move.value_or("-"));
    return out;
}

TEST(PhoneMove, MatchesRawValuesExactly) {
    EXPECT_EQ(CA::phoneMove("park-left"), Move::parkLeft);
    EXPECT_EQ(CA::phoneMove("PARK-LEFT"), std::nullopt);
    EXPECT_EQ(CA::phoneMove("left"), std::nullopt);
    std::vector<std::string> names;
    for (Move m : CA::allPhoneMoves) names.emplace_back(CA::rawValue(m));
    EXPECT_EQ(names, (std::vector<std::string>{"center", "park-left", "park-right", "hero-zoom", "offscreen-bottom",
                                               "scan-top", "scan-bottom"}));
    EXPECT_EQ(decode<Move>(R"("scan-bottom")"), Move::scanBottom);
    // Decoding throws for an unknown name, whereas `phoneMove` above returns `nullopt`.
    EXPECT_THROW(decode<Move>(R"("hero-rise")"), DecodingError);
}

TEST(ChoreographyAuthor, ResolvesMovesForLandscapeAndPortraitOutputs) {
    struct Case {
        Move move;
        double width, height, x, y, scale;
    };
    // Left and right parks mirror each other in x, the two scans in y. In portrait the parked
    // phone is limited to 0.43 of the output width, so parkLeft gives (0.05 + 0.43 / 2 − 0.5) /
    // (1920 / 1080) × 0.8 = −0.10575. In landscape the scale cap of 1 applies first.
    const Case cases[] = {
        {Move::center, 1920, 1080, 0, 0, 1},
        {Move::heroZoom, 1920, 1080, 0, -0.02, 1.15},
        {Move::offscreenBottom, 1080, 1920, 0, 0.88844, 0.9},
        {Move::parkLeft, 1920, 1080, -0.4811712, 0, 1},
        {Move::parkRight, 1920, 1080, 0.4811712, 0, 1},
        {Move::scanTop, 1920, 1080, 0, 0.58584, 2.4},
        {Move::scanBottom, 1920, 1080, 0, -0.58584, 2.4},
        {Move::parkLeft, 1080, 1920, -0.10575, 0, 0.6091464520288512},
        {Move::parkRight, 1080, 1920, 0.10575, 0, 0.6091464520288512},
        {Move::scanTop, 1080, 1920, 0, 0.0880434782608695, 1.2466252971753233},
        {Move::scanBottom, 1080, 1920, 0, -0.0880434782608695, 1.2466252971753233},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(CA::rawValue(c.move)) + " at " + std::to_string(int(c.width)));
        auto p = CA::resolvePlacement(c.move, c.width, c.height);
        EXPECT_NEAR(p.offset.x, c.x, 1e-12);
        EXPECT_NEAR(p.offset.y, c.y, 1e-12);
        EXPECT_NEAR(p.scale, c.scale, 1e-15);
    }
}

TEST(ChoreographyAuthor, TreatsAnOutputWidthBelowOneAsOne) {
    // NaN has to land on 1 as well, although it compares false with everything; a plain "less than
    // one" test would let it through.
    for (double width : {0.0, -50.0, 0.5, std::nan("")}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(CA::resolvePlacement(Move::parkLeft, width, 1080), CA::resolvePlacement(Move::parkLeft, 1, 1080));
        auto scan = CA::resolvePlacement(Move::scanTop, width, 1080);
        EXPECT_TRUE(std::isfinite(scan.offset.y));
    }
    // Zero height: the caps apply and the offset stays finite.
    EXPECT_EQ(CA::resolvePlacement(Move::parkRight, 1920, 0), (CA::ResolvedPlacement{{0, 0}, 1}));
    EXPECT_EQ(CA::resolvePlacement(Move::scanBottom, 1920, 0).scale, 2.4);
    EXPECT_EQ(CA::resolvePlacement2D(Move::parkLeft, PixelRect{0, 0, 100, 200}, 1920, 0).offset.x, 0);
}

TEST(ChoreographyAuthor, ResolvesMovesForAFlatFrame) {
    PixelRect frame{760, 90, 400, 900};  // 1920 × 1080 output
    auto park = CA::resolvePlacement2D(Move::parkLeft, frame, 1920, 1080);
    // The frame covers fw = 0.2083 of the width and fh = 0.8333 of the height. The limits are 0.9
    // / fh = 1.08 and 0.43 / fw = 2.064, so the cap of 1 decides the scale.
    double fw = 400.0 / 1920, fh = 900.0 / 1080;
    double s = std::min(std::min(0.9 / fh, 0.43 / fw), 1.0);
    EXPECT_EQ(park.scale, s);
    // Puts the phone's left edge 0.05 into the output, then converts the distance from the centre
    // to offset units: −0.3458 / 0.5625 × 0.8 ≈ −0.492.
    EXPECT_DOUBLE_EQ(park.offset.x, (0.05 + fw * s / 2 - 0.5) / (1080.0 / 1920) * 0.8);
    auto hidden = CA::resolvePlacement2D(Move::offscreenBottom, frame, 1920, 1080);
    // Half the output height plus half the phone's height at scale 0.9, 0.5 + 0.375 = 0.875, so
    // the phone is just out of view.
    EXPECT_DOUBLE_EQ(hidden.offset.y, 0.5 + fh * 0.9 / 2);
    auto scan = CA::resolvePlacement2D(Move::scanBottom, frame, 1920, 1080);
    EXPECT_EQ(scan.scale, 2.4);
    // Scaled by 2.4 the phone is twice the output height, so 0.45 − 1 = −0.55 brings its lower
    // edge to 0.45 from the centre, leaving a margin of 0.05.
    EXPECT_DOUBLE_EQ(scan.offset.y, 0.45 - fh * 2.4 / 2);
    // The hero zoom does not depend on the frame, so both resolvers have to agree.
    EXPECT_EQ(CA::resolvePlacement2D(Move::heroZoom, frame, 1920, 1080),
              CA::resolvePlacement(Move::heroZoom, 1920, 1080));
    // A degenerate frame hits the caps instead of dividing by zero.
    auto empty = CA::resolvePlacement2D(Move::parkRight, PixelRect{}, 1920, 1080);
    EXPECT_EQ(empty.scale, 1);
}

TEST(ChoreographyAuthor, PlacementTrackOpensLeadsAndSkipsRepeats) {
    // Even without moves the track has a key at time 0: hidden below the output when the flag is
    // true, centred when it is false.
    auto opening = CA::placementTrack({}, true, 1920, 1080);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0], DevicePlacementKeyframe(0, {0, 0.88844}, 0.9, "offscreen-bottom"));
    EXPECT_EQ(CA::placementTrack({}, false, 1920, 1080)[0], DevicePlacementKeyframe(0, {0, 0}, 1, "center"));

    // The input is out of time order and gets sorted. Each move starts 0.45 s early, so the one at
    // 2.0 lands on 1.55; the second scan-top at 5 repeats the current move and is dropped.
    auto track = CA::placementTrack({{2.0, Move::scanTop}, {0.2, Move::heroZoom}, {5, Move::scanTop}}, false,
                                    1920, 1080);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[1].tSec, 0.05);  // 0.2 − 0.45, floored
    EXPECT_EQ(track[1].move, "hero-zoom");
    EXPECT_EQ(track[2].tSec, 1.55);
    auto scan = CA::resolvePlacement(Move::scanTop, 1920, 1080);
    EXPECT_EQ(track[2], DevicePlacementKeyframe(1.55, scan.offset, scan.scale, "scan-top"));

    // A first move equal to the opening one adds nothing.
    EXPECT_EQ(CA::placementTrack({{1, Move::center}}, false, 1920, 1080).size(), 1u);
    EXPECT_EQ(movesOf(CA::placementTrack({{2, Move::parkLeft}, {5, Move::parkLeft}}, false, 1920, 1080)),
              (std::vector<std::string>{"center", "park-left"}));
}

TEST(ChoreographyAuthor, ShortCentreVisitsBetweenTheSameParkAreDropped) {
    struct Case {
        std::vector<CA::TimedMove> moves;
        std::vector<std::string> expected;
    };
    // A centre visit of 1 s between two left parks disappears together with the return key, since
    // the phone has then never left. A visit of 2 s is kept, and so is a short one that leads to
    // the other side.
    const Case cases[] = {
        {{{2, Move::parkLeft}, {3, Move::center}, {4, Move::parkLeft}}, {"center", "park-left"}},
        {{{2, Move::parkLeft}, {4, Move::center}, {6, Move::parkLeft}},
         {"center", "park-left", "center", "park-left"}},
        {{{2, Move::parkLeft}, {3, Move::center}, {4, Move::parkRight}},
         {"center", "park-left", "center", "park-right"}},
    };
    for (const auto& c : cases) EXPECT_EQ(movesOf(CA::placementTrack(c.moves, false, 1920, 1080)), c.expected);

    EXPECT_TRUE(CA::smoothCenterJitter({}).empty());
    // Keys without a move never match.
    std::vector<DevicePlacementKeyframe> unnamed = {key(0, "park-left"), DevicePlacementKeyframe(1, {0, 0}, 1),
                                                    key(2, "park-left")};
    EXPECT_EQ(CA::smoothCenterJitter(unnamed), unnamed);
    // A centre key at the very end has no return to drop.
    std::vector<DevicePlacementKeyframe> trailing = {key(0, "park-right"), key(1, "center")};
    EXPECT_EQ(CA::smoothCenterJitter(trailing), trailing);
}

TEST(ChoreographyAuthor, FlipTrackTurnsOnceMorePerFlipInTimeOrder) {
    // The flips are given out of order and sorted first. The track opens with the base pose at 0,
    // and each flip adds another 360 to y: 10, 370, 730. The total keeps growing because going
    // back to 10 would turn the phone the other way. The flip at 0.0 is moved to 0.05, clear of
    // the opening key.
    auto track = CA::flipTrack({2.0, 0.0}, {5, 10, 0});
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[0], (DevicePoseKeyframe{0, {5, 10, 0}}));
    EXPECT_EQ(track[1], (DevicePoseKeyframe{0.05, {5, 370, 0}}));
    EXPECT_EQ(track[2], (DevicePoseKeyframe{2.0, {5, 730, 0}}));
    EXPECT_TRUE(CA::flipTrack({}, {5, 10, 0}).empty());

    // Times that are not numbers sort last and come out at the floor, never out of order.
    auto odd = CA::flipTrack({std::nan(""), 3, 1}, {0, 0, 0});
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[1].tSec, 1);
    EXPECT_EQ(odd[2].tSec, 3);
    EXPECT_EQ(odd[3].tSec, 0.05);
}

TEST(ChoreographyAuthor, ParkedPhoneTurnsTowardsTheText) {
    EXPECT_EQ(CA::parkPoseBlend(0.02), 0);
    // The sign of the offset does not matter for the amount, just for the direction of the turn in
    // `parkedPose`.
    EXPECT_DOUBLE_EQ(CA::parkPoseBlend(-0.085), 0.5);
    EXPECT_EQ(CA::parkPoseBlend(0.5), 1);
    EXPECT_EQ(CA::parkPoseBlend(std::nan("")), 0);
    // The second argument weakens the blend: 30 halves a full one, and 45 in either direction
    // removes it.
    EXPECT_DOUBLE_EQ(CA::parkPoseBlend(0.5, 30), 0.5);
    EXPECT_EQ(CA::parkPoseBlend(0.5, -45), 0);

    EXPECT_EQ(CA::parkedPose({10, 0, 4}, 0.02), (Vector3{10, 0, 4}));
    // At full blend the base tilt is replaced by (2, ±30, 0). A phone parked left turns by +30 and
    // one parked right by −30, while a base already tilted by 50 comes back unchanged.
    EXPECT_EQ(CA::parkedPose({10, 0, 4}, -0.2), (Vector3{2, 30, 0}));
    EXPECT_EQ(CA::parkedPose({10, 0, 4}, 0.2), (Vector3{2, -30, 0}));
    EXPECT_EQ(CA::parkedPose({50, 3, 4}, -0.4), (Vector3{50, 3, 4}));
}

TEST(ChoreographyAuthor, ParksOppositeTheTextZone) {
    EXPECT_EQ(CA::moveForZone("left"), Move::parkRight);
    EXPECT_EQ(CA::moveForZone("right"), Move::parkLeft);
    // Zone names are case-sensitive, and anything unrecognised falls back to the centre.
    EXPECT_EQ(CA::moveForZone("Left"), Move::center);
    EXPECT_EQ(CA::moveForZone(""), Move::center);
}

TEST(ChoreographyAuthor, SplicesEntranceAndExitAroundTheTracks) {
    const auto& entrance = TeaserChoreography::heroRise();  // 1.0 s, ends at tilt (8, −3, 0)
    const auto& exit = TeaserChoreography::exitUp();        // 0.8 s, starts at tilt (10, 14, 2)
    // The entrance covers 0 to 1.0 and the exit 5.0 − 0.8 = 4.2 to 5.0. Keys inside or exactly on
    // those bounds give way to the clips, so just the pose key at 2 and the placement key at 3
    // survive.
    std::vector<DevicePoseKeyframe> pose = {{0.5, {1, 1, 1}}, {1.0, {2, 2, 2}}, {2, {3, 3, 3}}, {4.2, {4, 4, 4}}};
    std::vector<DevicePlacementKeyframe> placement = {key(1.0, "a"), key(3, "b"), key(4.2, "c")};
    auto spliced = CA::applyEntranceExit(pose, placement, {0, 10, 0}, 5.0, entrance, exit);
    ASSERT_TRUE(spliced);

    const auto& p = spliced->poseTrack;
    // Five entrance keys, one surviving key and two exit keys.
    ASSERT_EQ(p.size(), 5u + 1u + 2u);
    EXPECT_EQ(p[0], (DevicePoseKeyframe{0, {52, 5, 0}}));  // (60, −8, 0) + (0, 10, 0) − (8, −3, 0)
    EXPECT_EQ(p[4], (DevicePoseKeyframe{1.0, {0, 10, 0}}));
    EXPECT_EQ(p[5], (DevicePoseKeyframe{2, {3, 3, 3}}));
    EXPECT_DOUBLE_EQ(p[6].tSec, 4.2);
    // The exit is shifted so that its first tilt equals the base pose, which avoids a jump when it
    // begins; its own movement of (0, 4, 2) is then added on top.
    EXPECT_EQ(p[6].tiltDegrees, (Vector3{0, 10, 0}));
    EXPECT_DOUBLE_EQ(p[7].tSec, 5.0);
    EXPECT_EQ(p[7].tiltDegrees, (Vector3{0, 14, 2}));

    const auto& m = spliced->placementTrack;
    ASSERT_EQ(m.size(), 4u + 1u + 3u);
    // Entrance placement keys are copied unchanged; the base pose shifts tilts, not offsets.
    EXPECT_EQ(std::vector(m.begin(), m.begin() + 4), entrance.placement);
    EXPECT_EQ(m[4], key(3, "b"));
    EXPECT_DOUBLE_EQ(m[5].tSec, 4.2);
    EXPECT_EQ(m[5].move, "exit-up");
    EXPECT_EQ(m[7].offset, (NormalizedVec2{-0.1, 1.0}));

    // Exit placement keys are rebuilt: scale floored, label kept, mark dropped.
    TeaserChoreography::Clip marked = exit;
    marked.placement[1].scale = 0.01;
    marked.placement[1].atMark = MarkRef{"Pay"};
    auto rebuilt = CA::applyEntranceExit(pose, placement, {0, 10, 0}, 5.0, entrance, marked);
    ASSERT_TRUE(rebuilt);
    // Index 6 is the second exit key, after four entrance keys, the surviving key and the first
    // exit key.
    const auto& exitKey = rebuilt->placementTrack[6];
    EXPECT_DOUBLE_EQ(exitKey.tSec, 4.6);
    EXPECT_EQ(exitKey.scale, 0.05);
    EXPECT_FALSE(exitKey.atMark);
    EXPECT_EQ(exitKey.offset, (NormalizedVec2{-0.08, 0.55}));

    TeaserChoreography::Clip longEntrance = entrance;
    longEntrance.durationSec = 1.5;
    TeaserChoreography::Clip shortExit = exit;
    shortExit.durationSec = 1.0;
    // The clips take 1.5 + 1.0 = 2.5 s. With a total of 3.0 exactly 0.5 s is left, which is
    // refused; 3.0001 leaves slightly more and is accepted. A NaN total is refused too, so no
    // track gets undefined times.
    EXPECT_FALSE(CA::applyEntranceExit(pose, placement, {}, 3.0, longEntrance, shortExit));
    EXPECT_FALSE(CA::applyEntranceExit(pose, placement, {}, std::nan(""), entrance, exit));
    EXPECT_TRUE(CA::applyEntranceExit(pose, placement, {}, 3.0001, longEntrance, shortExit));
}

}  // namespace
}  // namespace klipo
