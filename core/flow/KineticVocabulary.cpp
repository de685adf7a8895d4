#include "core/flow/KineticVocabulary.hpp"

#include <algorithm>

namespace klipo {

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
