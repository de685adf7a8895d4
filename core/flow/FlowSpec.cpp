/*
 * Maps a flow document and its parts to and from JSON, and answers a few questions derived from
 * the stored fields. Reading and writing start at FlowSpec and reach the nested entry, steps,
 * targets and mock states through the overloads for those types. Each read and write pair has to
 * use the same keys, or a saved flow would not load back equal.
 */
#include "core/flow/FlowSpec.hpp"

#include <algorithm>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// No key is required here, so a state that names nothing is still accepted.
void read(const JsonReader& r, MockState& v) {
    r.optional("viewModelType", v.viewModelType);
    r.optional("description", v.description);
    r.optional("payload", v.payload);
}

void write(JsonWriter& w, const MockState& v) {
    w.field("viewModelType", v.viewModelType);
    w.field("description", v.description);
    w.field("payload", v.payload);
}

void read(const JsonReader& r, Target& v) {
    r.required("kind", v.kind);
    r.required("identifier", v.identifier);
    r.optional("label", v.label);
    r.optional("textValue", v.textValue);
}

void write(JsonWriter& w, const Target& v) {
    w.field("kind", v.kind);
    w.field("identifier", v.identifier);
    w.field("label", v.label);
    w.field("textValue", v.textValue);
}

std::optional<TransitionStyle> Step::resolvedTransitionStyle() const {
    // Returns as soon as a name is present, even when it matches no style, so a misspelt name is
    // never replaced by the flip flag.
    if (transition) return transitionStyle(*transition);
    if (flip.value_or(false)) return TransitionStyle::flip;
    return std::nullopt;
}

std::optional<TransitionTimingSpec> Step::resolvedTransitionTiming() const {
    if (!transitionTiming) return std::nullopt;
    auto preset = transitionPreset(*transitionTiming);
    // An unknown preset name ends up the same as no timing at all, so callers cannot tell the two
    // apart.
    if (!preset) return std::nullopt;
    return TransitionTimingSpec(*preset);
}

void read(const JsonReader& r, Step& v) {
    r.required("index", v.index);
    r.required("interaction", v.interaction);
    r.required("target", v.target);
    r.optional("state", v.state);
    r.required("dwellBeforeMs", v.dwellBeforeMs);
    r.required("dwellAfterMs", v.dwellAfterMs);
    r.optional("direction", v.direction);
    r.optional("caption", v.caption);
    r.optional("flip", v.flip);
    // Both transition keys are read as plain text. An unknown style name therefore survives
    // loading, and the lint can report it with the list of valid ones.
    r.optional("transition", v.transition);
    r.optional("transitionTiming", v.transitionTiming);
    r.optional("typography", v.typography);
    r.optional("durationSec", v.durationSec);
    r.optional("distance", v.distance);
    r.optional("animated", v.animated);
}

// A field added to Step needs a line here and in read; otherwise it is lost on a round trip and
// the defaulted comparison sees two different steps.
void write(JsonWriter& w, const Step& v) {
    w.field("index", v.index);
    w.field("interaction", v.interaction);
    w.field("target", v.target);
    w.field("state", v.state);
    w.field("dwellBeforeMs", v.dwellBeforeMs);
    w.field("dwellAfterMs", v.dwellAfterMs);
    w.field("direction", v.direction);
    w.field("caption", v.caption);
    w.field("flip", v.flip);
    w.field("transition", v.transition);
    w.field("transitionTiming", v.transitionTiming);
    w.field("typography", v.typography);
    w.field("durationSec", v.durationSec);
    w.field("distance", v.distance);
    w.field("animated", v.animated);
}

void read(const JsonReader& r, EntryPoint& v) {
    r.required("rootViewType", v.rootViewType);
    r.optional("initialState", v.initialState);
}

void write(JsonWriter& w, const EntryPoint& v) {
    w.field("rootViewType", v.rootViewType);
    w.field("initialState", v.initialState);
}

bool FlowSpec::hasTypography() const {
    // The flow block settles the answer alone; the steps are searched only when it is absent.
    return typography.has_value() ||
           std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.typography.has_value(); });
}

void read(const JsonReader& r, FlowSpec& v) {
    r.required("name", v.name);
    r.required("schemaVersion", v.schemaVersion);
    r.optional("requestText", v.requestText);
    r.required("output", v.output);
    r.required("entry", v.entry);
    // Order and uniqueness of the step indices are not checked here. The lint copes with both: it
    // sorts by index for transitions and keeps the first step of a repeated index for card
    // anchors.
    r.required("steps", v.steps);
    r.optional("motion", v.motion);
    r.optional("typography", v.typography);
}

void write(JsonWriter& w, const FlowSpec& v) {
    w.field("name", v.name);
    w.field("schemaVersion", v.schemaVersion);
    w.field("requestText", v.requestText);
    w.field("output", v.output);
    w.field("entry", v.entry);
    w.field("steps", v.steps);
    w.field("motion", v.motion);
    w.field("typography", v.typography);
}

}  // namespace klipo
