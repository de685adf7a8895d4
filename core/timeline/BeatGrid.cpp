#include "core/timeline/BeatGrid.hpp"

#include <cmath>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// max(bpm, 1) with NaN counted as below 1.
double guardedTempo(double bpm) { return bpm >= 1 ? bpm : 1; }

}  // namespace

double BeatGrid::beatDuration() const { return 60 / guardedTempo(bpm); }

double BeatGrid::nearestBeat(double t) const {
    const double p = beatDuration();
    const double beat = std::floor((t - offsetSec) / p + 0.5);
    // An infinite tempo leaves no beat length to snap to; keep the time rather
    // than hand back NaN.
    if (!(p > 0) || !std::isfinite(beat)) return t;
    return p * beat + offsetSec;
}

void read(const JsonReader& r, BeatGrid& v) {
    r.optional("bpm", v.bpm);
    r.optional("offsetSec", v.offsetSec);
}

void write(JsonWriter& w, const BeatGrid& v) {
    w.field("bpm", v.bpm);
    w.field("offsetSec", v.offsetSec);
}

}  // namespace klipo
