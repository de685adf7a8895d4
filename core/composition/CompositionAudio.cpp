/*
 * Carries the sound side of a composition to and from JSON and derives the beat grid from its
 * music bed. Reading a bed goes through the clamping constructor, so beatGrid() works with offsets
 * that are never negative.
 */
#include "core/composition/CompositionAudio.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {
// NaN fails the comparison and lands on 0.
double nonNegative(double x) { return x >= 0 ? x : 0; }
}  // namespace

MusicBed::MusicBed(std::string path, double gain, double startAtSec, double fadeInSec, double fadeOutSec,
                   std::optional<double> bpm, double firstBeatSec)
    : path(std::move(path)),
      gain(nonNegative(gain)),
      startAtSec(nonNegative(startAtSec)),
      fadeInSec(nonNegative(fadeInSec)),
      fadeOutSec(nonNegative(fadeOutSec)),
      bpm(bpm),
      firstBeatSec(nonNegative(firstBeatSec)) {}

std::optional<BeatGrid> CompositionAudio::beatGrid() const {
    // Written as !(x > 0) so that a NaN tempo is refused along with zero and negative ones.
    if (!music || !music->bpm || !(*music->bpm > 0)) return std::nullopt;
    // With firstBeatSec 0.5 and startAtSec 2 the offset is -1.5: beat 0 falls before the
    // composition starts.
    return BeatGrid(*music->bpm, music->firstBeatSec - music->startAtSec);
}

void read(const JsonReader& r, MusicBed& v) {
    MusicBed raw;
    r.optional("path", raw.path);
    r.optional("gain", raw.gain);
    r.optional("startAtSec", raw.startAtSec);
    r.optional("fadeInSec", raw.fadeInSec);
    r.optional("fadeOutSec", raw.fadeOutSec);
    r.optional("bpm", raw.bpm);
    r.optional("firstBeatSec", raw.firstBeatSec);
    // v is replaced in one step after the last key has been read, with a gain of -1, say, stored
    // as 0.
    v = MusicBed(std::move(raw.path), raw.gain, raw.startAtSec, raw.fadeInSec, raw.fadeOutSec, raw.bpm,
                 raw.firstBeatSec);
}

void write(JsonWriter& w, const MusicBed& v) {
    w.field("path", v.path);
    w.field("gain", v.gain);
    w.field("startAtSec", v.startAtSec);
    w.field("fadeInSec", v.fadeInSec);
    w.field("fadeOutSec", v.fadeOutSec);
    w.field("bpm", v.bpm);
    // Left out at 0, which is also the member's default.
    w.fieldUnlessEqual("firstBeatSec", v.firstBeatSec, 0.0);
}

void read(const JsonReader& r, CompositionAudio& v) {
    r.optional("music", v.music);
    r.optional("cues", v.cues);
}

void write(JsonWriter& w, const CompositionAudio& v) {
    w.field("music", v.music);
    w.fieldUnlessEmpty("cues", v.cues);
}

}  // namespace klipo
