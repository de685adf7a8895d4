/*
 * Converts a mark reference between memory and its two JSON forms, a bare string or an object.
 */
#include "core/composition/MarkRef.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, MarkRef& v) {
    if (r.isString()) {
        // Replaces the whole value, so no clip or offset from before stays in `v`.
        v = MarkRef{r.readString(), std::nullopt, 0};
        return;
    }
    if (!r.isObject()) r.typeMismatch("Dictionary");
    r.optional("mark", v.mark);
    r.optional("clip", v.clip);
    r.optional("offsetSec", v.offsetSec);
}

void write(JsonWriter& w, const MarkRef& v) {
    // Either a clip or a nonzero offset forces the object form.
    if (!v.clip && v.offsetSec == 0) {
        w.value(std::string_view(v.mark));
        return;
    }
    w.field("mark", v.mark);
    w.field("clip", v.clip);
    w.fieldUnlessEqual("offsetSec", v.offsetSec, 0.0);
}

}  // namespace klipo
