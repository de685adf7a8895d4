#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/JsonEnum.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/FontWeight.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The kind of emphasis; EmphasisResolver turns it into a concrete look.
enum class EmphasisToken { accent, scalePop, highlight };

template <>
struct JsonEnum<EmphasisToken> {
    static constexpr std::string_view typeName = "EmphasisToken";
    static constexpr std::pair<EmphasisToken, std::string_view> cases[] = {
        {EmphasisToken::accent, "accent"},
        {EmphasisToken::scalePop, "scalePop"},
        {EmphasisToken::highlight, "highlight"},
    };
    static constexpr EmphasisToken fallback = EmphasisToken::accent;
};

// The look of emphasised words; an absent field leaves that aspect as in the
// rest of the text.
struct EmphasisStyle {
    std::optional<RGBAColor> textColor;
    std::optional<double> scale;  // 1 = unchanged
    std::optional<FontWeight> fontWeight;
    std::optional<RGBAColor> highlightColor;  // drawn behind the words

    bool operator==(const EmphasisStyle&) const = default;
};

// Words of a text, by their index in KineticMath::words, in the order given
// (neither sorted nor deduplicated, never checked against a text here).
struct EmphasisSpan {
    std::vector<std::int64_t> wordIndices;
    EmphasisToken token = EmphasisToken::accent;
    EmphasisStyle style;

    bool operator==(const EmphasisSpan&) const = default;
};

// Carries spans over an edit of their text: the k-th occurrence of a word
// goes to the k-th occurrence of the same word (canonically equal, case and
// punctuation included) in the new text; spans left without words are dropped.
struct EmphasisRemap {
    static std::vector<EmphasisSpan> remap(const std::vector<EmphasisSpan>& spans, std::string_view oldText,
                                           std::string_view newText);
};

void read(const JsonReader& r, EmphasisStyle& v);
// Only the fields present.
void write(JsonWriter& w, const EmphasisStyle& v);
void read(const JsonReader& r, EmphasisSpan& v);
// All three keys, always.
void write(JsonWriter& w, const EmphasisSpan& v);

}  // namespace klipo
