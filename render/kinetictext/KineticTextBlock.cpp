#include "render/kinetictext/KineticTextBlock.hpp"

#include <algorithm>

#include "render/text/FontRegistry.hpp"

namespace klipo {

CaptionStyle KineticTextBlock::captionStyle(const CardText& card, double outputWidth, double outputHeight) {
    CaptionStyle style;
    style.fontName = card.fontName;
    style.fontPath = card.fontPath;
    style.fontSizeFraction = card.sizeFraction;
    style.textColor = card.color;
    style.barColor = RGBAColor(0, 0, 0, 0);
    style.cornerRadius = 0;
    // The side margins that leave the card its width. The layout counts the
    // inset in canvas heights, so on a canvas taller than wide it is scaled
    // down: counted in heights as it stands, a portrait card of 0.4 of the
    // width would be left no width at all and draw nothing.
    const double tall = outputHeight > outputWidth && outputWidth > 0 ? outputWidth / outputHeight : 1;
    style.safeInsetFraction = std::max((1 - card.maxWidthFraction) * 0.5, 0.0) * tall;
    style.fadeSec = 0;
    style.maxBarWidthFraction = card.maxWidthFraction;
    style.fontWeight = card.fontWeight;
    style.textShadow = card.shadow;
    style.strokeWidthFraction.reset();
    style.strokeColor.reset();
    style.textGradient.reset();
    return style;
}

ImageRect KineticTextBlock::unionRect(const KineticTextLayout::Result& layout) {
    if (layout.elements.empty()) return ImageRect{};
    ImageRect out = layout.elements.front().restRect;
    for (const auto& e : layout.elements) out = out.unionWith(e.restRect);
    return out;
}

KineticTextBlock::KineticTextBlock(const CardText& card, NormalizedPoint centerNorm, double windowDuration,
                                   double outputWidth, double outputHeight, double fps) {
    CaptionStyle style = captionStyle(card, outputWidth, outputHeight);
    FontRegistry::shared().registerFontIfNeeded(card.fontPath);
    const bool colorAnimated = card.kinetic.inPhase.color.has_value() || card.kinetic.outPhase.color.has_value();
    auto layout = KineticTextLayout::build(card.text, card.emphasis, style, card.kinetic.scope, centerNorm,
                                           colorAnimated, outputWidth, outputHeight, card.alignment);
    if (!layout) return;
    measuredHeight_ = unionRect(*layout).height();
    group_ = KineticElementGroup::make(*layout, card.kinetic, windowDuration, fps, card.delaySec);
}

}  // namespace klipo
