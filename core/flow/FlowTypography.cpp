/*
 * Converts the typography blocks of a flow between JSON and structs, with one read and write pair
 * per type. The pairs nest: a flow block holds cards, and cards and steps hold emphasis spans.
 * Both halves of a pair spell the same keys, so a key changed in one half alone would no longer
 * survive a round trip. Words pass through unchecked, so a misspelt one is kept as it is.
 */
#include "core/flow/FlowTypography.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, EmphasisSpanSpec& v) {
    r.optional("wordIndices", v.wordIndices);
    r.optional("token", v.token);
}

void write(JsonWriter& w, const EmphasisSpanSpec& v) {
    w.field("wordIndices", v.wordIndices);
    w.field("token", v.token);
}

// `at` and `afterStep` are read independently and not checked against each other, so a card at
// "start" that also names a step keeps both values.
void read(const JsonReader& r, CardSpec& v) {
    r.optional("at", v.at);
    r.optional("afterStep", v.afterStep);
    r.optional("headline", v.headline);
    r.optional("subline", v.subline);
    r.optional("emphasis", v.emphasis);
    r.optional("sublineEmphasis", v.sublineEmphasis);
    r.optional("showLogo", v.showLogo);
    r.optional("preset", v.preset);
    r.optional("length", v.length);
}

void write(JsonWriter& w, const CardSpec& v) {
    w.field("at", v.at);
    w.field("afterStep", v.afterStep);
    w.field("headline", v.headline);
    w.field("subline", v.subline);
    w.field("emphasis", v.emphasis);  // written even when empty
    w.field("sublineEmphasis", v.sublineEmphasis);
    w.field("showLogo", v.showLogo);
    w.field("preset", v.preset);
    w.field("length", v.length);
}

void read(const JsonReader& r, FlowTypography& v) {
    r.optional("style", v.style);
    r.optional("speed", v.speed);
    r.optional("weight", v.weight);
    r.optional("intensity", v.intensity);
    r.optional("bpm", v.bpm);
    r.optional("offsetSec", v.offsetSec);
    r.optional("phoneChoreography", v.phoneChoreography);
    r.optional("cards", v.cards);
}

void write(JsonWriter& w, const FlowTypography& v) {
    w.field("style", v.style);
    w.field("speed", v.speed);
    w.field("weight", v.weight);
    w.field("intensity", v.intensity);
    w.field("bpm", v.bpm);
    w.field("offsetSec", v.offsetSec);
    w.field("phoneChoreography", v.phoneChoreography);
    // A flow without cards gets no `cards` key at all; read accepts that because it asks for the
    // key as optional.
    w.fieldUnlessEmpty("cards", v.cards);
}

void read(const JsonReader& r, StepTypography& v) {
    r.optional("preset", v.preset);
    r.optional("speed", v.speed);
    r.optional("weight", v.weight);
    r.optional("intensity", v.intensity);
    r.optional("emphasis", v.emphasis);
    r.optional("zone", v.zone);
    r.optional("phone", v.phone);
}

void write(JsonWriter& w, const StepTypography& v) {
    w.field("preset", v.preset);
    w.field("speed", v.speed);
    w.field("weight", v.weight);
    w.field("intensity", v.intensity);
    // Unlike a card's emphasis, an empty list here leaves no key behind.
    w.fieldUnlessEmpty("emphasis", v.emphasis);
    w.field("zone", v.zone);
    w.field("phone", v.phone);
}

}  // namespace klipo
