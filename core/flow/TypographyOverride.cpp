/*
 * Turns the text of the `--typography` option into a mode, a preset and an intensity. The trimmed
 * text is tried first as a mode word, then as a bare intensity, and only then split at colons, so
 * a word that an earlier test accepts never reaches the preset check. Presets and intensities are
 * checked against the vocabulary's lists, which the error messages also print.
 */
#include "core/flow/TypographyOverride.hpp"

#include <vector>

#include "core/flow/KineticVocabulary.hpp"
#include "core/support/Failure.hpp"
#include "core/typography/CharacterKinds.hpp"

namespace klipo {

namespace {

std::string joined(const KineticVocabulary::Words& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ", ";
        out += word;
    }
    return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

TypographyOverride TypographyOverride::parse(std::string_view text) {
    const std::string trimmed = CharacterKinds::trimmedHorizontal(text);
    if (trimmed.empty())
        throw Failure("--typography is empty. Use auto | on | off | <intensity> | <preset>[:<intensity>].");

    if (auto mode = enumFromName<Mode>(trimmed)) return {*mode, std::nullopt, std::nullopt};
    // A bare intensity forces the pass on but leaves the preset absent, so the flow's own style
    // can still apply.
    if (KineticVocabulary::contains(KineticVocabulary::intensities(), trimmed))
        return {Mode::on, std::nullopt, enumFromName<KineticIntensity>(trimmed)};

    // Empty parts are kept: "x:" gives "x" and "", so a trailing colon is still checked as an
    // intensity, and "x:y:z" gives three parts and is refused.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = trimmed.find(':', start);
        parts.push_back(trimmed.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() > 2)
        throw Failure("--typography " + quoted(trimmed) + " has too many parts. Use <preset>[:<intensity>].");
    if (!KineticVocabulary::contains(KineticVocabulary::presetIDs(), parts[0]))
        throw Failure("--typography: unknown preset " + quoted(parts[0]) + " (use " +
                      joined(KineticVocabulary::presetIDs()) + ", or on/off/auto/<intensity>).");
    TypographyOverride result{Mode::on, parts[0], std::nullopt};
    if (parts.size() == 2) {
        if (!KineticVocabulary::contains(KineticVocabulary::intensities(), parts[1]))
            throw Failure("--typography: unknown intensity " + quoted(parts[1]) + " (use " +
                          joined(KineticVocabulary::intensities()) + ").");
        result.intensity = enumFromName<KineticIntensity>(parts[1]);
    }
    return result;
}

}  // namespace klipo
