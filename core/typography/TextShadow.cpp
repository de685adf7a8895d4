/*
 * Holds the standard shadow and maps a TextShadow to and from a JSON object with four keys.
 */
#include "core/typography/TextShadow.hpp"

#include <optional>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

const TextShadow& TextShadow::standard() {
    // Repeats the member defaults in the header; change both together, or a default-constructed
    // shadow will differ from one read from an empty object.
    static const TextShadow shadow(RGBAColor::black, 0.55, 0.008, NormalizedVec2{0, 0.004});
    return shadow;
}

void read(const JsonReader& r, TextShadow& v) {
    TextShadow shadow = TextShadow::standard();
    r.optional("color", shadow.color);
    r.optional("opacity", shadow.opacity);
    r.optional("radiusFraction", shadow.radiusFraction);
    r.optional("offset", shadow.offset);
    v = shadow;
}

void write(JsonWriter& w, const TextShadow& v) {
    w.field("color", v.color);
    w.field("opacity", v.opacity);
    w.field("radiusFraction", v.radiusFraction);
    w.field("offset", v.offset);
}

}  // namespace klipo
