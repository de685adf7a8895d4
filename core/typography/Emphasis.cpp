/*
 * Moves emphasis spans from one version of a text to another and converts spans and styles to and
 * from JSON. Remapping splits both texts with KineticMath::words, so a span's indices are
 * positions in that split. Each read uses the same key names as its write, so a key must change in
 * both.
 */
#include "core/typography/Emphasis.hpp"

#include <string>
#include <unordered_map>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/support/Text.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

std::vector<EmphasisSpan> EmphasisRemap::remap(const std::vector<EmphasisSpan>& spans, std::string_view oldText,
                                               std::string_view newText) {
    if (spans.empty()) return {};

    // NFC forms as keys: canonically equivalent words are the same word.
    std::vector<std::string> oldWords;
    // For each old word, how many equal words stand before it: "go go now" gives 0, 1, 0.
    std::vector<std::size_t> oldOccurrence;
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& word : KineticMath::words(oldText)) {
        std::string key = Text::nfc(word.text);
        oldOccurrence.push_back(seen[key]++);
        oldWords.push_back(std::move(key));
    }

    std::unordered_map<std::string, std::vector<std::int64_t>> newPositions;
    std::int64_t position = 0;
    for (const auto& word : KineticMath::words(newText)) newPositions[Text::nfc(word.text)].push_back(position++);

    std::vector<EmphasisSpan> out;
    for (const auto& span : spans) {
        std::vector<std::int64_t> indices;
        for (std::int64_t index : span.wordIndices) {
            // Span indices arrive unchecked, so those outside the old text are skipped before they
            // reach the vectors.
            if (index < 0 || index >= static_cast<std::int64_t>(oldWords.size())) continue;
            auto i = static_cast<std::size_t>(index);
            // With old text "go go now" and new text "now go then go", index 1 is the second "go",
            // whose new positions are 1 and 3, so it becomes 3. A word that now occurs too few
            // times has no match and is left out.
            auto found = newPositions.find(oldWords[i]);
            if (found == newPositions.end() || found->second.size() <= oldOccurrence[i]) continue;
            indices.push_back(found->second[oldOccurrence[i]]);
        }
        if (indices.empty()) continue;
        out.push_back(EmphasisSpan{std::move(indices), span.token, span.style});
    }
    return out;
}

void read(const JsonReader& r, EmphasisStyle& v) {
    // A fresh value replaces v whole, so a missing key cannot leave v's earlier value behind.
    EmphasisStyle s;
    r.optional("textColor", s.textColor);
    r.optional("scale", s.scale);
    r.optional("fontWeight", s.fontWeight);
    r.optional("highlightColor", s.highlightColor);
    v = s;
}

void write(JsonWriter& w, const EmphasisStyle& v) {
    w.field("textColor", v.textColor);
    w.field("scale", v.scale);
    w.field("fontWeight", v.fontWeight);
    w.field("highlightColor", v.highlightColor);
}

void read(const JsonReader& r, EmphasisSpan& v) {
    EmphasisSpan s;
    r.optional("wordIndices", s.wordIndices);
    r.optional("token", s.token);
    r.optional("style", s.style);
    v = std::move(s);
}

void write(JsonWriter& w, const EmphasisSpan& v) {
    w.field("wordIndices", v.wordIndices);
    w.field("token", v.token);
    w.field("style", v.style);
}

}  // namespace klipo
