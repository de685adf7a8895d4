/*
 * Collects the fonts a document uses by resolving each place that can name one and keeping the
 * first usable option for each PostScript name.
 */
#include "core/effects/EmbeddedFonts.hpp"

#include <set>
#include <string>

namespace klipo {

std::vector<FontOption> embeddedFonts(const EffectsSpec& spec) {
    std::vector<FontOption> result;
    std::set<std::string, std::less<>> seen;
    auto takeIn = [&](const std::optional<std::string>& fontName, const std::optional<std::string>& fontPath) {
        FontOption option = FontCatalog::option(fontName, fontPath, spec.brand);
        if (!option.postScriptName || !option.fontPath) return;
        // The set decides by name alone: a later use with the same name but another file is
        // dropped. The insert copies the name, so the option can still be moved afterwards.
        if (seen.insert(*option.postScriptName).second) result.push_back(std::move(option));
    };

    if (spec.narration) {
        takeIn(spec.narration->style.fontName, spec.narration->style.fontPath);
        for (const Caption& caption : spec.narration->captions)
            if (caption.style && caption.style->fontName && *caption.style->fontName != "system")
                takeIn(caption.style->fontName, caption.style->fontPath);
    }
    for (const TitleCard& card : spec.titleCards) {
        takeIn(card.headline.fontName, card.headline.fontPath);
        if (card.subline) takeIn(card.subline->fontName, card.subline->fontPath);
    }
    return result;
}

}  // namespace klipo
