/*
 * Stores a KineticStyle as a JSON object and reads it back, with the same nine keys on both sides.
 */
#include "core/typography/Kinetics.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, KineticStyle& v) {
    // Filled from a fresh style and assigned last, so a missing key takes the struct's default
    // instead of what v held before, and v stays untouched if a call throws on the way.
    KineticStyle s;
    r.optional("presetID", s.presetID);
    r.optional("speed", s.speed);
    r.optional("weight", s.weight);
    r.optional("intensity", s.intensity);
    r.optional("scope", s.scope);
    r.optional("stagger", s.stagger);
    r.optional("inPhase", s.inPhase);
    r.optional("idle", s.idle);
    r.optional("outPhase", s.outPhase);
    v = std::move(s);
}

void write(JsonWriter& w, const KineticStyle& v) {
    w.field("presetID", v.presetID);
    w.field("speed", v.speed);
    w.field("weight", v.weight);
    w.field("intensity", v.intensity);
    w.field("scope", v.scope);
    w.field("stagger", v.stagger);
    w.field("inPhase", v.inPhase);
    w.field("idle", v.idle);
    w.field("outPhase", v.outPhase);
}

}  // namespace klipo
