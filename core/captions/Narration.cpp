/*
 * Reads and writes a narration as JSON under the same five keys on both sides.
 */
#include "core/captions/Narration.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, Narration& v) {
    // Filled aside and moved over at the end: if a field throws, v keeps its old content.
    Narration narration;
    r.optional("captions", narration.captions);
    r.optional("style", narration.style);
    r.optional("placement", narration.placement);
    r.optional("kineticDefaults", narration.kineticDefaults);
    r.optional("beatGrid", narration.beatGrid);
    v = std::move(narration);
}

void write(JsonWriter& w, const Narration& v) {
    w.field("captions", v.captions);
    w.field("style", v.style);
    w.field("placement", v.placement);
    w.field("kineticDefaults", v.kineticDefaults);
    w.field("beatGrid", v.beatGrid);
}

}  // namespace klipo
