#pragma once

#include "core/captions/CaptionStyle.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/BrandKit.hpp"

namespace klipo {

// Puts an app's brand on a reel's effects document: an accent-tinted canvas
// gradient, a shadow in the desaturated accent, the brand kit itself and
// captions in the brand's font with a text-and-bar scheme that follows the
// app's light or dark look. Pure functions; the command-line tool calls them.
namespace ThemeAuthor {

// A themed copy: the background fill, the shadow colour, the brand and the
// narration's style change; everything else is copied unchanged. A document
// without narration gets one with no captions, placed lower third.
EffectsSpec apply(const BrandKit& brand, const EffectsSpec& spec);

// `base` with the brand's font name and file (each only when the brand has
// it) and the mode's text and bar colours.
CaptionStyle captionStyle(const BrandKit& brand, const CaptionStyle& base);

// Two stops at 0 and 1, angle 0: the accent pulled towards the mode's tint,
// then towards the secondary colour and the mode's ink, each end kept at
// least slightly saturated.
LinearGradient canvasGradient(const BrandKit& brand);

// Raises the colour's saturation to `minSaturation`, keeping its largest
// channel and the channels' order; a grey only gains blue (capped at 1).
// Black and colours already saturated enough come back unchanged; alpha
// never changes.
RGBAColor floorSaturation(const RGBAColor& color, double minSaturation);

}  // namespace ThemeAuthor
}  // namespace klipo
