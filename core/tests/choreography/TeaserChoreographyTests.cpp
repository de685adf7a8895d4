/*
 * Checks the ready-made teaser clips: shifting one moves its pose and placement keys together, and
 * the clips that all() lists keep the rules that let them be played one after another. Two helpers
 * reduce a clip to its key times, so that a whole track is compared at once.
 */
#include <gtest/gtest.h>

#include "core/choreography/TeaserChoreography.hpp"

namespace klipo {
namespace {

using TC = TeaserChoreography;

std::vector<double> poseTimes(const TC::Clip& clip) {
    std::vector<double> out;
    for (const auto& k : clip.pose) out.push_back(k.tSec);
    return out;
}

std::vector<double> placementTimes(const TC::Clip& clip) {
    std::vector<double> out;
    for (const auto& k : clip.placement) out.push_back(k.tSec);
    return out;
}

TEST(TeaserChoreography, ShiftMovesEveryKeyAndKeepsTheDuration) {
    auto shifted = TC::heroRise().shifted(2);
    // The duration is the clip's length, not its end time, so it stays 1 although the last key now
    // sits at 3 s.
    EXPECT_EQ(shifted.durationSec, 1.0);
    EXPECT_EQ(poseTimes(shifted), (std::vector<double>{2.0, 2.4, 2.6, 2.8, 3.0}));
    EXPECT_EQ(placementTimes(shifted), (std::vector<double>{2.0, 2.4, 2.8, 3.0}));
    EXPECT_EQ(shifted.placement[0].move, "hero-rise");
    EXPECT_EQ(shifted.placement[1].offset, (NormalizedVec2{-0.02, -0.15}));
    EXPECT_EQ(shifted.pose[0].tiltDegrees, (Vector3{60, -8, 0}));

    auto earlier = TC::scrollLean().shifted(-1);
    EXPECT_EQ(earlier.pose[0].tSec, -1);  // not clamped at 0
    EXPECT_DOUBLE_EQ(earlier.pose[1].tSec, 1.8);
}

TEST(TeaserChoreography, ShiftFloorsScalesAndDropsMarks) {
    TC::Clip clip;
    clip.durationSec = 1;
    clip.placement.emplace_back(0, NormalizedVec2{0, 0}, 1, "x", MarkRef{"Pay"});
    clip.placement.back().scale = 0.01;
    auto shifted = clip.shifted(0.5);
    // The time becomes 0 + 0.5 and the scale rises from 0.01 to 0.05; the label stays, but the
    // mark is gone.
    EXPECT_EQ(shifted.placement[0], DevicePlacementKeyframe(0.5, {0, 0}, 0.05, "x"));
}

TEST(TeaserChoreography, ListsTheSixClipsWhoseTiltsChainAndWhoseFirstKeysCarryTheirLabels) {
    const auto& all = TC::all();
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(all.at("tilt-away"), TC::tiltAwayExit());
    EXPECT_EQ(all.at("present-pair"), TC::presentPairLeft());
    for (const auto& [label, clip] : all) {
        SCOPED_TRACE(label);
        ASSERT_FALSE(clip.placement.empty());
        EXPECT_EQ(clip.placement.front().move, label);
        for (std::size_t i = 1; i < clip.placement.size(); ++i) EXPECT_FALSE(clip.placement[i].move);
        // Both tracks end exactly at the duration, so a following clip shifted by that amount
        // starts where this one stops.
        EXPECT_EQ(clip.pose.back().tSec, clip.durationSec);
        EXPECT_EQ(clip.placement.back().tSec, clip.durationSec);
    }
    // Played in the order heroRise, scrollLean, exitUp, the tilt does not jump at either join.
    EXPECT_EQ(TC::heroRise().pose.back().tiltDegrees, TC::scrollLean().pose.front().tiltDegrees);
    EXPECT_EQ(TC::scrollLean().pose.back().tiltDegrees, TC::exitUp().pose.front().tiltDegrees);
}

}  // namespace
}  // namespace klipo
