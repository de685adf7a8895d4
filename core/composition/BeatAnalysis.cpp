/*
 * Reads and writes a music analysis as JSON and names the file it lives in beside the audio. The
 * reader and the writer spell the keys separately, so a renamed key must change in both or written
 * files will not read back in full.
 */
#include "core/composition/BeatAnalysis.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

std::filesystem::path BeatAnalysis::sidecarURL(const std::filesystem::path& audio) {
    auto sidecar = audio;
    // Only the last extension is replaced: mix.v2.wav becomes mix.v2.beats.json, and song.wav and
    // song.m4a in one folder share a sidecar.
    sidecar.replace_extension(".beats.json");
    return sidecar;
}

void read(const JsonReader& r, BeatAnalysis::Section& v) {
    r.required("startSec", v.startSec);
    r.required("meanRmsDb", v.meanRmsDb);
}

void write(JsonWriter& w, const BeatAnalysis::Section& v) {
    w.field("startSec", v.startSec);
    w.field("meanRmsDb", v.meanRmsDb);
}

void read(const JsonReader& r, BeatAnalysis& v) {
    r.optional("schemaVersion", v.schemaVersion);
    r.optional("bpm", v.bpm);
    r.optional("firstBeatSec", v.firstBeatSec);
    r.optional("confidence", v.confidence);
    r.optional("durationSec", v.durationSec);
    r.optional("beatCount", v.beatCount);
    r.optional("dropSec", v.dropSec);
    r.optional("alternativeBpm", v.alternativeBpm);
    r.optional("onsetsSec", v.onsetsSec);
    r.optional("sections", v.sections);
}

void write(JsonWriter& w, const BeatAnalysis& v) {
    w.field("schemaVersion", v.schemaVersion);
    w.field("bpm", v.bpm);
    w.field("firstBeatSec", v.firstBeatSec);
    w.field("confidence", v.confidence);
    w.field("durationSec", v.durationSec);
    w.field("beatCount", v.beatCount);
    w.field("dropSec", v.dropSec);
    w.field("alternativeBpm", v.alternativeBpm);
    w.field("onsetsSec", v.onsetsSec);
    w.field("sections", v.sections);
}

}  // namespace klipo
