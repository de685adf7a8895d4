#include "core/typography/TimingCurve.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, TimingCurve& v) {
    if (!r.isObject()) r.typeMismatch("Dictionary<String, Any>");
    std::string kind;
    if (r.hasValue("kind")) {
        JsonReader k = r.member("kind");
        if (k.isString()) kind = k.readString();
    }
    if (kind == "bezier") {
        TimingCurve::Bezier b;
        r.optional("x1", b.x1);
        r.optional("y1", b.y1);
        r.optional("x2", b.x2);
        r.optional("y2", b.y2);
        v.value = b;
    } else if (kind == "spring") {
        TimingCurve::Spring s;
        r.optional("response", s.response);
        r.optional("damping", s.damping);
        v.value = s;
    } else {
        v.value = TimingCurve::Linear{};
    }
}

void write(JsonWriter& w, const TimingCurve& v) {
    if (const auto* b = v.asBezier()) {
        w.field("kind", "bezier");
        w.field("x1", b->x1);
        w.field("y1", b->y1);
        w.field("x2", b->x2);
        w.field("y2", b->y2);
    } else if (const auto* s = v.asSpring()) {
        w.field("kind", "spring");
        w.field("response", s->response);
        w.field("damping", s->damping);
    } else {
        w.field("kind", "linear");
    }
}

}  // namespace klipo
