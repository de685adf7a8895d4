/*
 * Checks how timed sound cues are laid out on audio tracks, called lanes, so that clips on one
 * lane don't overlap. Each test passes a list of cues, a composition, its length, a function that
 * finds a cue's file and a function that maps cue time to composition time. It then reads back the
 * tracks and, where gains matter, the volume events. The fixture's `tone` and `same` stand for
 * those two functions, so mostly the cue times alone decide the expected lanes.
 */
#include "render/audio/SoundCueLanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/audio/PcmWav.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using Event = VolumeCurve::Event;

// Every cue plays one 0.5 s tone, so lane reuse depends only on the times.
class SoundCueLanesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("cuelanes");
        // 4000 samples at 8000 Hz give the 0.5 s on which the expected lane ends rely.
        std::vector<float> s(4000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 8000));
        writePcmWav(dir / "half.wav", s, 8000, 1);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;

    // Ignores the cue, so names such as "x" or "early" need no files.
    static std::optional<fs::path> tone(const SoundCue&) { return dir / "half.wav"; }
    static double same(double t) { return t; }
};
fs::path SoundCueLanesTest::dir;

TEST_F(SoundCueLanesTest, OverlappingCuesTakeNewLanesAndAFreedLaneIsReused) {
    AudioComposition audio;
    std::vector<AudioMixInputParameters> params;
    // Listed out of order: placed by time, ties in document order.
    auto placed = SoundCueLanes::add({SoundCue(1.5, "x", 1), SoundCue(1.0, "a", 1), SoundCue(1.0, "b", 1)}, audio, 10,
                                     tone, same, params);
    EXPECT_TRUE(placed.any);
    EXPECT_FALSE(placed.changesGain) << "every gain is 1";
    // Placed in the order a, b, x: a takes lane 1 until 1.5, b overlaps it and opens lane 2, and x
    // at 1.5 goes back to lane 1.
    ASSERT_EQ(audio.tracks().size(), 2u);
    // 1.5 starts exactly when lane 1's clip ends.
    ASSERT_EQ(audio.tracks()[0].segments.size(), 2u);
    // Positions are in units of 1/600 s, so 1.0 s is 600 and 1.5 s is 900.
    EXPECT_EQ(audio.tracks()[0].segments[0].at.value, 600);
    EXPECT_EQ(audio.tracks()[0].segments[1].at.value, 900);
    ASSERT_EQ(audio.tracks()[1].segments.size(), 1u);
    EXPECT_EQ(audio.tracks()[1].segments[0].at.value, 600);
}

TEST_F(SoundCueLanesTest, CuesAreMovedByTheRemapAndCutOrDroppedAtTheEnd) {
    AudioComposition audio;
    std::vector<AudioMixInputParameters> params;
    // The reel plays 10 s; composition time = pre-cut time − 2.
    auto remap = [](double t) { return t - 2; };
    SoundCueLanes::add({SoundCue(1.0, "early", 1), SoundCue(3.0, "in", 1), SoundCue(11.8, "tail", 1),
                        SoundCue(11.9995, "too short", 1), SoundCue(12.0, "at the end", 1)},
                       audio, 10, tone, remap, params);
    // After the remap the cues lie at −1, 1, 9.8, 9.9995 and 10. The first starts before the reel,
    // the fourth has only 0.0005 s left and the last has nothing left, so two remain.
    ASSERT_EQ(audio.tracks().size(), 1u);
    const auto& lane = audio.tracks()[0].segments;
    ASSERT_EQ(lane.size(), 2u);
    EXPECT_EQ(lane[0].at.value, 600);
    EXPECT_NEAR(lane[0].duration.seconds(), 0.5, 1e-9);
    // 9.8 s · 600 = 5880, with 0.2 s of the tone left before the end at 10.
    EXPECT_EQ(lane[1].at.value, 5880);
    EXPECT_NEAR(lane[1].duration.seconds(), 0.2, 1e-9) << "cut at the end";
}

TEST_F(SoundCueLanesTest, OneGainOtherThanOneAsksForTheMixOfEveryLane) {
    AudioComposition audio;
    std::vector<AudioMixInputParameters> params;
    auto placed = SoundCueLanes::add({SoundCue(1, "a", 1), SoundCue(1, "b", 0.5), SoundCue(3, "c", 1.0000001)}, audio,
                                     10, tone, same, params);
    EXPECT_TRUE(placed.changesGain);
    // Cue c starts after a has ended, so it shares lane 1. That lane gets parameters too, although
    // its own gains are practically 1.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].trackID, audio.tracks()[0].trackID);
    // An event is written at the start of each cue, with the same gain at both ends. 1.0000001 is
    // kept as it is, not rounded to 1.
    EXPECT_EQ(params[0].volume.events(), (std::vector<Event>{{1, 0, 1, 1}, {3, 0, 1.0000001f, 1.0000001f}}));
    EXPECT_EQ(params[1].volume.events(), (std::vector<Event>{{1, 0, 0.5f, 0.5f}}));

    AudioComposition nearOne;
    std::vector<AudioMixInputParameters> p;
    // A gain 0.0000005 away from 1 still counts as 1, so no mix is asked for.
    EXPECT_FALSE(SoundCueLanes::add({SoundCue(1, "a", 1.0000005)}, nearOne, 10, tone, same, p).changesGain);
}

TEST_F(SoundCueLanesTest, NothingIsAddedWithoutCuesOrTimeAndOnlyBuiltInNamesHaveFiles) {
    AudioComposition audio;
    std::vector<AudioMixInputParameters> params;
    EXPECT_FALSE(SoundCueLanes::add({}, audio, 10, tone, same, params).any);
    // A composition of length 0 has no room for a cue.
    EXPECT_FALSE(SoundCueLanes::add({SoundCue(1, "a", 1)}, audio, 0, tone, same, params).any);
    // The last part of this test counts tracks in the same composition, so it must still be empty
    // here.
    EXPECT_TRUE(audio.tracks().empty());

    for (const char* name : {"whoosh", "whip", "ding"}) {
        auto file = SoundCueLanes::builtInFile(SoundCue(0, name, 1));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->filename(), std::string(name) + ".wav");
    }
    // Built-in sounds are matched by their exact name: another case, an added extension and a path
    // all find nothing, even when the path leads to an existing file.
    for (std::string other : {std::string("Whoosh"), std::string("whoosh.wav"), (dir / "half.wav").string(), std::string("../sounds/ding")})
        EXPECT_FALSE(SoundCueLanes::builtInFile(SoundCue(0, other, 1))) << other;

    // The shipped sounds place through the same lanes.
    auto placed = SoundCueLanes::add({SoundCue(0.5, "ding", 1), SoundCue(0.5, (dir / "half.wav").string(), 1)}, audio,
                                     10, SoundCueLanes::builtInFile, same, params);
    EXPECT_TRUE(placed.any);
    ASSERT_EQ(audio.tracks().size(), 1u);
    // Both cues start at 0.5, so if the path had been accepted it would have opened a second lane.
    EXPECT_EQ(audio.tracks()[0].segments.size(), 1u) << "a path is not a built-in sound";
}

}  // namespace
}  // namespace klipo
