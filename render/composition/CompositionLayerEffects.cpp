/*
 * Folds a layer's effect list over its content image: each effect takes the image the one before
 * it returned, so the order of the list changes the result. Strengths and lengths go through
 * `clamp` first, and lengths are then multiplied by the canvas height, which keeps a look in
 * proportion at other output sizes. Blur, noise and chromatic aberration hand their input back
 * when the clamped amount is too small to see. No state is kept between calls.
 */
#include "render/composition/CompositionLayerEffects.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/typography/KineticMath.hpp"
#include "render/image/ImageFilters.hpp"

namespace klipo {

namespace {

// Below these the effect would change nothing visible: pixels, and grain
// alpha.
constexpr double kMinBlurRadius = 0.01;
constexpr double kMinOffset = 0.01;
constexpr double kMinNoise = 0.001;

// Zeroes the other two colour rows and leaves the alpha row as identity, so a copy that is shifted
// later still carries the image's coverage.
Image channel(const Image& image, int which) {
    ColorMatrix m;
    m.r = {which == 0 ? 1.0 : 0.0, 0, 0, 0};
    m.g = {0, which == 1 ? 1.0 : 0.0, 0, 0};
    m.b = {0, 0, which == 2 ? 1.0 : 0.0, 0};
    m.a = {0, 0, 0, 1};
    return ImageFilters::colorMatrix(image, m);
}

}  // namespace

double CompositionLayerEffects::clamp(double value, std::string_view kind, std::string_view param) {
    // Both names must match the table exactly: one it lacks gives the value back unbounded, even
    // when it is not a number.
    for (const auto& range : LayerEffect::legalRanges(kind)) {
        if (range.param != param) continue;
        // Comparisons with NaN are false, so std::max and std::min would each return it as their
        // first argument and let it through.
        if (std::isnan(value)) return range.min;
        return std::min(std::max(value, range.min), range.max);
    }
    return value;
}

Image CompositionLayerEffects::apply(const Image& image, const std::vector<LayerEffect>& effects,
                                     const ImageRect& bounds) {
    Image out = image;
    for (const auto& effect : effects) out = apply(out, effect, bounds);
    return out;
}

Image CompositionLayerEffects::apply(const Image& image, const LayerEffect& effect, const ImageRect& bounds) {
    const double H = bounds.height();
    // The extent of what this effect was given, not of the layer's first content: after a blur,
    // later effects see the blurred image's bounds.
    const ImageRect inputExtent = image.extent();
    return std::visit(
        [&](const auto& e) -> Image {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, LayerEffect::Blur>) {
                double r = H * clamp(e.radiusFraction, "blur", "radiusFraction");
                if (r <= kMinBlurRadius) return image;
                // Edge pixels are repeated outwards so the border does not fade into transparency;
                // the crop then makes the endless result finite again.
                return ImageFilters::gaussianBlur(image.clampedToExtent(), r).cropped(bounds);
            } else if constexpr (std::is_same_v<T, LayerEffect::ColorControls>) {
                return ImageFilters::colorControls(image, clamp(e.brightness, "colorControls", "brightness"),
                                                   clamp(e.contrast, "colorControls", "contrast"),
                                                   clamp(e.saturation, "colorControls", "saturation"));
            } else if constexpr (std::is_same_v<T, LayerEffect::Tint>) {
                // The colour's own alpha is dropped, so the intensity alone sets the strength.
                RGBAColor opaque{e.color.r, e.color.g, e.color.b, 1};
                return ImageFilters::colorMonochrome(image, opaque, clamp(e.intensity, "tint", "intensity"));
            } else if constexpr (std::is_same_v<T, LayerEffect::Duotone>) {
                return ImageFilters::falseColor(image, e.shadow, e.highlight);
            } else if constexpr (std::is_same_v<T, LayerEffect::Vignette>) {
                // An unbounded layer is darkened towards the canvas corners.
                const Image& framed = inputExtent.isInfinite() ? image.cropped(bounds) : image;
                return ImageFilters::vignette(framed, clamp(e.intensity, "vignette", "intensity"),
                                              clamp(e.radius, "vignette", "radius"));
            } else if constexpr (std::is_same_v<T, LayerEffect::Glow>) {
                double r = H * clamp(e.radiusFraction, "glow", "radiusFraction");
                // Bloom spreads light past the edges; the crop keeps the layer from growing.
                return ImageFilters::bloom(image, r, clamp(e.intensity, "glow", "intensity")).cropped(inputExtent);
            } else if constexpr (std::is_same_v<T, LayerEffect::Noise>) {
                double a = clamp(e.amount, "noise", "amount");
                if (a <= kMinNoise) return image;
                return noiseTile(e.seed, a, image, bounds);
            } else if constexpr (std::is_same_v<T, LayerEffect::Pixelate>) {
                // A cell is at least one pixel: 0.001 of a height of 720 would be 0.72 and becomes
                // 1. The grid is centred on the canvas, not on the layer.
                double scale = std::max(H * clamp(e.scaleFraction, "pixelate", "scaleFraction"), 1.0);
                return ImageFilters::pixellate(image, scale, {bounds.midX(), bounds.midY()}).cropped(inputExtent);
            } else if constexpr (std::is_same_v<T, LayerEffect::ChromaticAberration>) {
                double o = H * clamp(e.offsetFraction, "chromaticAberration", "offsetFraction");
                if (o <= kMinOffset) return image;
                // Red moves right, blue moves left and green stays: an offset of 10 pixels leaves
                // red and blue 20 apart. The final crop cuts the fringes that stick out.
                Image r = channel(image, 0).translated(o, 0);
                Image g = channel(image, 1);
                Image b = channel(image, 2).translated(-o, 0);
                return b.plus(r.plus(g)).cropped(inputExtent);
            } else {
                return image;
            }
        },
        effect.value);
}

Image CompositionLayerEffects::noiseTile(std::int64_t seed, double alpha, const Image& over, const ImageRect& bounds) {
    constexpr int kSide = 128;
    Raster tile(kSide, kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
        // Depends only on the seed and the pixel's index, so an equal seed gives equal grain in
        // every frame.
        auto g = static_cast<uint32_t>(255.0 * KineticMath::unitDouble(seed, 7, i));  // 0…254
        tile.pixels[i] = packPixel(255, g, g, g);
    }
    // The tile is opaque and repeats without end, so it is cut to the canvas before `alpha` thins
    // it.
    Image grain = ImageFilters::affineTile(Image::fromRaster(std::move(tile)), ImageTransform::identity()).cropped(bounds);
    return ImageFilters::alphaMultiplied(grain, alpha).over(over).cropped(over.extent());
}

}  // namespace klipo
