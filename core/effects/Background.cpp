/*
 * Reads and writes the canvas behind a recording and supplies one shared default instance.
 */
#include "core/effects/Background.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

const Background& Background::standard() {
    // Built on the first call, which C++ makes thread-safe for local statics.
    static const Background value;
    return value;
}

void read(const JsonReader& r, Background& v) {
    // "fill" wins when both keys have a value; with neither, `v.fill` stays as it was.
    if (r.hasValue("fill")) {
        r.required("fill", v.fill);
    } else if (r.hasValue("image")) {
        BackgroundImage image;
        r.required("image", image);
        v.fill = BackgroundFill::image(std::move(image));
    }
    r.optional("padding", v.padding);
    r.optional("shadow", v.shadow);
    r.optional("device", v.device);
}

void write(JsonWriter& w, const Background& v) {
    w.field("fill", v.fill);
    w.field("padding", v.padding);
    w.field("shadow", v.shadow);
    w.field("device", v.device);
}

}  // namespace klipo
