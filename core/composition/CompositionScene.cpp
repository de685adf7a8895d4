/*
 * Carries scenes and their transitions to and from JSON and gives a scene a name to show. The
 * scene pair hands its transition on by type to the transition pair. Lengths in seconds and in
 * beats pass through side by side, with no conversion between them.
 */
#include "core/composition/CompositionScene.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

std::string CompositionScene::displayName(std::size_t index) const {
    if (id) return *id;
    // The index goes in unchanged, so index 0 without an id gives "scene-0".
    return "scene-" + std::to_string(index);
}

void read(const JsonReader& r, SceneTransition& v) {
    std::string style;
    r.optional("style", style);
    // Going through text first lets an unlisted name end as fade instead of failing the document.
    v.style = enumFromName<TransitionStyle>(style).value_or(TransitionStyle::fade);
    r.optional("durationSec", v.durationSec);
    r.optional("curve", v.curve);
    r.optional("params", v.params);
    r.optional("durationBeats", v.durationBeats);
}

void write(JsonWriter& w, const SceneTransition& v) {
    w.field("style", v.style);
    w.field("durationSec", v.durationSec);
    w.field("durationBeats", v.durationBeats);
    w.field("curve", v.curve);
    w.field("params", v.params);
}

void read(const JsonReader& r, CompositionScene& v) {
    r.optional("id", v.id);
    r.optional("durationSec", v.durationSec);
    r.optional("background", v.background);
    r.optional("layers", v.layers);
    r.optional("transition", v.transition);
    r.optional("durationBeats", v.durationBeats);
}

void write(JsonWriter& w, const CompositionScene& v) {
    w.field("id", v.id);
    w.field("durationSec", v.durationSec);
    w.field("durationBeats", v.durationBeats);
    w.field("background", v.background);
    w.field("layers", v.layers);
    w.field("transition", v.transition);
}

}  // namespace klipo
