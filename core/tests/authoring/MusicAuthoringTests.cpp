/*
 * Checks the edits to a composition's audio section, which holds an optional music bed and a list
 * of sound cues. The section appears with the first bed or cue and goes away when neither is left,
 * so the tests look at the optional itself and not just at its contents. The last two tests cover
 * finding the music file on disk and applying an analysed beat grid to the bed.
 */
#include <gtest/gtest.h>

#include "core/authoring/MusicAuthoring.hpp"

namespace klipo {
namespace {

using namespace MusicAuthoring;

SoundCue cueAt(double atSec) {
    SoundCue cue;
    cue.atSec = atSec;
    return cue;
}

TEST(MusicAuthoring, EnablingAddsTheDefaultBedAndDisablingKeepsCues) {
    CompositionSpec spec;
    setMusicEnabled(spec, true);
    ASSERT_TRUE(spec.audio.has_value());
    ASSERT_TRUE(spec.audio->music.has_value());
    EXPECT_EQ(spec.audio->music->path, "");
    EXPECT_EQ(spec.audio->music->gain, 0.7);
    EXPECT_EQ(spec.audio->music->fadeOutSec, 1.5);
    EXPECT_EQ(spec.audio->music->bpm, std::nullopt);
    EXPECT_TRUE(spec.audio->cues.empty());
    // With no cues left to keep, disabling removes the whole section and not just the bed.
    setMusicEnabled(spec, false);
    EXPECT_EQ(spec.audio, std::nullopt);

    CompositionSpec withCues;
    withCues.audio = CompositionAudio{MusicBed{}, {cueAt(1), cueAt(2)}};
    withCues.audio->music->path = "song.m4a";
    setMusicEnabled(withCues, true);  // a present bed stays as it is
    EXPECT_EQ(withCues.audio->music->path, "song.m4a");
    setMusicEnabled(withCues, false);
    ASSERT_TRUE(withCues.audio.has_value());
    EXPECT_EQ(withCues.audio->music, std::nullopt);
    EXPECT_EQ(withCues.audio->cues.size(), 2u);
}

TEST(MusicAuthoring, UpdateMusicRunsOnlyOnABed) {
    CompositionSpec spec;
    int calls = 0;
    // Updating must not create a bed or an audio section as a side effect; the callback is simply
    // not called.
    updateMusic(spec, [&](MusicBed&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(spec.audio, std::nullopt);
    setMusicEnabled(spec, true);
    updateMusic(spec, [&](MusicBed& bed) {
        ++calls;
        bed.gain = 0.2;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spec.audio->music->gain, 0.2);
}

TEST(MusicAuthoring, CuesKeepTheirOrderAndTheLastOneTakesTheSection) {
    CompositionSpec spec;
    // Cues are appended in the order they are added and not sorted by time, so an index stays
    // meaningful while editing. The negative time is raised to 0.
    addSoundCue(spec, 4);
    addSoundCue(spec, 1);
    addSoundCue(spec, -2);
    ASSERT_TRUE(spec.audio.has_value());
    ASSERT_EQ(spec.audio->cues.size(), 3u);
    EXPECT_EQ(spec.audio->cues[0].atSec, 4);
    EXPECT_EQ(spec.audio->cues[1].atSec, 1);
    EXPECT_EQ(spec.audio->cues[2].atSec, 0);
    EXPECT_EQ(spec.audio->cues[0].sound, "whoosh");
    EXPECT_EQ(spec.audio->cues[0].gain, 1.0);
    EXPECT_EQ(spec.audio->cues[0].atBeat, std::nullopt);

    int calls = 0;
    // Index 3 equals the count, so it is already out of range.
    updateSoundCue(spec, 3, [&](SoundCue&) { ++calls; });
    EXPECT_EQ(calls, 0);
    updateSoundCue(spec, 1, [&](SoundCue& cue) { cue.sound = "pop"; });
    EXPECT_EQ(spec.audio->cues[1].sound, "pop");

    const CompositionSpec before = spec;
    removeSoundCue(spec, 5);
    removeSoundCue(spec, -1);
    EXPECT_EQ(spec, before);
    // Index 0 is removed repeatedly because the later cues move down. After two removals one cue
    // still keeps the section alive; the third removal takes the section too, as there is no bed.
    removeSoundCue(spec, 0);
    removeSoundCue(spec, 0);
    ASSERT_TRUE(spec.audio.has_value());
    removeSoundCue(spec, 0);
    EXPECT_EQ(spec.audio, std::nullopt);
}

TEST(MusicAuthoring, TheMusicFileResolvesAgainstTheBundleOrTheWorkingFolder) {
    CompositionSpec spec;
    EXPECT_EQ(musicFile(spec, std::filesystem::path("/b.klipocomp")), std::nullopt);
    setMusicEnabled(spec, true);
    EXPECT_EQ(musicFile(spec, std::filesystem::path("/b.klipocomp")), std::nullopt);  // empty path

    // A relative path is joined to the bundle, an absolute one ignores it, and without a bundle
    // the current folder is used. Paths compare by their text, so "./song.m4a" is not equal to
    // "song.m4a".
    struct Case {
        const char* path;
        std::optional<std::filesystem::path> bundle;
        std::filesystem::path expected;
    } cases[] = {
        {"assets/song.m4a", std::filesystem::path("/b.klipocomp"), "/b.klipocomp/assets/song.m4a"},
        {"/music/song.m4a", std::filesystem::path("/b.klipocomp"), "/music/song.m4a"},
        {"song.m4a", std::nullopt, "./song.m4a"},
    };
    for (const Case& c : cases) {
        spec.audio->music->path = c.path;
        EXPECT_EQ(musicFile(spec, c.bundle), c.expected) << c.path;
    }
}

TEST(MusicAuthoring, BeatGridResultAndTexts) {
    BeatAnalysis analysis;
    analysis.bpm = 120;
    analysis.firstBeatSec = 0.25;
    analysis.dropSec = 12.5;
    EXPECT_EQ(beatGridStatus(analysis), "Beat grid: 120.0 BPM, first beat 0.25s, drop 12.50s.");
    // Without a drop its part of the sentence is left out, and the full stop moves to the end of
    // the first beat.
    analysis.dropSec.reset();
    EXPECT_EQ(beatGridStatus(analysis), "Beat grid: 120.0 BPM, first beat 0.25s.");
    EXPECT_EQ(analysisFailedMessage("assets/song.m4a"),
              "Beat analysis failed for assets/song.m4a \u2014 set BPM by ear.");

    EXPECT_TRUE(isUsable(analysis));
    // A tempo of 0 gives no beat length, so such an analysis cannot serve as a grid.
    analysis.bpm = 0;
    EXPECT_FALSE(isUsable(analysis));
    // The tempo is restored so that the refusal below is due to the missing bed and not to an
    // unusable analysis.
    analysis.bpm = 120;

    CompositionSpec none;
    // The grid is stored on the bed, so without one nothing is applied and no audio section is
    // created.
    EXPECT_FALSE(applyBeatGrid(none, analysis));
    EXPECT_EQ(none.audio, std::nullopt);
    CompositionSpec spec;
    setMusicEnabled(spec, true);
    ASSERT_TRUE(applyBeatGrid(spec, analysis));
    EXPECT_EQ(spec.audio->music->bpm, 120);
    EXPECT_EQ(spec.audio->music->firstBeatSec, 0.25);
}

}  // namespace
}  // namespace klipo
