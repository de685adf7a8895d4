/*
 * Builds a complete effects document from a teaser's beats. Each beat becomes one title card, with
 * size, font, colour and preset filled in where the beat leaves them out. The rest of the document
 * is fixed: one cut removes the whole placeholder source, and the tracks and optional parts are
 * emptied, which leaves the cards as the content. Nothing outside the returned spec is changed.
 */
#include "core/authoring/TeaserAuthor.hpp"

#include <cstdint>

#include "core/typography/CharacterKinds.hpp"
#include "core/typography/FontCatalog.hpp"
#include "core/typography/KineticMath.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {

namespace {

// Fewer words read larger.
double headlineSize(const TeaserSpec::Beat& beat) {
    // An explicit size is taken as it stands, without limits.
    if (beat.sizeFraction) return *beat.sizeFraction;
    const std::size_t words = KineticMath::words(beat.text).size();
    if (words <= 2) return 0.08;
    if (words <= 4) return 0.065;
    return 0.05;
}

// A font the catalog cannot resolve, or resolves without a PostScript name, keeps the name the
// beat gave.
std::optional<std::string> fontName(const TeaserSpec::Beat& beat) {
    if (!beat.font) return std::nullopt;
    auto option = FontCatalog::resolve(*beat.font, std::nullopt);
    if (option && option->postScriptName) return option->postScriptName;
    return beat.font;
}

KineticStyle kinetic(std::string_view preset, const std::string& text, std::int64_t seed) {
    return KineticPresetCatalog::resolve(preset, KineticSpeed::smooth, std::nullopt, KineticIntensity::medium, text,
                                         seed, std::nullopt)
        .style;
}

// The beat's index seeds the kinetic styles: headlines use 1000 + i and sublines 2000 + i. With at
// most 1000 beats the two ranges do not meet, and the same teaser gives the same styles again.
TitleCard card(const TeaserSpec& teaser, const TeaserSpec::Beat& beat, std::int64_t i) {
    const double size = headlineSize(beat);
    const std::optional<std::string> font = fontName(beat);
    const RGBAColor color = beat.color.value_or(RGBAColor::white);
    const std::string_view preset = beat.preset ? std::string_view(*beat.preset) : TeaserAuthor::defaultPreset;

    CardText headline(beat.text, {}, size, font, beat.fontPath, FontWeight::bold, color, TextShadow::standard(), 0.92,
                      0.08, kinetic(preset, beat.text, 1000 + i));
    std::optional<CardText> subline;
    if (beat.subline && !CharacterKinds::trimmedHorizontal(*beat.subline).empty())
        subline = CardText(*beat.subline, {}, size / 2, font, beat.fontPath, FontWeight::medium, color,
                           TextShadow::standard(), 0.8, 0.24, kinetic("fade-up", *beat.subline, 2000 + i));
    // Insertion seconds only order the cards: the placeholder source is cut whole.
    return TitleCard(TitleCardAnchor::custom(), static_cast<double>(i + 1), beat.holdSec, teaser.background,
                     std::move(headline), std::move(subline), false, std::nullopt, 0.1);
}

}  // namespace

EffectsSpec TeaserAuthor::author(const TeaserSpec& teaser) {
    EffectsSpec spec;
    spec.schemaVersion = 4;
    spec.output = teaser.output;
    spec.background.fill = teaser.background;
    spec.background.padding = 120;
    spec.background.shadow = Shadow::standard;
    spec.background.device = DeviceMockup::iPhone16Pro();
    // Cleared explicitly, here and below, so the result does not lean on what a new EffectsSpec
    // starts with.
    spec.cameraTrack.clear();
    spec.motion = MotionModel::spring(MotionSpring{0.45, 0.62, 1.0});
    spec.cuts = {Cut(Cut::Kind::trim, TimeRangeSec(0, sourceSeconds))};
    spec.retimeTrack.clear();
    spec.narration.reset();
    spec.brand.reset();
    spec.deviceScene.reset();
    for (std::size_t i = 0; i < teaser.beats.size(); ++i)
        spec.titleCards.push_back(card(teaser, teaser.beats[i], static_cast<std::int64_t>(i)));
    spec.transitions.clear();
    spec.devicePlacement.reset();
    spec.soundCues.clear();
    spec.cutDressing.reset();
    spec.sideCaptions.reset();
    return spec;
}

}  // namespace klipo
