/*
 * Turns caption text and a style into measured lines and a bar in canvas units. Sizes come from
 * the canvas height and widths from its width: the font size sets the padding, the padding the
 * wrap width, and the wrapped lines the bar's size, which must be known before the bar is placed.
 * Positions come in as fractions with y downwards, while the bar's bottom is measured upwards from
 * the canvas's lower edge.
 */
#include "render/captions/CaptionLayout.hpp"

#include <algorithm>

#include "render/text/Typesetter.hpp"

namespace klipo {

Font CaptionLayout::resolveFont(const CaptionStyle& style, double pointSize) {
    if (style.fontName && !style.fontName->empty()) return Font::named(*style.fontName, pointSize);
    return Font::system(pointSize);
}

std::vector<std::shared_ptr<const TextLine>> CaptionLayout::wrapLines(std::string_view text,
                                                                      const TextAttributes& attributes,
                                                                      double maxWidth) {
    std::vector<std::shared_ptr<const TextLine>> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty paragraph is set as one space, so a blank line, or an empty text, still has
        // something to typeset.
        AttributedText attributed(paragraph.empty() ? std::string_view(" ") : paragraph, attributes);
        for (auto& line : wrapLines(attributed, maxWidth)) lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::shared_ptr<const TextLine>> CaptionLayout::wrapLines(const AttributedText& attributed,
                                                                      double maxWidth) {
    return Typesetter(attributed).lines(std::max(maxWidth, 1.0));
}

double CaptionLayout::safeInset(const CaptionStyle& style, double canvasHeight) {
    return style.safeInsetFraction * canvasHeight;
}

NormalizedPoint CaptionLayout::clampedCenter(NormalizedPoint center, double barWidth, double barHeight,
                                             double canvasWidth, double canvasHeight) {
    const double W = canvasWidth, H = canvasHeight;
    if (W <= 0 || H <= 0) return center;
    // Works on the centre: on a canvas 1000 wide, a bar of 400 asked for at 0.1 moves from 100 to
    // 200, giving 0.2. A bar too large for the canvas sits flush left and flush with the bottom,
    // as in `layout`.
    double x = std::min(std::max(barWidth / 2, W - barWidth / 2), std::max(center.x * W, barWidth / 2)) / W;
    double y = std::min(H - barHeight / 2, std::max(center.y * H, std::min(barHeight / 2, H - barHeight / 2))) / H;
    return {x, y};
}

std::optional<CaptionLayout::Layout> CaptionLayout::layout(std::string_view text, const CaptionStyle& style,
                                                           const std::optional<NormalizedPoint>& position,
                                                           double canvasWidth, double canvasHeight) {
    const double W = canvasWidth, H = canvasHeight;
    Layout out;
    out.pointSize = std::max(style.fontSizeFraction * H, 8.0);
    Font font = resolveFont(style, out.pointSize);
    TextAttributes attributes{font, style.textColor, true};
    const double safe = safeInset(style, H);
    out.hPad = 0.6 * out.pointSize;
    const double maxBarWidth = std::min(style.maxBarWidthFraction * W, W - 2 * safe);
    // Stays positive even when the padding alone exceeds the bar's maximum width.
    const double wrapWidth = std::max(maxBarWidth - 2 * out.hPad, 1.0);

    auto lines = wrapLines(text, attributes, wrapWidth);
    if (lines.empty()) return std::nullopt;
    double widest = 0;
    for (auto& line : lines) {
        // Measured before the line is moved from below; the cap keeps an overlong line from
        // widening the bar.
        double width = std::min(wrapWidth, line->typographicWidth());
        widest = std::max(widest, width);
        out.lines.push_back({std::move(line), width});
    }
    out.vPad = 0.5 * out.pointSize;
    out.ascent = font.ascent();
    out.lineHeight = font.ascent() + font.descent() + font.leading();
    out.barWidth = std::min(2 * out.hPad + widest, maxBarWidth);
    // At point size 40 with two lines of 48, this is 2 * 20 + 96 = 136.
    out.barHeight = 2 * out.vPad + out.lineHeight * static_cast<double>(out.lines.size());
    if (!position) {
        out.barX = (W - out.barWidth) / 2;
        out.barBottomYUp = safe;
    } else {
        out.barX = std::min(std::max(position->x * W - out.barWidth / 2, 0.0), std::max(W - out.barWidth, 0.0));
        // Flips y: with H 1000, y 0.95 and a bar 200 high, 50 - 100 is below the canvas, so the
        // bottom becomes 0.
        out.barBottomYUp =
            std::min(std::max((H - position->y * H) - out.barHeight / 2, 0.0), std::max(H - out.barHeight, 0.0));
    }
    out.cornerRadius = std::min(out.barHeight / 2, style.cornerRadius * H);
    out.canvasWidth = W;
    out.canvasHeight = H;
    return out;
}

}  // namespace klipo
