/*
 * Converts animation tracks between JSON and memory, each track pairing one property with a list
 * of keyframes. The property is the only required key, and its name is checked against the enum's
 * list. Keyframes keep the order they have in the file.
 */
#include "core/composition/PropertyTrack.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, AnimProperty& v) {
    std::string name = r.readString();
    auto property = AnimProperties::fromRawValue(name);
    // `dataCorrupted` must not return, as the empty optional would be dereferenced below.
    if (!property)
        r.dataCorrupted("Unknown track property \"" + name + "\" \u2014 must be one of " +
                        enumNames<AnimProperty>(", ") + ".");
    v = *property;
}

void read(const JsonReader& r, CompositionKeyframe& v) {
    r.optional("t", v.t);
    r.optional("value", v.value);
    r.optional("ease", v.ease);
    r.optional("atMark", v.atMark);
    r.optional("atBeat", v.atBeat);
}

void write(JsonWriter& w, const CompositionKeyframe& v) {
    w.field("t", v.t);
    w.field("value", v.value);
    // Linear is the field's default, so a curve left out here reads back the same.
    if (!v.ease.isLinear()) w.field("ease", v.ease);
    w.field("atMark", v.atMark);
    w.field("atBeat", v.atBeat);
}

void read(const JsonReader& r, PropertyTrack& v) {
    r.required("property", v.property);
    r.optional("keyframes", v.keyframes);
}

void write(JsonWriter& w, const PropertyTrack& v) {
    w.field("property", v.property);
    w.field("keyframes", v.keyframes);
}

}  // namespace klipo
