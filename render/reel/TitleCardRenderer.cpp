/*
 * Lays a title card out once and then only composites it. The constructor measures the texts,
 * stacks logo, headline and subline as one centred column and builds a kinetic text block for each
 * text; `frame` draws those over the background at a given time. Layout counts y from the top,
 * while images count it from the bottom, so the logo's position is flipped when it is placed.
 */
#include "render/reel/TitleCardRenderer.hpp"

#include <algorithm>

#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/kinetictext/KineticTextLayout.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {

double TitleCardRenderer::measure(const CardText& text, double outputWidth, double outputHeight) {
    auto layout = KineticTextLayout::build(text.text, text.emphasis, KineticTextBlock::captionStyle(text, outputWidth, outputHeight),
                                           text.kinetic.scope, NormalizedPoint{0.5, 0.5}, false, outputWidth,
                                           outputHeight, text.alignment);
    if (!layout || layout->elements.empty()) return 0;
    return KineticTextBlock::unionRect(*layout).height();
}

TitleCardRenderer::TitleCardRenderer(const TitleCard& card, Image background, std::optional<Image> logo,
                                     double W, double H, double fps)
    : background_(std::move(background)), bounds_(ImageRect::xywh(0, 0, W, H)) {
    // Fonts are registered before `measure`, which lays out text with them and so decides the
    // whole stack.
    FontRegistry::shared().registerFontIfNeeded(card.headline.fontPath);
    if (card.subline) FontRegistry::shared().registerFontIfNeeded(card.subline->fontPath);
    const double L = logo ? card.logoSizeFraction * H : 0;
    const double h1 = measure(card.headline, W, H);
    const double h2 = card.subline ? measure(*card.subline, W, H) : 0;
    const double G = gapFraction * H;
    int n = 1;
    double total = h1;
    if (logo) total += L, ++n;
    if (card.subline) total += h2, ++n;
    // One gap fewer than items. With H = 1000, a logo of 200 and texts of 100 and 50, the gaps are
    // 35 each and the total is 420, so the stack starts at 470 − 210 = 260 and the text centres
    // come to 0.545 and 0.655.
    total += G * (n - 1);

    double y = stackCenterFraction * H - total / 2;  // from the top
    if (logo && L > 0) {
        const double s = L / std::max(logo->extent().height(), 1.0);
        Image scaled = logo->transformed(ImageTransform::scale(s, s));
        const ImageRect e = scaled.extent();
        // Centring by half the width and height works only because the logo's extent starts at the
        // origin.
        placedLogo_ = scaled.translated(W / 2 - e.width() / 2, (H - (y + L / 2)) - e.height() / 2);
        y += L + G;
    }
    headlineCenter_ = {0.5, (y + h1 / 2) / H};
    headline_.emplace(card.headline, headlineCenter_, card.durationSec, W, H, fps);
    if (card.subline) {
        const double y2 = y + h1 + G;
        sublineCenter_ = NormalizedPoint{0.5, (y2 + h2 / 2) / H};
        subline_.emplace(*card.subline, *sublineCenter_, card.durationSec, W, H, fps);
    }
}

Image TitleCardRenderer::frame(double t) const {
    Image out = placedLogo_ ? placedLogo_->over(background_) : background_;
    // Headline first, then subline, so the subline lies on top if they overlap. A block without a
    // group, or with nothing to show at `t`, leaves the picture as it is.
    for (const auto* block : {&headline_, &subline_}) {
        if (!*block || !(*block)->group()) continue;
        if (auto text = (*block)->group()->render(t)) out = text->over(out);
    }
    return out;
}

std::optional<Image> TitleCardRenderer::bakeLogo(const std::string& path, double sizePx) {
    // Written as a negation so that NaN is refused too.
    if (!(sizePx >= 1)) return std::nullopt;
    auto image = ImageFile::load(FontRegistry::expandTilde(path));
    if (!image) return std::nullopt;
    ImageRect e = image->extent();
    if (!(e.width() > 0) || !(e.height() > 0)) return std::nullopt;
    // The longer side decides: a 400 × 200 file at `sizePx` 100 is scaled by 0.25 to 100 × 50.
    const double s = sizePx / std::max(e.width(), e.height());
    Image scaled = image->transformed(ImageTransform::scale(s, s));
    const ImageRect se = scaled.extent();
    const ImageRect square = ImageRect::xywh(0, 0, sizePx, sizePx);
    Image cropped = scaled.translated(-se.minX, -se.minY).cropped(square);
    Image mask = CameraRendererImages::makeRoundedRectMask(PixelRect{0, 0, sizePx, sizePx}, 0.22 * sizePx, square);
    return ImageFilters::blendWithMask(cropped, Image(), mask);
}

}  // namespace klipo
