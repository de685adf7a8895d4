/*
 * Shared fixtures for the kinetic text tests. headlineStyle and layoutOf prepare text, styleWithIn
 * an animation with easily computed times, and renderCanvas turns a frame into pixels that can be
 * compared.
 */
#pragma once

#include <string_view>

#include "render/image/ImageContext.hpp"
#include "render/kinetictext/KineticElementGroup.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/text/FontTesting.hpp"

namespace klipo::testing {

inline CaptionStyle headlineStyle(double sizeFraction = 0.12) {
    CaptionStyle s;
    s.fontSizeFraction = sizeFraction;
    s.fontWeight = FontWeight::bold;
    return s;
}

// A layout on the small golden canvas (320 × 180) unless told otherwise.
inline KineticTextLayout::Result layoutOf(std::string_view text, AnimationScope scope,
                                          const CaptionStyle& style = headlineStyle(),
                                          const std::vector<EmphasisSpan>& emphasis = {}, bool colorAnimated = false,
                                          double W = 320, double H = 180) {
    auto r = KineticTextLayout::build(text, emphasis, style, scope, NormalizedPoint{0.5, 0.5}, colorAnimated, W, H);
    // Throwing ends the test here, so callers can use the result unchecked.
    if (!r) throw std::runtime_error("no layout");
    return *r;
}

// A style whose in phase runs from `in` over one second, linearly, and
// whose out phase is a second-long fade.
inline KineticStyle styleWithIn(KineticPhase in, AnimationScope scope = AnimationScope::block) {
    KineticStyle k;
    k.scope = scope;
    // A duration of 0 or less becomes 1; a test that wants an instant phase must set it
    // afterwards.
    in.durationSec = in.durationSec > 0 ? in.durationSec : 1;
    k.inPhase = in;
    k.outPhase.durationSec = 1;
    k.outPhase.opacity = 0;
    return k;
}

inline Raster renderCanvas(const std::optional<Image>& image, int w = 320, int h = 180) {
    // Created on the first call and then shared by all callers, threads included.
    static const ImageContext context(2);
    const Image background = Image::constant(RGBAColor(0.12, 0.14, 0.2, 1)).cropped(ImageRect::xywh(0, 0, w, h));
    // No image gives the bare background, which tests use to find inked pixels.
    return context.render(image ? image->over(background) : background, {0, 0, w, h});
}

}  // namespace klipo::testing
