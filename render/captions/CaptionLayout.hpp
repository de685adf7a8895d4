#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/captions/CaptionStyle.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "render/text/AttributedText.hpp"
#include "render/text/TextLine.hpp"

namespace klipo {

// The geometry of a caption bar on a canvas of W × H pixels: its font, its
// wrapped lines and the rounded bar behind them. Computed once per caption.
// Coordinates are canvas pixels with y up from the bottom edge; positions
// come in as fractions from the top-left corner.
struct CaptionLayout {
    struct Line {
        std::shared_ptr<const TextLine> ctLine;
        double width = 0;  // typographic width, at most the wrap width
    };

    struct Layout {
        double barX = 0;
        double barBottomYUp = 0;
        double barWidth = 0;
        double barHeight = 0;
        double canvasWidth = 0;
        double canvasHeight = 0;
        std::vector<Line> lines;  // top line first
        double pointSize = 0;
        double ascent = 0;
        double lineHeight = 0;  // ascent + descent + leading: baseline to baseline
        double hPad = 0;
        double vPad = 0;
        double cornerRadius = 0;

        // The bar from the top-left corner, y down.
        PixelRect barRectTopLeft() const {
            return {barX, canvasHeight - barBottomYUp - barHeight, barWidth, barHeight};
        }
    };

    // None only when wrapping gives no line.
    static std::optional<Layout> layout(std::string_view text, const CaptionStyle& style,
                                        const std::optional<NormalizedPoint>& position, double canvasWidth,
                                        double canvasHeight);
    // The style's named font at the size, else the system font. The style's
    // weight plays no part here.
    static Font resolveFont(const CaptionStyle& style, double pointSize);
    // Paragraphs split at "\n", each broken at max(maxWidth, 1) with at least
    // one character per line; an empty paragraph is one line of a single
    // space, so it keeps its height.
    static std::vector<std::shared_ptr<const TextLine>> wrapLines(std::string_view text,
                                                                  const TextAttributes& attributes, double maxWidth);
    // The same break loop over the whole string, line separators included;
    // an empty string gives no lines.
    static std::vector<std::shared_ptr<const TextLine>> wrapLines(const AttributedText& attributed, double maxWidth);
    static double safeInset(const CaptionStyle& style, double canvasHeight);
    // The centre moved so that a bar of that size stays on the canvas; a bar
    // wider than the canvas is centred half its width from the left, one
    // taller half its height from the bottom. Unchanged for an empty canvas.
    static NormalizedPoint clampedCenter(NormalizedPoint center, double barWidth, double barHeight,
                                         double canvasWidth, double canvasHeight);
};

}  // namespace klipo
