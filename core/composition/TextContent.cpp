/*
 * Reads and writes a text layer's payload together with its nested word animation. The animation
 * is either a preset reference or a full style, told apart by the presence of one key. Some fields
 * are left out at their defaults, so those defaults and the values compared here must stay equal.
 */
#include "core/composition/TextContent.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, KineticPresetRef& v) {
    r.optional("preset", v.preset);
    r.optional("speed", v.speed);
    r.optional("weight", v.weight);
    r.optional("intensity", v.intensity);
}

void write(JsonWriter& w, const KineticPresetRef& v) {
    w.field("preset", v.preset);
    // A speed left out reads back as the struct's default, so both must stay `smooth`; the same
    // holds for `medium` below.
    w.fieldUnlessEqual("speed", v.speed, KineticSpeed::smooth);
    w.field("weight", v.weight);
    w.fieldUnlessEqual("intensity", v.intensity, KineticIntensity::medium);
}

void read(const JsonReader& r, KineticSelector& v) {
    // Both forms decode from this same object, so a "preset" key added to `KineticStyle` would
    // make styles read back as presets.
    if (r.contains("preset"))
        v.value = r.decode<KineticPresetRef>();
    else
        v.value = r.decode<KineticStyle>();
}

void write(JsonWriter& w, const KineticSelector& v) {
    std::visit([&](const auto& payload) { write(w, payload); }, v.value);
}

// Read into a fresh value, {"text": "Hi"} gives size 0.045, semibold, white and width 0.82.
void read(const JsonReader& r, TextContent& v) {
    r.optional("text", v.text);
    r.optional("emphasis", v.emphasis);
    r.optional("sizeFraction", v.sizeFraction);
    r.optional("font", v.font);
    r.optional("fontWeight", v.fontWeight);
    r.optional("color", v.color);
    r.optional("shadow", v.shadow);
    r.optional("maxWidthFraction", v.maxWidthFraction);
    r.optional("trackingEm", v.trackingEm);
    r.optional("alignment", v.alignment);
    r.optional("kinetic", v.kinetic);
}

void write(JsonWriter& w, const TextContent& v) {
    w.field("text", v.text);
    // An empty list is also the default, so nothing is lost by leaving it out.
    w.fieldUnlessEmpty("emphasis", v.emphasis);
    w.field("sizeFraction", v.sizeFraction);
    w.field("font", v.font);
    w.field("fontWeight", v.fontWeight);
    w.field("color", v.color);
    w.field("shadow", v.shadow);
    w.field("maxWidthFraction", v.maxWidthFraction);
    w.fieldUnlessEqual("trackingEm", v.trackingEm, 0.0);
    w.field("alignment", v.alignment);
    w.field("kinetic", v.kinetic);
}

}  // namespace klipo
