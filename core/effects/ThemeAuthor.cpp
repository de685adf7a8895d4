/*
 * Paints a brand onto a copy of an effects document. apply drives the work: canvasGradient derives
 * the background from the accent, captionStyle recolours the captions, and both pick their
 * constants by the brand's light or dark mode. Both gradient ends pass through floorSaturation,
 * because the strong pull towards white or near-black would otherwise leave them almost grey.
 * Nothing is shared between calls and the inputs are not modified.
 */
#include "core/effects/ThemeAuthor.hpp"

#include <algorithm>

namespace klipo::ThemeAuthor {

namespace {

struct CaptionScheme {
    RGBAColor text;
    RGBAColor bar;
};

struct CanvasTint {
    RGBAColor target;
    double amount;
    RGBAColor ink;
};

CaptionScheme captionScheme(BrandKit::AppMode mode) {
    if (mode == BrandKit::AppMode::dark) return {{1, 1, 1, 1}, {0.05, 0.05, 0.07, 0.62}};
    return {{0.07, 0.07, 0.09, 1}, {0.97, 0.97, 0.98, 0.78}};
}

CanvasTint canvasTint(BrandKit::AppMode mode) {
    if (mode == BrandKit::AppMode::dark) return {{1, 1, 1, 1}, 0.74, {1, 1, 1, 1}};
    return {{0.05, 0.05, 0.08, 1}, 0.72, {0, 0, 0, 1}};
}

constexpr double secondaryBlend = 0.18;
constexpr double inkBlend = 0.1;
constexpr double saturationFloor = 0.1;
constexpr double shadowDesaturation = 0.55;

}  // namespace

RGBAColor floorSaturation(const RGBAColor& color, double minSaturation) {
    double m = std::min({color.r, color.g, color.b});
    double M = std::max({color.r, color.g, color.b});
    if (M <= 0) return color;
    // Saturation is (M - m) / M, so black has to leave first or this would divide by zero.
    if ((M - m) / M >= minSaturation) return color;
    RGBAColor out = color;
    if (m < M) {
        // The lowest channel moves to n and the others are rescaled between n and M. With a floor
        // of 0.1, (0.8, 0.78, 0.76) gives n = 0.72 and becomes (0.8, 0.76, 0.72).
        double n = M * (1 - minSaturation);
        auto lift = [&](double c) { return n + (c - m) / (M - m) * (M - n); };
        out.r = lift(color.r);
        out.g = lift(color.g);
        out.b = lift(color.b);
    } else {
        out.b = std::min(color.b + minSaturation, 1.0);
    }
    return out;
}

LinearGradient canvasGradient(const BrandKit& brand) {
    CanvasTint tint = canvasTint(brand.appMode);
    RGBAColor rawStart = mixed(brand.accent, tint.target, tint.amount);
    RGBAColor start = floorSaturation(rawStart, saturationFloor);
    RGBAColor source = brand.secondary.value_or(brand.accent);
    // Mixes from rawStart, not start, so the end is floored on its own mix. Without a secondary
    // colour it moves back towards the accent.
    RGBAColor rawEnd = mixed(rawStart, source, secondaryBlend);
    RGBAColor end = mixed(floorSaturation(rawEnd, saturationFloor), tint.ink, inkBlend);
    LinearGradient g;
    g.stops = {GradientStop{start, 0}, GradientStop{end, 1}};
    g.angleDegrees = 0;
    return g;
}

CaptionStyle captionStyle(const BrandKit& brand, const CaptionStyle& base) {
    CaptionStyle style = base;
    if (brand.primaryFontName) style.fontName = brand.primaryFontName;
    if (brand.primaryFontPath) style.fontPath = brand.primaryFontPath;
    CaptionScheme scheme = captionScheme(brand.appMode);
    style.textColor = scheme.text;
    style.barColor = scheme.bar;
    return style;
}

EffectsSpec apply(const BrandKit& brand, const EffectsSpec& spec) {
    EffectsSpec out = spec;
    out.background.fill = BackgroundFill::gradient(canvasGradient(brand));
    out.background.shadow.color = desaturated(brand.accent, shadowDesaturation);
    out.brand = brand;
    // captionStyle returns a separate copy, so the narration's style can be overwritten below even
    // though base may refer to it.
    const CaptionStyle& base = out.narration ? out.narration->style : CaptionStyle::standard();
    CaptionStyle branded = captionStyle(brand, base);
    if (out.narration) {
        out.narration->style = std::move(branded);
    } else {
        Narration narration;
        narration.style = std::move(branded);
        narration.placement = Narration::Placement::lowerThird;
        out.narration = std::move(narration);
    }
    return out;
}

}  // namespace klipo::ThemeAuthor
