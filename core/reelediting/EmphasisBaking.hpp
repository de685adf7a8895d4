#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/captions/CaptionStyle.hpp"
#include "core/theme/BrandKit.hpp"
#include "core/typography/Emphasis.hpp"

namespace klipo {

// Turns a choice of emphasised words (word index → token) into the spans a
// text stores: one span per token, its words ascending, spans ordered by
// their first word. A token keeps the style of its first existing span, so a
// colour the user tuned survives a new choice of words; a token new to the
// text takes the resolver's style.
struct EmphasisBaking {
    static std::vector<EmphasisSpan> bake(const std::map<std::int64_t, EmphasisToken>& wordTokens,
                                          const std::vector<EmphasisSpan>& existing, std::string_view text,
                                          const CaptionStyle& style, const std::optional<BrandKit>& brand);

    // The colour the emphasis controls show: the brand's accent, else the
    // resolver's default.
    static RGBAColor resolvedAccentColor(const std::optional<BrandKit>& brand);
};

}  // namespace klipo
