/*
 * Checks how a composition's audio is read from JSON, written back and turned into a beat grid.
 * The tests decode a literal, compare fields or the whole value, then encode it and inspect the
 * text or decode it again. Negative levels are corrected on reading and in the constructor, while
 * the tempo passes through unchanged and is judged when the grid is asked for.
 */
#include "core/composition/CompositionAudio.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(CompositionAudioTests, EmptyObjectIsSilentAndWritesEmpty) {
    auto audio = decode<CompositionAudio>("{}");
    EXPECT_EQ(audio, CompositionAudio{});
    EXPECT_EQ(encodedJSON(audio), "{}");
    // An empty cue list and a null music count as absent, so neither key comes back in the output.
    EXPECT_EQ(encodedJSON(decode<CompositionAudio>(R"({"cues": [], "music": null})")), "{}");
}

TEST(CompositionAudioTests, PathOnlyBedTakesDefaultsAndOmitsTempoAndFirstBeat) {
    auto audio = decode<CompositionAudio>(R"({"music": {"path": "song.m4a"}})");
    ASSERT_TRUE(audio.music);
    EXPECT_EQ(*audio.music, (MusicBed("song.m4a", 0.7, 0, 0, 1.5, std::nullopt, 0)));
    EXPECT_EQ(encodedJSON(*audio.music),
              "{\n  \"fadeInSec\": 0,\n  \"fadeOutSec\": 1.5,\n  \"gain\": 0.7,\n  \"path\": \"song.m4a\",\n"
              "  \"startAtSec\": 0\n}");
}

TEST(CompositionAudioTests, NegativeLevelsBecomeZeroButTempoIsKept) {
    auto bed = decode<MusicBed>(R"({"gain": -1, "fadeOutSec": -2, "firstBeatSec": -0.5, "bpm": -10})");
    EXPECT_EQ(bed.gain, 0);
    EXPECT_EQ(bed.fadeOutSec, 0);
    EXPECT_EQ(bed.firstBeatSec, 0);
    EXPECT_EQ(bed.bpm, -10);
    std::string json = encodedJSON(bed);
    // The clamped 0 equals the default, so the key is left out when writing.
    EXPECT_EQ(json.find("firstBeatSec"), std::string::npos);
    EXPECT_NE(json.find("\"bpm\": -10"), std::string::npos);

    // NaN compares false with every number, so the constructor's clamp has to be written so that
    // NaN also lands on 0.
    MusicBed nan("", std::nan(""), std::nan(""), 0, 0, std::nullopt, std::nan(""));
    EXPECT_EQ(nan.gain, 0);
    EXPECT_EQ(nan.startAtSec, 0);
    EXPECT_EQ(nan.firstBeatSec, 0);

    MusicBed direct;
    direct.gain = -1;  // set directly: kept until written and read back
    EXPECT_EQ(direct.gain, -1);
    EXPECT_EQ(decode<MusicBed>(encodedJSON(direct)).gain, 0);
}

TEST(CompositionAudioTests, BeatGridNeedsABedWithAPositiveTempo) {
    auto audio = decode<CompositionAudio>(R"({"music": {"bpm": 120, "startAtSec": 2, "firstBeatSec": 2.5}})");
    // Beat 0 sits at firstBeatSec minus startAtSec: 2.5 - 2 = 0.5.
    EXPECT_EQ(audio.beatGrid(), BeatGrid(120, 0.5));
    for (const char* json : {"{}", R"({"music": {}})", R"({"music": {"bpm": 0}})", R"({"music": {"bpm": -10}})"})
        EXPECT_FALSE(decode<CompositionAudio>(json).beatGrid()) << json;
}

TEST(CompositionAudioTests, WrongTypesFailAndCuesRoundTrip) {
    // A wrong type throws, unlike null, which takes the default.
    EXPECT_THROW(decode<CompositionAudio>(R"({"music": {"gain": "loud"}})"), DecodingError);
    EXPECT_THROW(decode<CompositionAudio>(R"({"cues": {}})"), DecodingError);
    auto audio = decode<CompositionAudio>(
        R"({"music": {"path": "/a.mp3", "bpm": 120, "firstBeatSec": 2.5, "startAtSec": 2},
            "cues": [{"atSec": 1, "sound": "ding"}, {"atBeat": 4, "sound": "sfx/boom.wav", "gain": 0.5}]})");
    ASSERT_EQ(audio.cues.size(), 2u);
    EXPECT_EQ(decode<CompositionAudio>(encodedJSON(audio)), audio);
}

}  // namespace
}  // namespace klipo
