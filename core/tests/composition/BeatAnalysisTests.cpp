/*
 * Checks how a beat analysis is read from and written to JSON, and which path its file takes
 * beside the audio. Absent keys fall back to defaults, while a value of the wrong type rejects the
 * whole text.
 */
#include "core/composition/BeatAnalysis.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(BeatAnalysisTests, EmptyObjectTakesEveryDefaultAndWritesEightKeys) {
    const auto analysis = decode<BeatAnalysis>("{}");
    EXPECT_EQ(analysis, BeatAnalysis{});
    EXPECT_EQ(analysis.schemaVersion, 1);
    // Keys are written in alphabetical order, and dropSec, unset here, is left out.
    EXPECT_EQ(encodedJSON(analysis),
              "{\n  \"beatCount\": 0,\n  \"bpm\": 0,\n  \"confidence\": 0,\n  \"durationSec\": 0,\n"
              "  \"firstBeatSec\": 0,\n  \"onsetsSec\": [],\n  \"schemaVersion\": 1,\n  \"sections\": []\n}");
    // An explicit null counts as an absent key.
    EXPECT_EQ(decode<BeatAnalysis>(R"({"dropSec": null, "bpm": null})"), analysis);
}

TEST(BeatAnalysisTests, RoundTripsEveryField) {
    // The values are matched to fields by declaration order, so reordering the struct changes what
    // this line means.
    BeatAnalysis full{2, 128.5, 0.42, 0.9, 181.2, 386, 62.5, 64.25, {0.4, 0.9}, {{0, -30.5}, {62.5, -8}}};
    EXPECT_EQ(decode<BeatAnalysis>(encodedJSON(full)), full);
}

TEST(BeatAnalysisTests, WrongTypesAndIncompleteSectionsFailTheWholeFile) {
    for (const char* json : {R"({"bpm": "120"})", R"({"sections": [{"startSec": 1}]})",
                             R"({"sections": [{"meanRmsDb": -3}]})", R"({"onsetsSec": [true]})",
                             R"({"beatCount": 2.5})"})
        EXPECT_THROW(decode<BeatAnalysis>(json), DecodingError) << json;
}

TEST(BeatAnalysisTests, SidecarSitsBesideTheAudioFile) {
    EXPECT_EQ(BeatAnalysis::sidecarURL("/m/song.m4a"), std::filesystem::path("/m/song.beats.json"));
    // Only the last extension is replaced, so "final" stays in the name.
    EXPECT_EQ(BeatAnalysis::sidecarURL("/m/mix.final.wav"), std::filesystem::path("/m/mix.final.beats.json"));
    EXPECT_EQ(BeatAnalysis::sidecarURL("/m/track"), std::filesystem::path("/m/track.beats.json"));
}

}  // namespace
}  // namespace klipo
