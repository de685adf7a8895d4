/*
 * Supplies the word lists that flow typography may use, tests words against them and resolves two
 * defaults. Lists backed by an enumeration or the preset catalog are derived from it, while the
 * others are spelled out here. Each list is built on first use and then shared by reference, so
 * callers may hold on to it.
 */
#include "core/flow/KineticVocabulary.hpp"

#include <algorithm>

#include "core/typography/Emphasis.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

namespace {

// The flow words of an enumeration are its raw values, so the two never drift.
template <class E>
KineticVocabulary::Words rawValues() {
    KineticVocabulary::Words words;
    // Takes the words in table order, which thereby becomes the order in which `problem` prints
    // them.
    for (const auto& entry : JsonEnum<E>::cases) words.emplace_back(entry.second);
    return words;
}

}  // namespace

const KineticVocabulary::Words& KineticVocabulary::presetIDs() {
    // A local static is initialised once, even with concurrent first calls, so the catalog is
    // walked a single time and later calls return the same vector.
    static const Words words = [] {
        Words ids;
        for (const auto& entry : KineticPresetCatalog::presets()) ids.push_back(entry.id);
        return ids;
    }();
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::speeds() {
    static const Words words = rawValues<KineticSpeed>();
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::weights() {
    static const Words words = rawValues<KineticWeight>();
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::intensities() {
    static const Words words = rawValues<KineticIntensity>();
    return words;
}

const KineticVocabulary::Words& KineticVocabulary::emphasisTokens() {
    static const Words words = rawValues<EmphasisToken>();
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

// Any preset not named here gets "elegant", including an unknown one; the default preset "fade-up"
// takes that path too.
std::string KineticVocabulary::defaultWeight(std::string_view preset) {
    if (preset == "word-pop" || preset == "slam") return "punchy";
    if (preset == "karaoke-fill" || preset == "none") return "linear";
    return "elegant";
}

double KineticVocabulary::cardLengthSeconds(const std::optional<std::string>& length) {
    // The view points into the caller's string or at a constant, so nothing is copied.
    std::string_view word = length ? std::string_view(*length) : defaultCardLength;
    if (word == "short") return 1.6;
    if (word == "long") return 3.2;
    // Covers "standard" and also every unrecognised word: "Long" with a capital gives 2.5, not
    // 3.2.
    return 2.5;
}

// Field "zone" with token "top" yields: zone: unknown value "top" (use lower, upper, center, left,
// right). The caller chooses the list, so the field name serves only as the message's prefix.
std::optional<std::string> KineticVocabulary::problem(std::string_view token, const Words& words,
                                                      std::string_view field) {
    if (contains(words, token)) return std::nullopt;
    std::string message(field);
    message += ": unknown value \"";
    message += token;
    message += "\" (use ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The separator goes before every word but the first, so none trails before the closing
        // bracket.
        if (i > 0) message += ", ";
        message += words[i];
    }
    message += ")";
    return message;
}

}  // namespace klipo
