#pragma once

namespace klipo {

class JsonReader;
class JsonWriter;

// A constant tempo and the time of beat 0. Both fields are stored as given;
// the operations read any tempo below 1 bpm (zero, negative, NaN) as 1 bpm,
// so a beat lasts at most 60 s and nothing divides by zero.
struct BeatGrid {
    double bpm = 100;
    double offsetSec = 0;

    BeatGrid() = default;
    constexpr BeatGrid(double bpm, double offsetSec) : bpm(bpm), offsetSec(offsetSec) {}

    // Seconds per beat.
    double beatDuration() const;

    // The time of the beat nearest to `t`; a time half way between two beats
    // goes to the later one. Times before `offsetSec` snap to negative beats.
    double nearestBeat(double t) const;

    bool operator==(const BeatGrid&) const = default;
};

// Both keys optional ("bpm" 100, "offsetSec" 0), neither clamped; both written.
void read(const JsonReader& r, BeatGrid& v);
void write(JsonWriter& w, const BeatGrid& v);

}  // namespace klipo
