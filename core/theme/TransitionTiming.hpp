#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/EditRanges.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// How the progress of a transition window runs: straight, or as a spring.
// Neither number is bounded here; evaluators apply their own defaults.
struct TransitionTimingSpec {
    enum class Kind { linear, spring };
    enum class Preset { gentle, snappy, bouncy };

    // What an evaluator takes for an absent response or damping.
    static constexpr double defaultResponse = 0.5;
    static constexpr double defaultDamping = 0.8;

    Kind kind = Kind::linear;
    std::optional<double> response;
    std::optional<double> damping;

    TransitionTimingSpec() = default;
    TransitionTimingSpec(Kind kind, std::optional<double> response, std::optional<double> damping)
        : kind(kind), response(response), damping(damping) {}
    // A spring with the preset's numbers.
    explicit TransitionTimingSpec(Preset preset);

    // The preset this spring equals to within 1e-6 in both numbers, first in
    // `allPresets` order; none for a linear timing or a missing number.
    std::optional<Preset> matchedPreset() const;

    static constexpr std::array<Preset, 3> allPresets = {Preset::gentle, Preset::snappy, Preset::bouncy};

    bool operator==(const TransitionTimingSpec&) const = default;
};

template <>
struct JsonEnum<TransitionTimingSpec::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::pair<TransitionTimingSpec::Kind, std::string_view> cases[] = {
        {TransitionTimingSpec::Kind::linear, "linear"},
        {TransitionTimingSpec::Kind::spring, "spring"},
    };
};

template <>
struct JsonEnum<TransitionTimingSpec::Preset> {
    static constexpr std::string_view typeName = "Preset";
    static constexpr std::pair<TransitionTimingSpec::Preset, std::string_view> cases[] = {
        {TransitionTimingSpec::Preset::gentle, "gentle"},
        {TransitionTimingSpec::Preset::snappy, "snappy"},
        {TransitionTimingSpec::Preset::bouncy, "bouncy"},
    };
};

// The spring numbers each preset stands for.
constexpr double response(TransitionTimingSpec::Preset p) {
    switch (p) {
        case TransitionTimingSpec::Preset::gentle: return 0.6;
        case TransitionTimingSpec::Preset::snappy: return 0.35;
        case TransitionTimingSpec::Preset::bouncy: return 0.5;
    }
    return TransitionTimingSpec::defaultResponse;
}
constexpr double damping(TransitionTimingSpec::Preset p) {
    switch (p) {
        case TransitionTimingSpec::Preset::gentle: return 1.0;
        case TransitionTimingSpec::Preset::snappy: return 0.9;
        case TransitionTimingSpec::Preset::bouncy: return 0.65;
    }
    return TransitionTimingSpec::defaultDamping;
}

constexpr std::string_view rawValue(TransitionTimingSpec::Kind k) { return enumName(k); }
constexpr std::string_view rawValue(TransitionTimingSpec::Preset p) { return enumName(p); }

// Exact, case-sensitive.
constexpr std::optional<TransitionTimingSpec::Preset> transitionPreset(std::string_view rawValue) {
    return enumFromName<TransitionTimingSpec::Preset>(rawValue);
}

// Up to four style parameters; every present value lies in its range, and an
// absent one stays absent.
struct TransitionParams {
    static constexpr ClosedRange amplitudeRange{5, 120};
    static constexpr ClosedRange speedRange{5, 120};
    static constexpr ClosedRange rotationRange{0, 30};
    static constexpr ClosedRange scaleRange{1, 2.5};

    std::optional<double> amplitude;
    std::optional<double> speed;
    std::optional<double> rotation;
    std::optional<double> scale;

    TransitionParams() = default;
    // Clamps each present value; NaN becomes the lower bound.
    TransitionParams(std::optional<double> amplitude, std::optional<double> speed, std::optional<double> rotation,
                     std::optional<double> scale);

    bool operator==(const TransitionParams&) const = default;
};

// "kind" is required; a known "preset" fills whichever number is missing.
// "preset" is never written back.
void read(const JsonReader& r, TransitionTimingSpec& v);
void write(JsonWriter& w, const TransitionTimingSpec& v);

// Present values are clamped; only present values are written.
void read(const JsonReader& r, TransitionParams& v);
void write(JsonWriter& w, const TransitionParams& v);

}  // namespace klipo
