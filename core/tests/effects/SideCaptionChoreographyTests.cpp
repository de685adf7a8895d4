/*
 * Checks how the phone is parked beside side captions on a landscape canvas, first on bare time
 * windows and then on whole documents. Windows group into clusters, clusters become park and
 * center moves, and moves are shifted off screen transitions. The later tests run
 * replanForLandscape and resetForPortrait on a spec and compare the device track and caption
 * positions they leave. A move's startSec is 0.45 s later than its key in the track, which links
 * the numbers of the two groups.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/choreography/TeaserChoreography.hpp"
#include "core/effects/EffectsCanvasGeometry.hpp"
#include "core/effects/SideCaptionChoreography.hpp"
#include "core/support/SeededRandom.hpp"

namespace klipo {
namespace {

namespace SCC = SideCaptionChoreography;
using PhoneMove = ChoreographyAuthor::PhoneMove;
using Windows = std::vector<TimeRangeSec>;

struct Move {
    double t;
    PhoneMove move;
};

// ASSERT_EQ returns from this helper only: a wrong count keeps the loop from reading past the end
// of actual, but the calling test goes on to its next list.
void expectMoves(const SCC::MoveList& actual, const std::vector<Move>& expected, const char* label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].startSec, expected[i].t, 1e-9) << label << " move " << i;
        EXPECT_EQ(actual[i].move, expected[i].move) << label << " move " << i;
    }
}

// The time a transition blocks runs from at − 0.1 to reveal + 0.1.
ScreenTransition transition(double at, double reveal) {
    ScreenTransition t;
    t.atSec = at;
    t.revealSec = reveal;
    return t;
}

// Without a KineticStyle the caption is not seated beside the phone, so replanning leaves its
// position unset.
Caption caption(std::string text, TimeRangeSec window, bool kinetic, std::optional<NormalizedPoint> position = {}) {
    Caption c;
    c.text = std::move(text);
    c.window = window;
    if (kinetic) c.kinetic = KineticStyle();
    c.position = position;
    return c;
}

// A landscape reel with three captions in two clusters and side captions on.
EffectsSpec landscapeReel() {
    // The gap from 5 to 6 is 1 s, so One and Two share a park. The gap from 8 to 14 is 6 s, so the
    // phone centers in between and Three gets the other side.
    EffectsSpec spec;
    spec.output = {1920, 1080, 30, OutputConfig::Aspect::landscape};
    Narration narration;
    narration.captions = {caption("One", {3, 5}, true), caption("Two", {6, 8}, false), caption("Three", {14, 16}, true)};
    spec.narration = narration;
    spec.sideCaptions = SideCaptionSettings();
    return spec;
}

// The gaps are 1 s and 5 s: a limit of 4 s gives two clusters, 0.5 s gives three.
const Windows threeWindows = {{0, 2}, {3, 5}, {10, 12}};

TEST(SideCaptionChoreography, ClustersAndMovesAlternateSides) {
    using Clusters = std::vector<std::vector<std::size_t>>;
    EXPECT_EQ(SCC::clusters(threeWindows, SCC::defaultClusterGapSec), (Clusters{{0, 1}, {2}}));
    // Clusters run in time order but hold indexes into the input, so the window at 10 s is index 0
    // in the last cluster.
    EXPECT_EQ(SCC::clusters({{10, 12}, {0, 2}, {3, 5}}, 4), (Clusters{{1, 2}, {0}}));
    // Window 0 runs to 9, so the gap to 12 is 3 s and all three join. Measured from window 1's end
    // at 2 it would be 10 s and split.
    EXPECT_EQ(SCC::clusters({{0, 9}, {1, 2}, {12, 13}}, 4), (Clusters{{0, 1, 2}}));  // the latest end counts
    EXPECT_EQ(SCC::clusters({}, 4), Clusters{});

    // A park is timed at its cluster's first start. A center comes 0.2 s after the last end plus
    // the 0.45 s lead, so 5 gives 5.65 and 12 gives 12.65.
    expectMoves(SCC::moves(threeWindows, 4, true),
                {{0, PhoneMove::parkLeft}, {5.65, PhoneMove::center}, {10, PhoneMove::parkRight},
                 {12.65, PhoneMove::center}},
                "first left");
    expectMoves(SCC::moves(threeWindows, 0.5, false),
                {{0, PhoneMove::parkRight}, {2.65, PhoneMove::center}, {3, PhoneMove::parkLeft},
                 {5.65, PhoneMove::center}, {10, PhoneMove::parkRight}, {12.65, PhoneMove::center}},
                "small gap");
}

TEST(SideCaptionChoreography, PlanPinsTheFirstPark) {
    SideCaptionSettings settings;
    // The first park is timed at 0.5 s although the caption starts at 3, so the phone is in place
    // before the text. The center still follows the caption's end.
    expectMoves(SCC::planMoves({{3, 5}}, settings, {}, false),
                {{0.5, PhoneMove::parkLeft}, {5.65, PhoneMove::center}}, "no entrance");
    expectMoves(SCC::planMoves({{3, 5}}, settings, {}, true),
                {{1.5, PhoneMove::parkLeft}, {5.65, PhoneMove::center}}, "after hero rise");
    // The caption's end at 0.2 would center the phone at 0.85, before the park at 1.5. The center
    // is raised to 1.5 so the moves stay in time order.
    expectMoves(SCC::planMoves({{0.1, 0.2}}, settings, {}, true),
                {{1.5, PhoneMove::parkLeft}, {1.5, PhoneMove::center}}, "early captions");
    EXPECT_TRUE(SCC::planMoves({}, settings, {transition(1, 2)}, false).empty());
}

// A move occupies the time from its key, 0.45 s before startSec, until it settles, and all of that
// must miss the blocked window. Here a park is pulled earlier if there is room, while a center is
// pushed later.
TEST(SideCaptionChoreography, MovesStayOutOfTransitionWindows) {
    // 3.0–3.5 blocks 2.9–3.6; a move takes about 0.893 s after its 0.45 s lead.
    const std::vector<ScreenTransition> transitions = {transition(3.0, 3.5)};
    // The park occupies 2.55 to 3.443 and the center 2.75 to 3.643, so both hit the window. The
    // last move begins at 4.55 and is clear.
    SCC::MoveList moves = {{3.0, PhoneMove::parkLeft}, {3.2, PhoneMove::center}, {5.0, PhoneMove::parkRight}};
    const double settle = 0.9 * 5.298317366548036 / (2 * 3.141592653589793 * 0.85);
    // Pulled, the park's key is 2.9 − 0.893 = 2.007, which is above the floor of 0.05. The
    // center's key goes to the window's end at 3.6, so its start is 4.05.
    expectMoves(SCC::avoidTransitions(moves, transitions, 0.05),
                {{2.9 - settle + 0.45, PhoneMove::parkLeft}, {4.05, PhoneMove::center}, {5.0, PhoneMove::parkRight}},
                "pulled before");
    // The last argument is the earliest key allowed: 2.007 is below 2.1, so the park is pushed to
    // 4.05 too and must keep its place ahead of the center.
    expectMoves(SCC::avoidTransitions(moves, transitions, 2.1),
                {{4.05, PhoneMove::parkLeft}, {4.05, PhoneMove::center}, {5.0, PhoneMove::parkRight}},
                "too early to pull");
    expectMoves(SCC::avoidTransitions(moves, {}, 0.05),
                {{3.0, PhoneMove::parkLeft}, {3.2, PhoneMove::center}, {5.0, PhoneMove::parkRight}}, "none");

    // Pushed from window to window, at most four times.
    std::vector<ScreenTransition> chain;
    // These block 2.9–3.4, 3.5–4.0 and so on. The 0.1 s gaps are too short for a move, so each
    // push lands against the next window.
    for (int i = 0; i < 6; ++i) chain.push_back(transition(3.0 + i * 0.6, 3.3 + i * 0.6));
    auto pushed = SCC::avoidTransitions({{3.0, PhoneMove::center}}, chain, 0.05);
    // The result is 5.1 + 0.55 = 5.65. Its key at 5.2 still runs into the window opening at 5.3,
    // so the cap ended the search, not a free gap.
    EXPECT_NEAR(pushed[0].startSec, chain[3].revealSec + 0.1 + 0.45, 1e-9);
}

TEST(SideCaptionChoreography, SeedIsTheCaptionTexts) {
    Narration narration = *landscapeReel().narration;
    EXPECT_EQ(SCC::seed(narration), "One|Two|Three");
    EXPECT_EQ(SCC::seed(Narration()), "");
    // The side is the generator's first nextBool. An extra draw before it could flip the side for
    // the same captions.
    EXPECT_EQ(SCC::seededFirstParkLeft("One|Two|Three"), SeededRandom("One|Two|Three").nextBool());
    // Different captions do not always give the same side.
    bool sawLeft = false, sawRight = false;
    // The conditional yields one of the two flags as an lvalue and sets it.
    for (const char* s : {"a", "b", "c", "d", "e", "f", "g", "h"}) (SCC::seededFirstParkLeft(s) ? sawLeft : sawRight) = true;
    EXPECT_TRUE(sawLeft && sawRight);
}

TEST(SideCaptionChoreography, AutoTracksAndParksInEffect) {
    DevicePlacementSpec placement;
    EXPECT_TRUE(SCC::isAutoTrack(std::nullopt));
    EXPECT_TRUE(SCC::isAutoTrack(placement));
    placement.track = {{0, {0, 0}, 1, "center"}, {2, {0, 0}, 1, "park-left"}, {2, {0, 0}, 1, "park-right"},
                       {6, {0, 0}, 1, "center"}};
    EXPECT_TRUE(SCC::isAutoTrack(placement));

    // The window opens under the center key at 0 and still reports a park, so the key in effect is
    // judged later than the window's start.
    EXPECT_EQ(SCC::parkMove(placement.track, {1, 5}), PhoneMove::parkLeft);  // first of equal times
    EXPECT_EQ(SCC::parkMove(placement.track, {0, 1}), std::nullopt);         // centre
    EXPECT_EQ(SCC::parkMove(placement.track, {-3, -1}), std::nullopt);       // before every key
    EXPECT_EQ(SCC::parkMove(placement.track, {6, 9}), std::nullopt);

    placement.track.push_back({8, {0, 0}, 1, "hero-zoom"});
    EXPECT_FALSE(SCC::isAutoTrack(placement));
    EXPECT_EQ(SCC::parkMove(placement.track, {8, 9}), std::nullopt);
    // With hero-zoom cleared, the missing name alone makes the track non-automatic.
    placement.track.back().move.reset();
    EXPECT_FALSE(SCC::isAutoTrack(placement));
}

// The margin is on the side the phone leaves free: a left park gives a center right of 0.5.
TEST(SideCaptionChoreography, MarginCentreStaysOnTheCanvas) {
    EffectsSpec spec = landscapeReel();
    double besideLeftPark = SCC::parkedMarginCenterX(PhoneMove::parkLeft, spec);
    double besideRightPark = SCC::parkedMarginCenterX(PhoneMove::parkRight, spec);
    EXPECT_GT(besideLeftPark, 0.5);
    EXPECT_LT(besideRightPark, 0.5);

    // The optional must hold a scene before the loops below set enabled through it.
    spec.deviceScene = DeviceScene();
    spec.deviceScene->enabled = true;
    EXPECT_GT(SCC::parkedMarginCenterX(PhoneMove::parkLeft, spec), 0.5);

    struct Output {
        std::int64_t w, h;
    } outputs[] = {{1920, 1080}, {1080, 1920}, {100, 10000}, {10000, 100}, {0, 1080}, {1, 1}};
    for (bool threeD : {false, true})
        for (const Output& o : outputs)
            for (PhoneMove park : {PhoneMove::parkLeft, PhoneMove::parkRight}) {
                spec.output = {o.w, o.h, 30, OutputConfig::Aspect::landscape};
                spec.deviceScene->enabled = threeD;
                double x = SCC::parkedMarginCenterX(park, spec);
                // A NaN compares false, so these two checks would also catch one at zero width.
                EXPECT_GE(x, 0.05) << o.w << "x" << o.h;
                EXPECT_LE(x, 0.95) << o.w << "x" << o.h;
            }
}

TEST(SideCaptionChoreography, KineticZoneIsOppositeThePark) {
    EffectsSpec spec = landscapeReel();
    EXPECT_EQ(SCC::defaultKineticZone(0, threeWindows, spec), "right");
    EXPECT_EQ(SCC::defaultKineticZone(1, threeWindows, spec), "right");
    EXPECT_EQ(SCC::defaultKineticZone(2, threeWindows, spec), "left");
    // Index 3 is past the last window and falls back to lower.
    EXPECT_EQ(SCC::defaultKineticZone(3, threeWindows, spec), "lower");
    spec.sideCaptions->firstParkLeft = false;
    EXPECT_EQ(SCC::defaultKineticZone(0, threeWindows, spec), "left");

    EffectsSpec portrait = spec;
    portrait.output = {1080, 1920, 30, OutputConfig::Aspect::vertical};
    EXPECT_EQ(SCC::defaultKineticZone(0, threeWindows, portrait), "lower");
    EffectsSpec disabled = spec;
    disabled.sideCaptions->enabled = false;
    EXPECT_EQ(SCC::defaultKineticZone(0, threeWindows, disabled), "lower");
    disabled.sideCaptions.reset();
    EXPECT_EQ(SCC::defaultKineticZone(0, threeWindows, disabled), "lower");
}

TEST(SideCaptionChoreography, ReplanWritesTheAutomaticTrackAndSeatsKineticCaptions) {
    EffectsSpec spec = landscapeReel();
    spec.deviceScene = DeviceScene();
    // No placement exists yet, so the track, response and damping are written from scratch. The
    // scene is set beforehand because it has to receive the same keys.
    SCC::replanForLandscape(spec);

    ASSERT_TRUE(spec.devicePlacement);
    const auto& track = spec.devicePlacement->track;
    // Parks lead their start by 0.45 s: the first park is pinned to 0.5 s.
    std::vector<std::pair<double, std::string>> expected = {
        {0, "center"}, {0.05, "park-left"}, {8.2, "center"}, {14 - 0.45, "park-right"}, {16.2, "center"}};
    // After the opening center, each key is a move's start less 0.45: 0.5 gives 0.05 and 8.65
    // gives 8.2.
    ASSERT_EQ(track.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(track[i].tSec, expected[i].first, 1e-9) << i;
        EXPECT_EQ(track[i].move, expected[i].second) << i;
    }
    EXPECT_EQ(spec.devicePlacement->responseSec, 0.9);
    EXPECT_EQ(spec.devicePlacement->damping, 0.85);
    EXPECT_EQ(spec.deviceScene->placementTrack, track);  // mirrored

    const auto& captions = spec.narration->captions;
    EXPECT_EQ(captions[0].position, (NormalizedPoint{SCC::parkedMarginCenterX(PhoneMove::parkLeft, spec), 0.5}));
    EXPECT_FALSE(captions[1].position);  // not kinetic
    EXPECT_EQ(captions[2].position, (NormalizedPoint{SCC::parkedMarginCenterX(PhoneMove::parkRight, spec), 0.5}));
    EXPECT_EQ(SCC::effectivePosition(captions[0].window, spec), captions[0].position);
    // The center key at 8.2 is in effect here, so there is no park to sit beside.
    EXPECT_EQ(SCC::effectivePosition({10, 11}, spec), std::nullopt);

    // Running it again changes nothing.
    EffectsSpec again = spec;
    // The second run meets the automatic track it wrote itself and must rebuild it, not add to it.
    SCC::replanForLandscape(again);
    EXPECT_EQ(again, spec);
}

TEST(SideCaptionChoreography, ReplanMovesParksOffTransitions) {
    EffectsSpec spec = landscapeReel();
    // Three starts at 14, so its park key would be 13.55 and its motion would last until 14.443,
    // across this window.
    spec.setTransitions({transition(13.5, 14.0)});  // blocks 13.4–14.1 (reveal lifted to 13.6)
    SCC::replanForLandscape(spec);
    const auto& track = spec.devicePlacement->track;
    const double settle = 0.9 * 5.298317366548036 / (2 * 3.141592653589793 * 0.85);
    auto park = std::find_if(track.begin(), track.end(), [](const auto& k) { return k.move == "park-right"; });
    ASSERT_NE(park, track.end());
    // Its motion (lead to lead + settle) ends as the window opens.
    EXPECT_NEAR(park->tSec, 13.4 - settle, 1e-9);
    for (const auto& k : track) EXPECT_FALSE(k.tSec < 14.1 && 13.4 < k.tSec + settle) << k.tSec;
}

// Each case breaks one condition for replanning: a landscape canvas, side captions enabled,
// captions present, and no hero-zoom or unnamed key. The document must then come back whole, not
// partly rewritten.
TEST(SideCaptionChoreography, ReplanLeavesOtherDocumentsAlone) {
    std::vector<std::pair<const char*, EffectsSpec>> untouched;
    EffectsSpec portrait = landscapeReel();
    portrait.output = {1080, 1920, 30, OutputConfig::Aspect::vertical};
    untouched.push_back({"portrait", portrait});
    EffectsSpec disabled = landscapeReel();
    disabled.sideCaptions->enabled = false;
    untouched.push_back({"disabled", disabled});
    EffectsSpec silent = landscapeReel();
    silent.narration->captions.clear();
    untouched.push_back({"no captions", silent});
    EffectsSpec heroZoom = landscapeReel();
    heroZoom.devicePlacement = DevicePlacementSpec({{0, {0, 0}, 1, "center"}, {4, {0, 0}, 1.3, "hero-zoom"}}, 0.9, 0.85);
    untouched.push_back({"hero zoom", heroZoom});
    EffectsSpec unnamed = landscapeReel();
    unnamed.devicePlacement = DevicePlacementSpec({{0, {0, 0}, 1, "center"}, {4, {0.2, 0}, 0.8}}, 0.9, 0.85);
    untouched.push_back({"unnamed key", unnamed});

    for (auto& [label, spec] : untouched) {
        EffectsSpec before = spec;
        SCC::replanForLandscape(spec);
        EXPECT_EQ(spec, before) << label;
    }
}

TEST(SideCaptionChoreography, ReplanSplicesAroundEntranceAndExitClips) {
    EffectsSpec spec = landscapeReel();
    std::vector<DevicePlacementKeyframe> track = TeaserChoreography::heroRise().placement;
    std::vector<DevicePlacementKeyframe> exit = TeaserChoreography::exitUp().shifted(15).placement;
    track.insert(track.end(), exit.begin(), exit.end());
    // Appended out of time order, so the sorted check below covers the merge as well.
    track.push_back({9, {0, 0}, 1, "park-left"});  // an old automatic key is replaced
    spec.devicePlacement = DevicePlacementSpec(track, 0.7, 0.9);
    SCC::replanForLandscape(spec);

    const auto& result = spec.devicePlacement->track;
    for (const auto& k : TeaserChoreography::heroRise().placement)
        EXPECT_NE(std::find(result.begin(), result.end(), k), result.end()) << k.tSec;
    for (const auto& k : exit) EXPECT_NE(std::find(result.begin(), result.end(), k), result.end()) << k.tSec;
    for (const auto& k : result) {
        if (!k.move || (k.move != "center" && k.move != "park-left" && k.move != "park-right")) continue;
        EXPECT_GT(k.tSec, 1.0) << *k.move;  // after the entrance
        // Three ends at 16, which would put its center key at 16.2, inside the exit clip.
        EXPECT_LT(k.tSec, 15.0) << *k.move;  // before the exit clip
        EXPECT_NE(k.tSec, 9) << "old automatic key kept";
    }
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end(),
                               [](const auto& a, const auto& b) { return a.tSec < b.tSec; }));
    EXPECT_EQ(spec.devicePlacement->responseSec, 0.7);
    EXPECT_EQ(spec.devicePlacement->damping, 0.9);
}

TEST(SideCaptionChoreography, ResetForPortraitUndoesTheSideLayout) {
    EffectsSpec spec = landscapeReel();
    SCC::replanForLandscape(spec);
    spec.narration->captions.push_back(caption("High", {20, 21}, true, NormalizedPoint{0.5, 0.3}));
    // The output changes before the reset because the new caption height is computed from the
    // portrait canvas.
    spec.output = {1080, 1920, 30, OutputConfig::Aspect::vertical};
    SCC::resetForPortrait(spec);

    EXPECT_FALSE(spec.devicePlacement);
    const PixelRect frame = CanvasGeometry::deviceFrameRect(spec);
    const double lowerY = (frame.maxY() + 1920 - 0.04 * 1920) / (2 * 1920);
    const auto& captions = spec.narration->captions;
    EXPECT_EQ(captions[0].position, (NormalizedPoint{0.5, lowerY}));
    EXPECT_FALSE(captions[1].position);
    EXPECT_EQ(captions[3].position, (NormalizedPoint{0.5, 0.3}));  // not seated beside a park

    // A placement with other keys keeps them; one without automatic keys is untouched.
    EffectsSpec mixed = landscapeReel();
    mixed.devicePlacement = DevicePlacementSpec({{0, {0, 0}, 1, "hero-rise"}, {3, {0, 0}, 1, "park-left"}}, 0.5, 0.7);
    SCC::resetForPortrait(mixed);
    ASSERT_TRUE(mixed.devicePlacement);
    EXPECT_EQ(mixed.devicePlacement->track.size(), 1u);
    EXPECT_EQ(mixed.devicePlacement->responseSec, 0.5);
    EffectsSpec manual = landscapeReel();
    // The keys are out of time order, so equality also shows that the reset does not sort a track
    // from which it removes nothing.
    manual.devicePlacement = DevicePlacementSpec({{4, {0.2, 0}, 0.8}, {1, {0, 0}, 1, "hero-zoom"}}, 0.5, 0.7);
    EffectsSpec before = manual;
    SCC::resetForPortrait(manual);
    EXPECT_EQ(manual.devicePlacement, before.devicePlacement);
}

}  // namespace
}  // namespace klipo
