#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/effects/EffectsSpec.hpp"
#include "core/typography/FontCatalog.hpp"

namespace klipo {

// The edits of a reel's title cards. Cards stay in the order they were made;
// the reel orders them by time itself. Times are pre-cut seconds, `D` the
// pre-cut duration, `p` the playhead's pre-cut second. An index outside the
// cards, or the subline of a card without one, changes nothing.
//
// Kinetic styles are resolved at smooth speed, the preset's own weight and
// medium intensity, seeded with the card index + 1000 for a headline and
// + 2000 for a subline, with the brand accent when the reel has a brand.
struct TitleCardEdits {
    static constexpr std::int64_t headlineSeed = 1000;
    static constexpr std::int64_t sublineSeed = 2000;

    // 0 at the start, D at the end, the playhead for any other anchor.
    static double insertionSec(const TitleCardAnchor& anchor, double p, double D);
    // 2.5 s on the standard gradient, the headline "Headline" in bold white.
    static TitleCard newCard(const TitleCardAnchor& anchor, double insertionSec);
    // The text as given (untrimmed), "fade-up" without an accent.
    static CardText newSubline(const std::string& text, std::int64_t cardIndex);
    static KineticStyle resolvedKinetic(const std::string& presetID, const std::string& text, std::int64_t seed,
                                        const std::optional<RGBAColor>& accent);
    static std::optional<RGBAColor> brandAccent(const EffectsSpec& spec);

    // The chosen text of card i, or null.
    static CardText* text(EffectsSpec& spec, std::int64_t i, bool subline);
    static const CardText* text(const EffectsSpec& spec, std::int64_t i, bool subline);

    static void moveCard(EffectsSpec& spec, std::int64_t i, double t, double D);
    // Within 1.2 … 8 s; NaN gives 1.2.
    static void setDuration(EffectsSpec& spec, std::int64_t i, double seconds);
    static void setBackground(EffectsSpec& spec, std::int64_t i, std::optional<BackgroundFill> fill);
    // Carries the emphasis over to the new words and re-resolves the kinetic
    // style for them.
    static void setHeadlineText(EffectsSpec& spec, std::int64_t i, const std::string& text);
    // A blank text removes the subline, a first one makes it; an existing
    // subline keeps its kinetic style and carries its emphasis over.
    static void setSublineText(EffectsSpec& spec, std::int64_t i, const std::string& text);
    static void setPreset(EffectsSpec& spec, std::int64_t i, bool subline, const std::string& presetID);
    static void setFont(EffectsSpec& spec, std::int64_t i, bool subline, const FontOption& font);
    // The caption style emphasis of a card text resolves against: the
    // standard with the text's font, size, colour and weight.
    static CaptionStyle emphasisStyle(const CardText& text);
    static void setEmphasis(EffectsSpec& spec, std::int64_t i, bool subline,
                            const std::map<std::int64_t, EmphasisToken>& wordTokens);
    static void updateEmphasisStyle(EffectsSpec& spec, std::int64_t i, bool subline,
                                    const std::function<void(EmphasisStyle&)>& change);
};

}  // namespace klipo
