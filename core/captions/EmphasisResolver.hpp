#pragma once

#include <optional>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/Emphasis.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

struct BrandKit;
struct CaptionStyle;

// Turns an emphasis token into a legible look: the brand accent, pushed away
// from the caption's text colour and from the background until it stands out.
struct EmphasisResolver {
    // A saturated yellow, the accent of a reel without a brand.
    static constexpr RGBAColor defaultAccent{1.0, 0.84, 0.04, 1.0};

    // Rec. 709 weights; alpha is ignored.
    static double luminance(const RGBAColor& c);

    // Reads only the style's text colour and weight and the brand's accent.
    // `backgroundLuminance` runs from 0 (black) to 1 (white).
    static EmphasisStyle resolve(EmphasisToken token, const CaptionStyle& style, const BrandKit* brand,
                                 KineticIntensity intensity, std::optional<double> backgroundLuminance);
};

}  // namespace klipo
