/*
 * Reads and writes a curve as one flat JSON object: "kind" picks the variant's alternative and
 * that alternative's numbers sit beside it, as in kind, response and damping for a spring.
 */
#include "core/typography/TimingCurve.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {
// The order must match the alternatives of TimingCurve::value, since write looks the name up by
// variant index.
constexpr std::array<std::string_view, 3> kindNames = {"bezier", "spring", "linear"};
}  // namespace

void read(const JsonReader& r, TimingCurve::Bezier& v) {
    r.optional("x1", v.x1);
    r.optional("y1", v.y1);
    r.optional("x2", v.x2);
    r.optional("y2", v.y2);
}

void write(JsonWriter& w, const TimingCurve::Bezier& v) {
    w.field("x1", v.x1);
    w.field("y1", v.y1);
    w.field("x2", v.x2);
    w.field("y2", v.y2);
}

void read(const JsonReader& r, TimingCurve::Spring& v) {
    r.optional("response", v.response);
    r.optional("damping", v.damping);
}

void write(JsonWriter& w, const TimingCurve::Spring& v) {
    w.field("response", v.response);
    w.field("damping", v.damping);
}

void read(const JsonReader&, TimingCurve::Linear&) {}
// Linear has no numbers, but std::visit below needs a write overload for each alternative.
void write(JsonWriter&, const TimingCurve::Linear&) {}

void read(const JsonReader& r, TimingCurve& v) {
    // Tested first, so a bare string or number is a type mismatch and doesn't read as linear.
    if (!r.isObject()) r.typeMismatch("Dictionary<String, Any>");
    if (!readAlternative(r, r.lenientString("kind"), kindNames, v.value)) v.value = TimingCurve::Linear{};
}

void write(JsonWriter& w, const TimingCurve& v) {
    w.field("kind", kindNames[v.value.index()]);
    std::visit([&](const auto& payload) { write(w, payload); }, v.value);
}

}  // namespace klipo
