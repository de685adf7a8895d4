/*
 * Maps a caption to and from JSON, key by key, without checking the values against each other.
 */
#include "core/captions/Caption.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, Caption& v) {
    // Reading into a fresh caption keeps old optional values and emphasis spans from surviving in
    // a reused target, which is replaced only after the last key.
    Caption caption;
    r.optional("stepIndex", caption.stepIndex);
    r.optional("text", caption.text);
    r.required("window", caption.window);
    r.optional("position", caption.position);
    r.optional("style", caption.style);
    r.optional("kinetic", caption.kinetic);
    r.optional("emphasis", caption.emphasis);
    v = std::move(caption);
}

void write(JsonWriter& w, const Caption& v) {
    w.field("stepIndex", v.stepIndex);
    w.field("text", v.text);
    w.field("window", v.window);
    w.field("position", v.position);
    w.field("style", v.style);
    w.field("kinetic", v.kinetic);
    w.fieldUnlessEmpty("emphasis", v.emphasis);
}

}  // namespace klipo
