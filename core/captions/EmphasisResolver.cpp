/*
 * Picks the accent colour, shifts it away from the caption text's luminance, then from the
 * background's if one is given, and copies into a default style only what the token calls for. The
 * order matters: the background step starts from the colour the text step left.
 */
#include "core/captions/EmphasisResolver.hpp"

#include <cmath>

#include "core/captions/CaptionStyle.hpp"
#include "core/theme/BrandKit.hpp"

namespace klipo {

namespace {

// Moves r, g and b `amount` of the way to `target`, and alpha the same way to 1.
RGBAColor moved(const RGBAColor& c, double target, double amount) {
    return {c.r + (target - c.r) * amount, c.g + (target - c.g) * amount, c.b + (target - c.b) * amount,
            c.a + (1 - c.a) * amount};
}

}  // namespace

double EmphasisResolver::luminance(const RGBAColor& c) { return klipo::luminance(c); }

EmphasisStyle EmphasisResolver::resolve(EmphasisToken token, const CaptionStyle& style, const BrandKit* brand,
                                        KineticIntensity intensity, std::optional<double> backgroundLuminance) {
    RGBAColor accent = brand ? brand->accent : defaultAccent;

    double textLuminance = luminance(style.textColor);
    // A near accent goes 35% towards the far end of the scale. If the default yellow counts as too
    // near white text, {1, 0.84, 0.04} becomes {0.65, 0.546, 0.026}.
    if (std::fabs(luminance(accent) - textLuminance) < 0.25)
        accent = moved(accent, textLuminance < 0.5 ? 1.0 : 0.0, 0.35);

    if (backgroundLuminance) {
        double lb = *backgroundLuminance;
        if (std::fabs(luminance(accent) - lb) < 0.35) accent = moved(accent, lb > 0.5 ? 0.0 : 1.0, 0.45);
    }

    // A style without a weight counts as semibold, so the step up has a starting point.
    const FontWeight bolder = oneStepHeavier(style.fontWeight.value_or(FontWeight::semibold));

    EmphasisStyle result;
    switch (token) {
        case EmphasisToken::accent:
            result.textColor = accent;
            result.fontWeight = bolder;
            break;
        case EmphasisToken::scalePop:
            switch (intensity) {
                case KineticIntensity::low: result.scale = 1.08; break;
                case KineticIntensity::medium: result.scale = 1.12; break;
                case KineticIntensity::high: result.scale = 1.18; break;
            }
            result.fontWeight = bolder;
            break;
        case EmphasisToken::highlight:
            result.highlightColor = RGBAColor(accent.r, accent.g, accent.b, 0.92);
            // This text sits on the highlight box, so it is chosen against the shifted accent, not
            // the style's own text colour.
            result.textColor = luminance(accent) > 0.5 ? RGBAColor(0.06, 0.06, 0.08, 1.0) : RGBAColor::white;
            break;
    }
    return result;
}

}  // namespace klipo
