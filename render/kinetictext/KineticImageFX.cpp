/*
 * Builds images for kinetic text by composing image filters: fading, tinting, tilting in
 * perspective, and deriving a glyph's shadow. Each shadow follows one path: coverage is recoloured
 * into a silhouette, shifted by the shadow's offset, then blurred. The three shadow variants
 * differ in how they make the silhouette and whether its edges are clamped before the blur.
 * Nothing here keeps state between calls.
 */
#include "render/kinetictext/KineticImageFX.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/TextShadow.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFilters.hpp"

namespace klipo {

Image KineticImageFX::alphaMul(const Image& image, double factor) {
    return ImageFilters::alphaMultiplied(image, factor);
}

Image KineticImageFX::tint(const Image& image, const RGBAColor& c) {
    // A diagonal matrix on premultiplied pixels: scaling colour by `c.a` as well as alpha keeps
    // the result premultiplied. Half coverage (0.5 in all channels) tinted red at alpha 0.5 gives
    // red 0.25, alpha 0.25.
    ColorMatrix m;
    m.r = {c.r * c.a, 0, 0, 0};
    m.g = {0, c.g * c.a, 0, 0};
    m.b = {0, 0, c.b * c.a, 0};
    m.a = {0, 0, 0, c.a};
    return ImageFilters::colorMatrix(image, m);
}

// Rotates each corner about the pivot, first around the vertical axis and then the horizontal one,
// and scales it by its distance to the eye. With H = 1000, rotYDeg = 30 and a corner 200 left of
// the pivot, z is 100, so s = 1200 / 1100 and the corner lands about 189 left.
std::optional<KineticImageFX::Corners> KineticImageFX::perspectiveCorners(const ImageRect& e, ImagePoint pivot,
                                                                          double rotXDeg, double rotYDeg, double H) {
    // The negated comparisons also reject NaN sizes; an infinite extent has no corners to project.
    if (!(e.width() > 0) || !(e.height() > 0) || e.isInfinite()) return std::nullopt;
    double f = 1.2 * H;
    double tx = rotXDeg * std::numbers::pi / 180, ty = rotYDeg * std::numbers::pi / 180;
    auto project = [&](double x, double y) {
        double dx = x - pivot.x, dy = y - pivot.y;
        double x1 = std::cos(ty) * dx, z1 = -std::sin(ty) * dx;
        double y2 = std::cos(tx) * dy - std::sin(tx) * z1;
        double z2 = std::sin(tx) * dy + std::cos(tx) * z1;
        // Never nearer than 5 % of the eye distance.
        double s = f / std::max(f - z2, 0.05 * f);
        return ImagePoint{pivot.x + x1 * s, pivot.y + y2 * s};
    };
    // y grows upwards, so the top corners take `maxY`.
    return Corners{project(e.minX, e.maxY), project(e.maxX, e.maxY), project(e.minX, e.minY),
                   project(e.maxX, e.minY)};
}

Image KineticImageFX::applyPerspective(const Image& image, ImagePoint pivot, double rotXDeg, double rotYDeg,
                                       double H) {
    auto c = perspectiveCorners(image.extent(), pivot, rotXDeg, rotYDeg, H);
    if (!c) return image;
    return ImageFilters::perspectiveTransform(image, c->topLeft, c->topRight, c->bottomLeft, c->bottomRight);
}

namespace {

// The glyphs' coverage in the shadow's colour.
Image silhouetteOf(const Image& glyph, const TextShadow& shadow) {
    // Every output channel depends on the glyph's alpha alone, which is what lets
    // `silhouetteTable` stand in for this filter.
    const RGBAColor& c = shadow.color;
    double k = shadow.opacity * c.a;
    ColorMatrix m;
    m.r = {0, 0, 0, c.r * k};
    m.g = {0, 0, 0, c.g * k};
    m.b = {0, 0, 0, c.b * k};
    m.a = {0, 0, 0, k};
    return ImageFilters::colorMatrix(glyph, m);
}

Image movedByOffset(const Image& image, const TextShadow& shadow, double H, double S) {
    // Offsets are fractions of the canvas height; y is negated because a positive offset points
    // down. An offset of 0.01 at H = 1000, S = 2 moves 20 raster pixels.
    return image.translated(shadow.offset.x * H * S, -shadow.offset.y * H * S);
}

Image shadowSilhouette(const Image& glyph, const TextShadow& shadow, double H, double S) {
    return movedByOffset(silhouetteOf(glyph, shadow), shadow, H, S);
}

double shadowRadius(const TextShadow& shadow, double H, double S) { return std::max(shadow.radiusFraction * H * S, 0.1); }

}  // namespace

Raster KineticRaster::silhouetteTable(const TextShadow& shadow, const ImageContext& context) {
    Raster ramp(256, 1);
    // Column `a` holds premultiplied white at coverage `a`, so the rendered row can be indexed
    // directly by alpha.
    for (uint32_t a = 0; a < 256; ++a) ramp.pixels[a] = packPixel(a, a, a, a);
    return context.render(silhouetteOf(Image::fromRaster(std::move(ramp)), shadow), {0, 0, 256, 1});
}

Image KineticRaster::deriveShadowOfPaddedRaster(const Raster& glyph, const Raster& table, const TextShadow& shadow,
                                                double H, double S) {
    // From the glyph's own pool, if it has one.
    Raster silhouette;
    silhouette.pixels = RasterPixels(glyph.pixels.get_allocator());
    silhouette.width = glyph.width;
    silhouette.height = glyph.height;
    silhouette.pixels.resize(glyph.pixels.size());
    // `table` needs all 256 entries and must come from the same `shadow`, since the colour and
    // opacity are already in it.
    for (std::size_t i = 0; i < glyph.pixels.size(); ++i) silhouette.pixels[i] = table.pixels[alphaOf(glyph.pixels[i])];
    return ImageFilters::gaussianBlur(movedByOffset(Image::fromRaster(std::move(silhouette)), shadow, H, S),
                                      shadowRadius(shadow, H, S));
}

Image KineticRaster::deriveShadow(const Image& glyph, const TextShadow& shadow, double H, double S) {
    // Clamping comes before the blur so that edge pixels repeat outwards instead of fading into
    // transparency.
    return ImageFilters::gaussianBlur(shadowSilhouette(glyph, shadow, H, S).clampedToExtent(),
                                      shadowRadius(shadow, H, S));
}

Image KineticRaster::deriveShadowOfPaddedRaster(const Image& glyph, const TextShadow& shadow, double H, double S) {
    return ImageFilters::gaussianBlur(shadowSilhouette(glyph, shadow, H, S), shadowRadius(shadow, H, S));
}

}  // namespace klipo
