/*
 * Finds the seam nearest to a moment, asks the dressing how strong it is there and lays that
 * colour over the frame.
 */
#include "render/compositor/CutDressingOverlay.hpp"

#include <cmath>

namespace klipo {

std::optional<RGBAColor> CutDressingOverlay::tint(double t) const {
    if (seams.empty()) return std::nullopt;
    // Among equally near seams the earliest listed wins.
    double nearest = seams.front();
    for (double seam : seams)
        if (std::abs(seam - t) < std::abs(nearest - t)) nearest = seam;
    double alpha = dressing.alpha(t, nearest);
    // Written as a negation so that a NaN alpha also gives no tint.
    if (!(alpha > 0.001)) return std::nullopt;
    if (dressing.style == CutDressing::Style::lightLeak) return RGBAColor{1.0, 0.72, 0.42, alpha};
    return RGBAColor{1, 1, 1, alpha};
}

Image CutDressingOverlay::apply(const Image& image, double compositionSeconds) const {
    auto color = tint(compositionSeconds);
    if (!color) return image;
    // The crop keeps the tint inside the output frame.
    return Image::constant(*color).cropped(bounds).over(image);
}

}  // namespace klipo
