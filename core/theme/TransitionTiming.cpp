/*
 * Turns presets into spring numbers and back, bounds the style parameters, and handles the JSON of
 * both. A preset is not stored as such: only its response and damping are kept, so `matchedPreset`
 * has to recognise it by comparing numbers. Decoded parameters go through the clamping
 * constructor, while timing numbers are kept as read.
 */
#include "core/theme/TransitionTiming.hpp"

#include <cmath>
#include <string>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

// Inside the class the members `response` and `damping` hide the free functions, hence the
// `klipo::`.
TransitionTimingSpec::TransitionTimingSpec(Preset preset)
    : kind(Kind::spring), response(klipo::response(preset)), damping(klipo::damping(preset)) {}

std::optional<TransitionTimingSpec::Preset> TransitionTimingSpec::matchedPreset() const {
    if (kind != Kind::spring || !response || !damping) return std::nullopt;
    // Both numbers must agree with the same preset: 0.6 with 1.0 is `gentle`, but 0.6 with 0.9
    // matches none.
    for (Preset p : allPresets)
        if (std::abs(klipo::response(p) - *response) < 1e-6 && std::abs(klipo::damping(p) - *damping) < 1e-6) return p;
    return std::nullopt;
}

namespace {

// A rotation of 45 is stored as 30, a scale of 0.5 as 1.
std::optional<double> clamped(std::optional<double> value, ClosedRange range) {
    if (!value) return std::nullopt;
    return range.clamp(*value);
}

}  // namespace

TransitionParams::TransitionParams(std::optional<double> amplitude, std::optional<double> speed,
                                   std::optional<double> rotation, std::optional<double> scale)
    : amplitude(clamped(amplitude, amplitudeRange)),
      speed(clamped(speed, speedRange)),
      rotation(clamped(rotation, rotationRange)),
      scale(clamped(scale, scaleRange)) {}

void read(const JsonReader& r, TransitionTimingSpec& v) {
    std::string presetName;
    r.optional("preset", presetName);
    const auto preset = transitionPreset(presetName);
    // Null counts as missing here, as for every other key of the record.
    if (!r.hasValue("kind")) r.keyNotFound("kind");
    r.required("kind", v.kind);
    // Drops numbers `v` may still hold, which would otherwise pass for this record's own.
    v.response.reset();
    v.damping.reset();
    // The preset leaves the kind alone: a "linear" record with a preset stays linear and still
    // gets the numbers.
    if (preset) {
        v.response = response(*preset);
        v.damping = damping(*preset);
    }
    // Read after the preset so that explicit numbers win: "snappy" with a "damping" of 0.7 gives
    // 0.35 and 0.7.
    r.optional("response", v.response);
    r.optional("damping", v.damping);
}

void write(JsonWriter& w, const TransitionTimingSpec& v) {
    w.field("kind", v.kind);
    w.field("response", v.response);
    w.field("damping", v.damping);
}

void read(const JsonReader& r, TransitionParams& v) {
    std::optional<double> amplitude, speed, rotation, scale;
    r.optional("amplitude", amplitude);
    r.optional("speed", speed);
    r.optional("rotation", rotation);
    r.optional("scale", scale);
    v = TransitionParams(amplitude, speed, rotation, scale);
}

void write(JsonWriter& w, const TransitionParams& v) {
    w.field("amplitude", v.amplitude);
    w.field("speed", v.speed);
    w.field("rotation", v.rotation);
    w.field("scale", v.scale);
}

}  // namespace klipo
