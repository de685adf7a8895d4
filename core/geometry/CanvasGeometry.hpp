#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// Planning text around the phone before anything renders: where the device
// frame lies on the output canvas, roughly how large a wrapped block of text
// is, and where a block placed in a named zone would sit. Output pixels and
// canvas fractions, origin top left, y down. The overload for an effects
// document lives with the effects document.
namespace CanvasGeometry {

// The custom frame image's aspect when no catalog row gives one.
inline constexpr double customFrameAspect = 0.4982;

struct ZonePlacement {
    NormalizedPoint center;
    bool fits = false;
    bool operator==(const ZonePlacement&) const = default;
};

struct BlockSize {
    double width = 0, height = 0;
    bool operator==(const BlockSize&) const = default;
};

// The largest frame of `frameAspect` (width ÷ height, at least 0.01) inside
// the canvas less `padding` on every side (at least 1 pixel each way), centred.
PixelRect deviceFrameRect(double outputWidthPx, double outputHeightPx, double padding, double frameAspect);

// An estimate, not a layout: every character 0.52 of the font size wide and
// one space per word, lines of 1.3 font sizes plus one font size.
BlockSize blockSize(std::string_view text, double fontSizeFraction, double maxTextWidthPx, double outputHeightPx);

// Zones "upper", "lower", "left" and "right" (exact names) centre the block
// in the band between the frame and a margin of 4 % of the output height;
// any other name is the middle of the canvas and always fits.
ZonePlacement zonePlacement(std::string_view zone, double blockWidthPx, double blockHeightPx,
                            const PixelRect& frameRect, double outputWidthPx, double outputHeightPx);

// The zone, then "lower", "upper" and "center", each name once.
std::vector<std::string> fallbackChain(std::string_view zone);

}  // namespace CanvasGeometry

}  // namespace klipo
