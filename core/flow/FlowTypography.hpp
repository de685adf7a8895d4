#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace klipo
