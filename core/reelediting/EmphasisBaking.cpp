/*
 * Groups the chosen words by token, gives each group its earlier style or a freshly resolved one,
 * and orders the groups by first word. It returns new spans and leaves the existing ones as they
 * were.
 */
#include "core/reelediting/EmphasisBaking.hpp"

#include <algorithm>

#include "core/captions/EmphasisResolver.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

std::vector<EmphasisSpan> EmphasisBaking::bake(const std::map<std::int64_t, EmphasisToken>& wordTokens,
                                               const std::vector<EmphasisSpan>& existing, std::string_view text,
                                               const CaptionStyle& style, const std::optional<BrandKit>& brand) {
    auto wordCount = static_cast<std::int64_t>(KineticMath::words(text).size());
    std::map<EmphasisToken, EmphasisStyle> kept;
    // try_emplace does not overwrite, so the first span of a token decides its style.
    for (const auto& span : existing) kept.try_emplace(span.token, span.style);

    // The map walks word indexes ascending, so each group comes out sorted.
    std::map<EmphasisToken, std::vector<std::int64_t>> groups;
    // Indexes outside the text are dropped. A group is created only together with a word, so none
    // is empty and front() below is valid.
    for (const auto& [word, token] : wordTokens)
        if (word >= 0 && word < wordCount) groups[token].push_back(word);

    std::vector<EmphasisSpan> spans;
    for (auto& [token, words] : groups) {
        auto found = kept.find(token);
        EmphasisStyle spanStyle =
            found != kept.end()
                ? found->second
                : EmphasisResolver::resolve(token, style, brand ? &*brand : nullptr, KineticIntensity::medium,
                                            std::nullopt);
        spans.push_back({std::move(words), token, spanStyle});
    }
    // Groups arrive in token order, not text order. Words 0 and 5 under one token and word 3 under
    // another give the spans {0, 5} and then {3}.
    std::stable_sort(spans.begin(), spans.end(), [](const EmphasisSpan& a, const EmphasisSpan& b) {
        return a.wordIndices.front() < b.wordIndices.front();
    });
    return spans;
}

RGBAColor EmphasisBaking::resolvedAccentColor(const std::optional<BrandKit>& brand) {
    return brand ? brand->accent : EmphasisResolver::defaultAccent;
}

}  // namespace klipo
