/*
 * Edits a reel's title cards in place inside an EffectsSpec. Edits that touch a card's words or
 * look go through one lookup by card index and a headline or subline flag, and do nothing when
 * that finds no text. Emphasis and kinetic style both depend on the words, so a change of text has
 * to carry them along in the right order. Seeds come from the card index, with separate offsets
 * that keep headline and subline apart.
 */
#include "core/reelediting/TitleCardEdits.hpp"

#include "core/reelediting/EmphasisBaking.hpp"
#include "core/reelediting/ReelTrackEdits.hpp"
#include "core/support/Text.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {

// The playhead is passed through as it is; only moveCard limits a time to the reel.
double TitleCardEdits::insertionSec(const TitleCardAnchor& anchor, double p, double D) {
    switch (anchor.kind()) {
        case TitleCardAnchor::Kind::atStart: return 0;
        case TitleCardAnchor::Kind::atEnd: return D;
        case TitleCardAnchor::Kind::afterStep:
        case TitleCardAnchor::Kind::custom: return p;
    }
    // Reached only by a kind outside the four cases. Leaving out a default lets the compiler point
    // at the switch when a kind is added.
    return p;
}

TitleCard TitleCardEdits::newCard(const TitleCardAnchor& anchor, double insertionSec) {
    CardText headline("Headline", {}, 0.052, std::nullopt, std::nullopt, FontWeight::bold, RGBAColor::white);
    return TitleCard(anchor, insertionSec, 2.5, BackgroundFill::gradient(LinearGradient::standard()),
                     std::move(headline));
}

CardText TitleCardEdits::newSubline(const std::string& text, std::int64_t cardIndex) {
    // The seed for card 3 is 3 + 2000 = 2003, the same one setPreset uses for that subline.
    return CardText(text, {}, 0.028, std::nullopt, std::nullopt, FontWeight::medium, RGBAColor::white,
                    std::nullopt, 0.82, 0, resolvedKinetic("fade-up", text, cardIndex + sublineSeed, std::nullopt));
}

KineticStyle TitleCardEdits::resolvedKinetic(const std::string& presetID, const std::string& text,
                                             std::int64_t seed, const std::optional<RGBAColor>& accent) {
    return KineticPresetCatalog::resolve(presetID, KineticSpeed::smooth, std::nullopt, KineticIntensity::medium,
                                         text, seed, accent)
        .style;
}

std::optional<RGBAColor> TitleCardEdits::brandAccent(const EffectsSpec& spec) {
    return spec.brand ? std::optional<RGBAColor>(spec.brand->accent) : std::nullopt;
}

// The pointer leads into the spec itself, so it must not be kept once the card or its subline is
// removed.
CardText* TitleCardEdits::text(EffectsSpec& spec, std::int64_t i, bool subline) {
    auto* card = ReelTrackEdits::at(spec.titleCards, i);
    if (!card) return nullptr;
    if (!subline) return &card->headline;
    return card->subline ? &*card->subline : nullptr;
}

const CardText* TitleCardEdits::text(const EffectsSpec& spec, std::int64_t i, bool subline) {
    // Shares the lookup above; the result turns const again, so a caller cannot write through it.
    return text(const_cast<EffectsSpec&>(spec), i, subline);
}

void TitleCardEdits::moveCard(EffectsSpec& spec, std::int64_t i, double t, double D) {
    // With D = 10, a time of 12 becomes 10 and -1 becomes 0. Zero is applied last, so it wins over
    // a negative D. A NaN time fails the comparison in min and lands on D.
    double clamped = std::max(std::min(D, t), 0.0);
    if (auto* card = ReelTrackEdits::at(spec.titleCards, i)) {
        card->insertionSec = clamped;
        // A card placed by hand no longer follows the start, the end or a step.
        card->anchor = TitleCardAnchor::custom();
    }
}

