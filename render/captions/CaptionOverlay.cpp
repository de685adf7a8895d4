/*
 * Draws each usable caption into its own bar image up front, then blends at most one of them over
 * a frame. For every caption, `make` resolves the style, registers the font, lays out the text and
 * rasterises the bar; a caption that fails a step leaves no layer. The layers keep the captions'
 * order and are only read by `apply`, which takes the first whose window holds the time. Layout,
 * drawing and the finished image share canvas coordinates with y up, so compositing needs no
 * further move.
 */
#include "render/captions/CaptionOverlay.hpp"

#include <cmath>

#include "core/support/Text.hpp"
#include "render/captions/CaptionLayout.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/text/FontRegistry.hpp"
#include "render/text/RasterCanvas.hpp"

namespace klipo {

namespace {

// The pixels of the canvas (w × h) that the bar covers, whole pixels.
PixelRegion barRegion(const CaptionLayout::Layout& l, int w, int h) {
    PixelRegion bar = PixelRegion::covering(ImageRect::xywh(l.barX, l.barBottomYUp, l.barWidth, l.barHeight));
    return bar.intersection({0, 0, w, h});
}

std::optional<Image> drawCaption(const CaptionLayout::Layout& l, const CaptionStyle& style, int w, int h) {
    PixelRegion region = barRegion(l, w, h);
    if (region.isEmpty()) return std::nullopt;
    // Multiplied as `long long`: `pixels` allows sides up to 2^30, whose product overflows an
    // `int`.
    if (static_cast<long long>(region.width) * region.height > ImageFile::kMaxPixels) return std::nullopt;
    Raster raster(region.width, region.height);
    {
        // With the region's corner as origin, the drawing below can use canvas coordinates. The
        // block ends the canvas before its raster is moved out.
        RasterCanvas canvas(raster, 1, {double(region.x), double(region.y)});
        ImageRect bar = ImageRect::xywh(l.barX, l.barBottomYUp, l.barWidth, l.barHeight);
        canvas.fillRoundedRect(bar, l.cornerRadius, style.barColor);
        canvas.save();
        canvas.clipRoundedRect(bar, l.cornerRadius);
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            const auto& line = l.lines[i];
            double x = l.barX + (l.barWidth - line.width) / 2;
            // Baseline of line i, counted down from the bar's top. Bottom 100, height 80, padding
            // 10, ascent 30 and line height 40 put the first at 140 and the second at 100.
            double y = l.barBottomYUp + l.barHeight - l.vPad - l.ascent - static_cast<double>(i) * l.lineHeight;
            canvas.drawLine(*line.ctLine, x, y);
        }
        canvas.restore();
    }
    return Image::fromRaster(std::move(raster), region.x, region.y);
}

int pixels(double size) {
    double rounded = std::round(size);  // halves away from zero
    // The negated test also catches NaN, so the result lies between 1 and 2^30 and the cast cannot
    // overflow.
    if (!(rounded >= 1)) return 1;
    return rounded > (1 << 30) ? (1 << 30) : static_cast<int>(rounded);
}

}  // namespace

void CaptionOverlay::registerFontIfNeeded(const std::optional<std::string>& path) {
    FontRegistry::shared().registerFontIfNeeded(path);
}

std::optional<CaptionOverlay> CaptionOverlay::make(const std::optional<Narration>& narration, double outputWidth,
                                                   double outputHeight) {
    if (!narration || narration->captions.empty() || narration->placement != Narration::Placement::lowerThird)
        return std::nullopt;
    const int w = pixels(outputWidth), h = pixels(outputHeight);
    CaptionOverlay overlay;
    for (const Caption& caption : narration->captions) {
        CaptionStyle style = caption.resolvedStyle(narration->style);
        // Comes before the layout, which looks the font up by name and would otherwise fall back
        // to the system font.
        registerFontIfNeeded(style.fontPath);
        std::string text = Text::trimmed(caption.text);
        if (text.empty() || !(caption.window.endSec - caption.window.startSec > 0)) continue;
        auto layout = CaptionLayout::layout(text, style, caption.position, outputWidth, outputHeight);
        if (!layout) continue;
        auto image = drawCaption(*layout, style, w, h);
        if (!image) continue;
        overlay.layers_.push_back({std::move(*image), caption.window.startSec, caption.window.endSec,
                                   style.fadeSec >= 0 ? style.fadeSec : 0.0});
    }
    if (overlay.layers_.empty()) return std::nullopt;
    return overlay;
}

double CaptionOverlay::opacity(double startSec, double endSec, double fadeSec, double t) {
    // Half the window caps the fade, so the two ramps never overlap. For a window of 2 to 4 s and
    // a fade of 0.5 s, f is 0.5 and both 2.1 s and 3.9 s give 0.2.
    double f = std::min((endSec - startSec) / 2, fadeSec);
    if (!(f > 0)) return 1;
    if (t - startSec < f) return (t - startSec) / f;
    if (endSec - t < f) return (endSec - t) / f;
    return 1;
}

Image CaptionOverlay::apply(const Image& frame, double outputSeconds) const {
    const double t = outputSeconds;
    for (const Layer& layer : layers_) {
        // The end is exclusive: with windows 0 to 2 and 2 to 4, time 2 belongs to the second
        // caption alone.
        if (!(layer.startSec <= t && t < layer.endSec)) continue;
        double alpha = opacity(layer.startSec, layer.endSec, layer.fadeSec, t);
        if (alpha < 0 || !(alpha > 0.001)) return frame;
        Image caption = layer.image;
        if (alpha < 0.999) caption = ImageFilters::alphaMultiplied(caption, alpha);
        return caption.over(frame);
    }
    return frame;
}

}  // namespace klipo
