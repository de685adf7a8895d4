/*
 * Changes the captions, caption styles and emphasis held in an effects document's narration, and
 * reads back which caption shows at a time and in what style. Edits by index look the caption up
 * first and end quietly when it is missing; most then go through updateCaption, which changes the
 * stored caption in place. Functions that take a Caption reference touch just that caption, so a
 * caller gets the side-caption refresh by running them inside updateCaption. None of those time
 * edits re-sorts the list; addCaption is where sorting happens.
 */
#include "core/reelediting/CaptionEdits.hpp"

#include <algorithm>

#include "core/effects/SideCaptionChoreography.hpp"
#include "core/reelediting/EmphasisBaking.hpp"
#include "core/reelediting/ReelTrackEdits.hpp"
#include "core/reelediting/TitleCardEdits.hpp"

namespace klipo {

Narration CaptionEdits::defaultNarration() {
    Narration narration;
    narration.style = CaptionStyle::standard();
    narration.placement = Narration::Placement::lowerThird;
    return narration;
}

Caption CaptionEdits::newCaption(double t, double L) {
    Caption caption;
    caption.stepIndex = -1;
    caption.text = "New caption";
    // The window is cut short near the end: t = 9 with L = 10 gives 9 to 10, not 9 to 11.
    caption.window = {t, std::min(t + newCaptionSec, L)};
    return caption;
}

void CaptionEdits::addCaption(EffectsSpec& spec, Caption caption) {
    // Works on a copy and stores it back, so the first caption added to a document also creates
    // its narration with the default style.
    Narration narration = spec.narration.value_or(defaultNarration());
    ReelTrackEdits::appendSorted(narration.captions, std::move(caption),
                                 [](const Caption& c) { return c.window.startSec; });
    spec.narration = std::move(narration);
    refreshSideCaptions(spec);
}

Caption* CaptionEdits::caption(EffectsSpec& spec, std::int64_t i) {
    return spec.narration ? ReelTrackEdits::at(spec.narration->captions, i) : nullptr;
}

const Caption* CaptionEdits::caption(const EffectsSpec& spec, std::int64_t i) {
    // The cast lets both overloads share one lookup. The other overload only reads, and the result
    // is const again on return.
    return caption(const_cast<EffectsSpec&>(spec), i);
}

void CaptionEdits::updateCaption(EffectsSpec& spec, std::int64_t i, const std::function<void(Caption&)>& change) {
    auto* target = caption(spec, i);
    if (!target) return;
    // The change gets a reference into the captions vector, so it must not add or remove captions
    // of this document. The refresh comes last so that it works from the changed caption.
    change(*target);
    refreshSideCaptions(spec);
}

void CaptionEdits::refreshSideCaptions(EffectsSpec& spec) {
    // Without side-caption settings there is nothing to refresh. Any aspect other than landscape
    // takes the portrait reset.
    if (!spec.sideCaptions) return;
    if (spec.output.aspect == OutputConfig::Aspect::landscape)
        SideCaptionChoreography::replanForLandscape(spec);
    else
        SideCaptionChoreography::resetForPortrait(spec);
}

void CaptionEdits::setTiming(Caption& caption, std::optional<double> start, std::optional<double> dwell,
                             double trimSpan, double L) {
    // The start stays 0.1 s before the end of the trim, but not below 0: with trimSpan 8, a start
    // of 9 becomes 7.9, and with trimSpan 0.05 it becomes 0. Without a start the old one is kept
    // unclamped.
    double s = start ? std::max(0.0, std::min(*start, std::max(0.0, trimSpan - startMarginSec)))
                     : caption.window.startSec;
    // The dwell counts from the new start. L is applied after the minimum and wins over it: s =
    // 7.9, dwell 0.1 and L = 8 end at 8, not 8.2. Without a dwell the old end stays, so moving the
    // start alone changes the length.
    double e = dwell ? std::min(s + std::max(*dwell, minimumDwellSec), L) : caption.window.endSec;
    caption.window = {s, e};
}

void CaptionEdits::move(Caption& caption, double t, double L) {
    double d = std::max(0.0, caption.window.endSec - caption.window.startSec);
    // The length is kept and the start gives way: a 3 s caption moved to t = 9 with L = 10 lands
    // on 7 to 10. The outer max means a caption longer than L starts at 0 and runs past L.
    double s = std::max(0.0, std::min(L - d, t));
    caption.window = {s, s + d};
}

void CaptionEdits::setEnd(Caption& caption, double t, double L) {
    // With start 9.9 and L = 10, t = 12 is first cut to 10 and then raised to 10.2.
    caption.window.endSec = std::max(caption.window.startSec + minimumDwellSec, std::min(L, t));
}

void CaptionEdits::setText(Caption& caption, const std::string& text) {
    // Must run before the text is replaced, because the remap needs both the old and the new
    // wording.
    caption.emphasis = EmphasisRemap::remap(caption.emphasis, caption.text, text);
    caption.text = text;
}

void CaptionEdits::deleteCaption(EffectsSpec& spec, std::int64_t i) {
    // A caption found here also proves that the narration exists, which the dereference below
    // relies on.
    if (!caption(spec, i)) return;
    ReelTrackEdits::erase(spec.narration->captions, i);
    refreshSideCaptions(spec);
}

void CaptionEdits::deleteCaptions(EffectsSpec& spec, const std::set<std::int64_t>& indexes) {
    if (!spec.narration) return;
    ReelTrackEdits::erase(spec.narration->captions, indexes);
    refreshSideCaptions(spec);
}

void CaptionEdits::deleteAllCaptions(EffectsSpec& spec) {
    // Only the list is emptied; the narration keeps its style and placement for captions added
    // later.
    if (spec.narration) spec.narration->captions.clear();
    refreshSideCaptions(spec);
}

CaptionStyle CaptionEdits::effectiveStyle(const EffectsSpec& spec, std::int64_t i) {
    const CaptionStyle& base = spec.narration ? spec.narration->style : CaptionStyle::standard();
    // An index without a caption is not an error here: it yields the narration's style.
    const auto* target = caption(spec, i);
    return target ? target->resolvedStyle(base) : base;
}

void CaptionEdits::updateStyle(EffectsSpec& spec, const std::function<void(CaptionStyle&)>& change) {
    Narration narration = spec.narration.value_or(defaultNarration());
    change(narration.style);
    spec.narration = std::move(narration);
}

void CaptionEdits::updateOverride(EffectsSpec& spec, std::int64_t i,
                                  const std::function<void(CaptionStyleOverride&)>& change) {
    updateCaption(spec, i, [&](Caption& c) {
        // Starting from the present override keeps the fields that the change does not touch.
        CaptionStyleOverride override = c.style.value_or(CaptionStyleOverride{});
        change(override);
        c.style = std::move(override);
    });
}

void CaptionEdits::applyOverrideFont(CaptionStyleOverride& override, const std::optional<FontOption>& font) {
    if (!font) {
        override.fontName.reset();
        override.fontPath.reset();
    } else if (font->postScriptName) {
        override.fontName = font->postScriptName;
        override.fontPath = font->fontPath;
    } else {
        override.fontName = std::string(CaptionStyleOverride::systemFontSentinel);
        // The path of an earlier font has to go too, or it would stay paired with the system
        // sentinel.
        override.fontPath.reset();
    }
}

std::vector<FontOption> CaptionEdits::fontOptions(const std::optional<BrandKit>& brand,
                                                  const std::vector<FontOption>& projectFonts) {
    std::vector<FontOption> options;
    std::set<std::string> seen;
    auto keep = [&](const std::vector<FontOption>& group) {
        // The set is shared by all three groups, and insert reports true only for a name not met
        // before. Options without a PostScript name bypass it, so each of them is listed.
        for (const auto& option : group)
            if (!option.postScriptName || seen.insert(*option.postScriptName).second) options.push_back(option);
    };
    keep(FontCatalog::brandFonts(brand));
    keep(projectFonts);
    keep(FontCatalog::standardOptions());
    return options;
}

void CaptionEdits::setKinetic(EffectsSpec& spec, std::int64_t i, const std::optional<std::string>& presetID) {
    auto accent = TitleCardEdits::brandAccent(spec);
    auto* target = caption(spec, i);
    if (!target) return;
    // Resolved from the caption's text and step as they are at this moment.
    if (presetID)
        target->kinetic = TitleCardEdits::resolvedKinetic(*presetID, target->text, target->stepIndex, accent);
    else
        target->kinetic.reset();
}

void CaptionEdits::setEmphasis(EffectsSpec& spec, std::int64_t i,
                               const std::map<std::int64_t, EmphasisToken>& wordTokens) {
    if (!caption(spec, i)) return;
    // The effective style includes the caption's own override, so a token new to the caption is
    // styled to match what that caption uses.
    CaptionStyle style = effectiveStyle(spec, i);
    auto brand = spec.brand;
    updateCaption(spec, i, [&](Caption& c) {
        c.emphasis = EmphasisBaking::bake(wordTokens, c.emphasis, c.text, style, brand);
    });
}

void CaptionEdits::updateEmphasisStyle(EffectsSpec& spec, std::int64_t i,
                                       const std::function<void(EmphasisStyle&)>& change) {
    updateCaption(spec, i, [&](Caption& c) {
        // Runs once for each span, whatever its token; a caption without emphasis has nothing to
        // change.
        for (auto& span : c.emphasis) change(span.style);
    });
}

std::optional<std::int64_t> CaptionEdits::visibleCaptionIndex(const EffectsSpec& spec, double t) {
    if (!spec.narration) return std::nullopt;
    const auto& captions = spec.narration->captions;
    // Scans in list order, so of two overlapping captions the earlier in the list wins. With
    // windows 0 to 2 and 2 to 4, t = 2 gives the second.
    for (std::size_t i = 0; i < captions.size(); ++i)
        if (captions[i].window.startSec <= t && t < captions[i].window.endSec) return static_cast<std::int64_t>(i);
    return std::nullopt;
}

double CaptionEdits::settledPreCutSec(const EffectsSpec& spec, std::int64_t i) {
    const auto* target = caption(spec, i);
    if (!target) return 0;
    double fade = std::max(effectiveStyle(spec, i).fadeSec, 0.0);
    double start = target->window.startSec;
    // A window of 4 to 5 with a 0.25 s fade settles at 4.25; with a 0.8 s fade the half length is
    // smaller and gives 4.5. A negative fade counts as 0, which gives the start itself.
    double offset = std::min((target->window.endSec - start) * 0.5, fade);
    return start + offset;
}

}  // namespace klipo
