#include "core/flow/FlowTypography.hpp"

#include <algorithm>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, EmphasisSpanSpec& v) {
    r.optional("wordIndices", v.wordIndices);
    r.optional("token", v.token);
}

void write(JsonWriter& w, const EmphasisSpanSpec& v) {
    w.field("wordIndices", v.wordIndices);
    w.field("token", v.token);
}

void read(const JsonReader& r, CardSpec& v) {
    r.optional("at", v.at);
    r.optional("afterStep", v.afterStep);
    r.optional("headline", v.headline);
    r.optional("subline", v.subline);
    r.optional("emphasis", v.emphasis);
    r.optional("sublineEmphasis", v.sublineEmphasis);
    r.optional("showLogo", v.showLogo);
    r.optional("preset", v.preset);
    r.optional("length", v.length);
}

void write(JsonWriter& w, const CardSpec& v) {
    w.field("at", v.at);
    w.field("afterStep", v.afterStep);
    w.field("headline", v.headline);
    w.field("subline", v.subline);
    w.field("emphasis", v.emphasis);  // written even when empty
    w.field("sublineEmphasis", v.sublineEmphasis);
    w.field("showLogo", v.showLogo);
    w.field("preset", v.preset);
    w.field("length", v.length);
}

void read(const JsonReader& r, FlowTypography& v) {
    r.optional("style", v.style);
    r.optional("speed", v.speed);
    r.optional("weight", v.weight);
    r.optional("intensity", v.intensity);
    r.optional("bpm", v.bpm);
    r.optional("offsetSec", v.offsetSec);
    r.optional("phoneChoreography", v.phoneChoreography);
    r.optional("cards", v.cards);
}

void write(JsonWriter& w, const FlowTypography& v) {
    w.field("style", v.style);
    w.field("speed", v.speed);
    w.field("weight", v.weight);
    w.field("intensity", v.intensity);
    w.field("bpm", v.bpm);
    w.field("offsetSec", v.offsetSec);
    w.field("phoneChoreography", v.phoneChoreography);
    w.fieldUnlessEmpty("cards", v.cards);
}

void read(const JsonReader& r, StepTypography& v) {
    r.optional("preset", v.preset);
    r.optional("speed", v.speed);
    r.optional("weight", v.weight);
    r.optional("intensity", v.intensity);
    r.optional("emphasis", v.emphasis);
    r.optional("zone", v.zone);
    r.optional("phone", v.phone);
}

void write(JsonWriter& w, const StepTypography& v) {
    w.field("preset", v.preset);
    w.field("speed", v.speed);
    w.field("weight", v.weight);
    w.field("intensity", v.intensity);
    w.fieldUnlessEmpty("emphasis", v.emphasis);
    w.field("zone", v.zone);
    w.field("phone", v.phone);
}

const KineticVocabulary::Words& KineticVocabulary::presetIDs() {
    // The kinetic preset catalog's ids, in its order.
    static const Words words{"word-pop",   "line-rise",  "blur-in",    "char-cascade", "tracking-in",
                             "slam",       "fade-up",    "karaoke-fill", "slide-up",   "slide-down",
                             "slide-left", "slide-right", "none"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::speeds() {
    static const Words words{"snap", "smooth", "glacial"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::weights() {
    static const Words words{"punchy", "elegant", "linear"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::intensities() {
    static const Words words{"low", "medium", "high"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::emphasisTokens() {
    static const Words words{"accent", "scalePop", "highlight"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::zones() {
    static const Words words{"lower", "upper", "center", "left", "right"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::cardAnchors() {
    static const Words words{"start", "afterStep", "end"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::cardLengths() {
    static const Words words{"short", "standard", "long"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::phoneMoves() {
    static const Words words{"center", "park-left", "park-right", "hero-zoom"};
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::phoneChoreographyModes() {
    static const Words words{"auto", "off"};
    return words;
}

bool KineticVocabulary::contains(const Words& words, std::string_view token) {
    return std::find(words.begin(), words.end(), token) != words.end();
}

std::string KineticVocabulary::defaultWeight(std::string_view preset) {
    if (preset == "word-pop" || preset == "slam") return "punchy";
    if (preset == "karaoke-fill" || preset == "none") return "linear";
    return "elegant";
}

double KineticVocabulary::cardLengthSeconds(const std::optional<std::string>& length) {
    std::string_view word = length ? std::string_view(*length) : defaultCardLength;
    if (word == "short") return 1.6;
    if (word == "long") return 3.2;
    return 2.5;
}

std::optional<std::string> KineticVocabulary::problem(std::string_view token, const Words& words,
                                                      std::string_view field) {
    if (contains(words, token)) return std::nullopt;
    std::string message(field);
    message += ": unknown value \"";
    message += token;
    message += "\" (use ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) message += ", ";
        message += words[i];
    }
    message += ")";
    return message;
}

}  // namespace klipo
