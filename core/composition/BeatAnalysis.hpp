#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace klipo {

class JsonReader;
class JsonWriter;

// The analysis of one music file, kept as "<audio>.beats.json" beside it so
// tools can time cuts to the music without analysing it again. Values pass
// through unchecked; the lint checks the music bed, not this.
struct BeatAnalysis {
    // A stretch of the track by loudness.
    struct Section {
        double startSec = 0;   // from the start of the audio file
        double meanRmsDb = 0;  // mean RMS level

        bool operator==(const Section&) const = default;
    };

    std::int64_t schemaVersion = 1;
    double bpm = 0;
    double firstBeatSec = 0;  // from the start of the audio file
    double confidence = 0;
    double durationSec = 0;
    std::int64_t beatCount = 0;
    std::optional<double> dropSec;
    std::optional<double> alternativeBpm;
    std::vector<double> onsetsSec;
    std::vector<Section> sections;

    // song.m4a → song.beats.json in the same folder.
    static std::filesystem::path sidecarURL(const std::filesystem::path& audio);

    bool operator==(const BeatAnalysis&) const = default;
};

// Sections are strict (both keys required).
void read(const JsonReader& r, BeatAnalysis::Section& v);
void write(JsonWriter& w, const BeatAnalysis::Section& v);
// Every key optional; "dropSec" and "alternativeBpm" written only when present.
void read(const JsonReader& r, BeatAnalysis& v);
void write(JsonWriter& w, const BeatAnalysis& v);

}  // namespace klipo
