#include "core/typography/TextShadow.hpp"

#include <optional>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

const TextShadow& TextShadow::standard() {
    static const TextShadow shadow(RGBAColor::black, 0.55, 0.008, NormalizedVec2{0, 0.004});
    return shadow;
}

void read(const JsonReader& r, TextShadow& v) {
    TextShadow shadow = TextShadow::standard();
    r.optional("color", shadow.color);
    r.optional("opacity", shadow.opacity);
    r.optional("radiusFraction", shadow.radiusFraction);
    // Decoded into a fresh value, so a key missing inside "offset" is 0 by
    // the vector's own rule rather than the standard offset's component.
    std::optional<NormalizedVec2> offset;
    r.optional("offset", offset);
    if (offset) shadow.offset = *offset;
    v = shadow;
}

void write(JsonWriter& w, const TextShadow& v) {
    w.field("color", v.color);
    w.field("opacity", v.opacity);
    w.field("radiusFraction", v.radiusFraction);
    w.field("offset", v.offset);
}

}  // namespace klipo
