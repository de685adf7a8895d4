#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/theme/SoundCue.hpp"
#include "core/timeline/BeatGrid.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The music under a composition. `path` starting with "/" is absolute, any
// other is relative to the asset root; an empty path plays nothing.
struct MusicBed {
    std::string path;
    double gain = 0.7;        // linear factor
    double startAtSec = 0;    // offset into the file
    double fadeInSec = 0;
    double fadeOutSec = 1.5;
    std::optional<double> bpm;  // kept as given; only a positive tempo makes a beat grid
    double firstBeatSec = 0;    // in the file's own time

    MusicBed() = default;
    // Levels, offsets and fades below 0, or not a number, become 0.
    MusicBed(std::string path, double gain, double startAtSec, double fadeInSec, double fadeOutSec,
             std::optional<double> bpm, double firstBeatSec);

    bool operator==(const MusicBed&) const = default;
};

struct CompositionAudio {
    std::optional<MusicBed> music;
    std::vector<SoundCue> cues;

    // The grid beat times resolve against: the bed's tempo, with beat 0 at
    // composition time firstBeatSec − startAtSec (playback starts startAtSec
    // into the file). None without a bed or without a positive tempo.
    std::optional<BeatGrid> beatGrid() const;

    bool operator==(const CompositionAudio&) const = default;
};

void read(const JsonReader& r, MusicBed& v);
void write(JsonWriter& w, const MusicBed& v);
void read(const JsonReader& r, CompositionAudio& v);
void write(JsonWriter& w, const CompositionAudio& v);

}  // namespace klipo