void TitleCardEdits::setDuration(EffectsSpec& spec, std::int64_t i, double seconds) {
    if (auto* card = ReelTrackEdits::at(spec.titleCards, i)) card->durationSec = TitleCard::durationRange.clamp(seconds);
}

// No fill is a value too: it clears the background instead of leaving the old one.
void TitleCardEdits::setBackground(EffectsSpec& spec, std::int64_t i, std::optional<BackgroundFill> fill) {
    if (auto* card = ReelTrackEdits::at(spec.titleCards, i)) card->background = std::move(fill);
}

void TitleCardEdits::setHeadlineText(EffectsSpec& spec, std::int64_t i, const std::string& text) {
    auto accent = brandAccent(spec);
    // The parameter `text` hides the function of that name, hence the qualified call.
    auto* headline = TitleCardEdits::text(spec, i, false);
    if (!headline) return;
    // Must run before the text is replaced: the remapping needs the old words and the new ones
    // side by side.
    headline->emphasis = EmphasisRemap::remap(headline->emphasis, headline->text, text);
    headline->text = text;
    // The preset is read from the old style before the new one overwrites it, so the headline
    // keeps its preset.
    headline->kinetic = resolvedKinetic(headline->kinetic.presetID, text, i + headlineSeed, accent);
}

void TitleCardEdits::setSublineText(EffectsSpec& spec, std::int64_t i, const std::string& text) {
    auto* card = ReelTrackEdits::at(spec.titleCards, i);
    if (!card) return;
    // Trimming serves this test alone: "  " removes the subline, while " Hi " is stored with its
    // spaces.
    if (Text::trimmed(text).empty()) {
        // Font, emphasis and preset go with the subline; text typed later starts again from
        // newSubline's defaults.
        card->subline.reset();
    } else if (!card->subline) {
        card->subline = newSubline(text, i);
    } else {
        card->subline->emphasis = EmphasisRemap::remap(card->subline->emphasis, card->subline->text, text);
        card->subline->text = text;
    }
}

void TitleCardEdits::setPreset(EffectsSpec& spec, std::int64_t i, bool subline, const std::string& presetID) {
    // The accent matters for a subline as well: newSubline resolves without one, so choosing a
    // preset is what brings the brand's accent in.
    auto accent = brandAccent(spec);
    if (auto* chosen = text(spec, i, subline))
        chosen->kinetic = resolvedKinetic(presetID, chosen->text, i + (subline ? sublineSeed : headlineSeed), accent);
}

void TitleCardEdits::setFont(EffectsSpec& spec, std::int64_t i, bool subline, const FontOption& font) {
    if (auto* chosen = text(spec, i, subline)) chosen->applyFont(font);
}

CaptionStyle TitleCardEdits::emphasisStyle(const CardText& text) {
    CaptionStyle style = CaptionStyle::standard();
    style.fontName = text.fontName;
    style.fontPath = text.fontPath;
    style.fontSizeFraction = text.sizeFraction;
    style.textColor = text.color;
    style.fontWeight = text.fontWeight;
    return style;
}

void TitleCardEdits::setEmphasis(EffectsSpec& spec, std::int64_t i, bool subline,
                                 const std::map<std::int64_t, EmphasisToken>& wordTokens) {
    auto* chosen = text(spec, i, subline);
    if (!chosen) return;
    // The baked list replaces the old one whole, so the old spans are handed in along with the
    // word tokens.
    chosen->emphasis =
        EmphasisBaking::bake(wordTokens, chosen->emphasis, chosen->text, emphasisStyle(*chosen), spec.brand);
}

// The change runs once per span and receives only its style, so it cannot alter which words are
// emphasised. Without emphasis it is not called.
void TitleCardEdits::updateEmphasisStyle(EffectsSpec& spec, std::int64_t i, bool subline,
                                         const std::function<void(EmphasisStyle&)>& change) {
    if (auto* chosen = text(spec, i, subline))
        for (auto& span : chosen->emphasis) change(span.style);
}

}  // namespace klipo
