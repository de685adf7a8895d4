#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

class JsonReader;
class JsonWriter;

// The typography blocks of a flow. Every word is stored verbatim; judging it
// against `KineticVocabulary` is the lint's work. All keys are optional.

// Emphasised words of one text, by zero-based word index.
struct EmphasisSpanSpec {
    std::vector<std::int64_t> wordIndices;
    std::string token = "accent";

    bool operator==(const EmphasisSpanSpec&) const = default;
};

// One title card request.
struct CardSpec {
    std::string at = "start";
    std::optional<std::int64_t> afterStep;  // a step `index`, with at "afterStep"
    std::string headline;
    std::optional<std::string> subline;
    std::vector<EmphasisSpanSpec> emphasis;         // of the headline
    std::vector<EmphasisSpanSpec> sublineEmphasis;  // of the subline
    bool showLogo = false;
    std::optional<std::string> preset;
    std::optional<std::string> length;

    bool operator==(const CardSpec&) const = default;
};

// The flow-level block.
struct FlowTypography {
    std::optional<std::string> style;  // kinetic preset id
    std::optional<std::string> speed;
    std::optional<std::string> weight;
    std::optional<std::string> intensity;
    std::optional<double> bpm;
    std::optional<double> offsetSec;
    std::optional<std::string> phoneChoreography;
    std::vector<CardSpec> cards;

    bool operator==(const FlowTypography&) const = default;
};

// A step's own overrides.
struct StepTypography {
    std::optional<std::string> preset;
    std::optional<std::string> speed;
    std::optional<std::string> weight;
    std::optional<std::string> intensity;
    std::vector<EmphasisSpanSpec> emphasis;  // of the step's caption
    std::optional<std::string> zone;
    std::optional<std::string> phone;

    bool operator==(const StepTypography&) const = default;
};

void read(const JsonReader& r, EmphasisSpanSpec& v);
void write(JsonWriter& w, const EmphasisSpanSpec& v);
void read(const JsonReader& r, CardSpec& v);
void write(JsonWriter& w, const CardSpec& v);
void read(const JsonReader& r, FlowTypography& v);
void write(JsonWriter& w, const FlowTypography& v);
void read(const JsonReader& r, StepTypography& v);
void write(JsonWriter& w, const StepTypography& v);

// The allowed typography words of flows, their defaults and two mappings.
// Membership is exact and case-sensitive; list order is print order.
struct KineticVocabulary {
    using Words = std::vector<std::string>;

    static const Words& presetIDs();
    static const Words& speeds();
    static const Words& weights();
    static const Words& intensities();
    static const Words& emphasisTokens();
    static const Words& zones();
    static const Words& cardAnchors();
    static const Words& cardLengths();
    static const Words& phoneMoves();
    static const Words& phoneChoreographyModes();

    static constexpr std::string_view defaultPreset = "fade-up";
    static constexpr std::string_view defaultSpeed = "smooth";
    static constexpr std::string_view defaultIntensity = "medium";
    static constexpr std::string_view defaultZone = "lower";
    static constexpr std::string_view defaultCardLength = "standard";
    static constexpr std::string_view defaultCardPreset = "line-rise";

    static bool contains(const Words& words, std::string_view token);
    static std::string defaultWeight(std::string_view preset);
    // Seconds; an absent length is the standard one.
    static double cardLengthSeconds(const std::optional<std::string>& length);
    // `{field}: unknown value "{token}" (use {words joined by ", "})`, or
    // nothing when the token is allowed.
    static std::optional<std::string> problem(std::string_view token, const Words& words, std::string_view field);
};

}  // namespace klipo
