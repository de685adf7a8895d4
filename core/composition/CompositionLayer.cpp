/*
 * Maps a layer to and from one flat JSON object that it shares with its content. Bounds in
 * seconds, marks and beats are carried side by side as given; no conversion takes place here.
 */
#include "core/composition/CompositionLayer.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, CompositionLayer& v) {
    // This order decides which of several bad keys is reported.
    r.optional("id", v.id);
    r.optional("fromSec", v.fromSec);
    r.optional("durationSec", v.durationSec);
    r.optional("position", v.position);
    r.optional("opacity", v.opacity);
    r.optional("enter", v.enter);
    r.optional("exit", v.exit);
    r.optional("tracks", v.tracks);
    r.optional("effects", v.effects);
    // Gets the same reader, not a nested one, since the content's keys lie beside the layer's own.
    read(r, v.content);
    r.optional("fromMark", v.fromMark);
    r.optional("toMark", v.toMark);
    r.optional("fromBeat", v.fromBeat);
    r.optional("toBeat", v.toBeat);
}

void write(JsonWriter& w, const CompositionLayer& v) {
    w.field("id", v.id);
    // Start and opacity are dropped when they equal the struct's defaults, 0 and 1, which keeps
    // plain layers short.
    w.fieldUnlessEqual("fromSec", v.fromSec, 0.0);
    w.field("durationSec", v.durationSec);
    w.field("fromMark", v.fromMark);
    w.field("toMark", v.toMark);
    w.field("fromBeat", v.fromBeat);
    w.field("toBeat", v.toBeat);
    w.field("position", v.position);
    w.fieldUnlessEqual("opacity", v.opacity, 1.0);
    w.field("enter", v.enter);
    w.field("exit", v.exit);
    w.fieldUnlessEmpty("tracks", v.tracks);
    w.fieldUnlessEmpty("effects", v.effects);
    write(w, v.content);
}

}  // namespace klipo
