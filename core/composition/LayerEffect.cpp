/*
 * Maps image effects to and from flat JSON objects and lists their numbers and limits by name.
 * Reading goes from the "kind" string through `readAlternative` to a payload, while writing emits
 * the name and then visits the payload's own `write`. An effect with an unlisted name is held as
 * `Unknown`, so it can be written again under that name. The limits sit in a table apart from the
 * payloads, tied to them only by the kind and parameter strings, and the readers here do not apply
 * them.
 */
#include "core/composition/LayerEffect.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

// Merges several lambdas into one callable, so that `std::visit` picks one by payload type. As no
// lambda passed below is generic, a new alternative in the variant fails to compile until it gets
// its own.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// One limit of one parameter; a kind with several numbers takes several rows.
struct RangeRow {
    std::string_view kind;
    LayerEffect::Range range;
};

constexpr RangeRow rangeTable[] = {
    {"blur", {"radiusFraction", 0, 0.05}},
    {"colorControls", {"brightness", -0.5, 0.5}},
    {"colorControls", {"contrast", 0.25, 4}},
    {"colorControls", {"saturation", 0, 3}},
    {"tint", {"intensity", 0, 1}},
    {"vignette", {"intensity", 0, 2}},
    {"vignette", {"radius", 0, 3}},
    {"glow", {"intensity", 0, 1.5}},
    {"glow", {"radiusFraction", 0, 0.03}},
    {"noise", {"amount", 0, 0.3}},
    {"pixelate", {"scaleFraction", 0.001, 0.1}},
    {"chromaticAberration", {"offsetFraction", 0, 0.01}},
};

}  // namespace

std::string_view LayerEffect::kindName() const {
    // `Unknown` is alternative 9, one past the last index of `kinds` (0 to 8), so it must be
    // caught before the lookup. The view returned here points into this effect's own string and is
    // valid only while that string lives unchanged.
    if (const auto* unknown = std::get_if<Unknown>(&value)) return unknown->kind;
    return kinds[value.index()];
}

std::vector<std::pair<std::string_view, double>> LayerEffect::params() const {
    using Params = std::vector<std::pair<std::string_view, double>>;
    // Each lambda returns `Params`, since `std::visit` needs one result type. The names are string
    // literals, so the views in the result outlive the effect.
    return std::visit(
        Overloaded{
            [](const Blur& e) { return Params{{"radiusFraction", e.radiusFraction}}; },
            [](const ColorControls& e) {
                return Params{{"brightness", e.brightness}, {"contrast", e.contrast}, {"saturation", e.saturation}};
            },
            [](const Tint& e) { return Params{{"intensity", e.intensity}}; },
            [](const Duotone&) { return Params{}; },
            [](const Vignette& e) { return Params{{"intensity", e.intensity}, {"radius", e.radius}}; },
            [](const Glow& e) { return Params{{"intensity", e.intensity}, {"radiusFraction", e.radiusFraction}}; },
            [](const Noise& e) { return Params{{"amount", e.amount}}; },
            [](const Pixelate& e) { return Params{{"scaleFraction", e.scaleFraction}}; },
            [](const ChromaticAberration& e) { return Params{{"offsetFraction", e.offsetFraction}}; },
            [](const Unknown&) { return Params{}; },
        },
        value);
}

std::vector<LayerEffect::Range> LayerEffect::legalRanges(std::string_view kind) {
    std::vector<Range> out;
    // The scan keeps table order: "vignette" gives intensity 0 to 2, then radius 0 to 3. The match
    // is exact and case-sensitive.
    for (const auto& row : rangeTable)
        if (row.kind == kind) out.push_back(row.range);
    return out;
}

// Each payload's fields sit beside "kind" in the effect's object.
void read(const JsonReader& r, LayerEffect::Blur& e) { r.optional("radiusFraction", e.radiusFraction); }
void write(JsonWriter& w, const LayerEffect::Blur& e) { w.field("radiusFraction", e.radiusFraction); }

// A missing key leaves the field as it was, so an empty object read into a fresh value gives 0, 1
// and 1.
void read(const JsonReader& r, LayerEffect::ColorControls& e) {
    r.optional("brightness", e.brightness);
    r.optional("contrast", e.contrast);
    r.optional("saturation", e.saturation);
}
void write(JsonWriter& w, const LayerEffect::ColorControls& e) {
    w.field("brightness", e.brightness);
    w.field("contrast", e.contrast);
    w.field("saturation", e.saturation);
}

void read(const JsonReader& r, LayerEffect::Tint& e) {
    r.optional("color", e.color);
    r.optional("intensity", e.intensity);
}
// Both keys are written even at their default values, and the colour is kept here although
// `params()` leaves it out.
void write(JsonWriter& w, const LayerEffect::Tint& e) {
    w.field("color", e.color);
    w.field("intensity", e.intensity);
}

void read(const JsonReader& r, LayerEffect::Duotone& e) {
    r.optional("shadow", e.shadow);
    r.optional("highlight", e.highlight);
}
void write(JsonWriter& w, const LayerEffect::Duotone& e) {
    w.field("shadow", e.shadow);
    w.field("highlight", e.highlight);
}

void read(const JsonReader& r, LayerEffect::Vignette& e) {
    r.optional("intensity", e.intensity);
    r.optional("radius", e.radius);
}
void write(JsonWriter& w, const LayerEffect::Vignette& e) {
    w.field("intensity", e.intensity);
    w.field("radius", e.radius);
}

void read(const JsonReader& r, LayerEffect::Glow& e) {
    r.optional("intensity", e.intensity);
    r.optional("radiusFraction", e.radiusFraction);
}
void write(JsonWriter& w, const LayerEffect::Glow& e) {
    w.field("intensity", e.intensity);
    w.field("radiusFraction", e.radiusFraction);
}

void read(const JsonReader& r, LayerEffect::Noise& e) {
    r.optional("amount", e.amount);
    r.optional("seed", e.seed);
}
void write(JsonWriter& w, const LayerEffect::Noise& e) {
    w.field("amount", e.amount);
    // Zero is also the field's default, so a seed left out here reads back as 0. Changing that
    // default means changing this value too.
    w.fieldUnlessEqual("seed", e.seed, std::int64_t{0});
}

void read(const JsonReader& r, LayerEffect::Pixelate& e) { r.optional("scaleFraction", e.scaleFraction); }
void write(JsonWriter& w, const LayerEffect::Pixelate& e) { w.field("scaleFraction", e.scaleFraction); }

void read(const JsonReader& r, LayerEffect::ChromaticAberration& e) { r.optional("offsetFraction", e.offsetFraction); }
void write(JsonWriter& w, const LayerEffect::ChromaticAberration& e) { w.field("offsetFraction", e.offsetFraction); }

// Only the name, written as "kind".
void write(JsonWriter&, const LayerEffect::Unknown&) {}

void read(const JsonReader& r, LayerEffect& v) {
    std::string kind;
    r.optional("kind", kind);
    // A false result means that no listed kind matched, so only the name is kept and the object's
    // other keys are dropped. A missing "kind" ends here as well, as an `Unknown` with an empty
    // name instead of an error.
    if (!readAlternative(r, kind, LayerEffect::kinds, v.value)) v.value = LayerEffect::Unknown{kind};
}

void write(JsonWriter& w, const LayerEffect& v) {
    // `kindName()` returns the stored name for `Unknown`, whose `write` adds nothing, so {"kind":
    // "x", "a": 1} comes back as {"kind": "x"}.
    w.field("kind", v.kindName());
    std::visit([&](const auto& payload) { write(w, payload); }, v.value);
}

}  // namespace klipo
