#pragma once

#include <optional>

#include "render/image/Image.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

struct RGBAColor;
struct TextShadow;
class ImageContext;

// Per-frame image operations of kinetic text, also used by layer finishing.
struct KineticImageFX {
    // `ImageFilters::alphaMultiplied` under the name kinetic text uses.
    static Image alphaMul(const Image& image, double factor);
    // Colours a white glyph raster: channels times (r·a, g·a, b·a), alpha
    // times a.
    static Image tint(const Image& image, const RGBAColor& color);
    // Tilts the image about `pivot` with an eye 1.2 × H in front of it.
    static Image applyPerspective(const Image& image, ImagePoint pivot, double rotXDeg, double rotYDeg, double H);
    // Where `applyPerspective` sends the extent's corners (top-left,
    // top-right, bottom-left, bottom-right); nothing for an empty extent.
    struct Corners {
        ImagePoint topLeft, topRight, bottomLeft, bottomRight;
    };
    static std::optional<Corners> perspectiveCorners(const ImageRect& extent, ImagePoint pivot, double rotXDeg,
                                                     double rotYDeg, double H);
};

struct KineticRaster {
    // The shadow of a glyph raster, in the raster's own pixels at scale S of
    // a canvas H pixels high. Unbounded (clamped, then blurred).
    static Image deriveShadow(const Image& glyph, const TextShadow& shadow, double H, double S);
    // The same shadow when every pixel on the raster's border is
    // transparent: the clamp would repeat only transparency, so the blur
    // works on the bounded silhouette instead, at a fraction of the cost.
    static Image deriveShadowOfPaddedRaster(const Image& glyph, const TextShadow& shadow, double H, double S);
    // The silhouette's pixel for each coverage value (index: alpha), made by
    // the same colour matrix on `context`.
    static Raster silhouetteTable(const TextShadow& shadow, const ImageContext& context);
    // `deriveShadowOfPaddedRaster` from the glyphs' pixels: the silhouette
    // depends only on coverage, so it is looked up in `table` instead of
    // filtered per pixel; same pixels.
    static Image deriveShadowOfPaddedRaster(const Raster& glyph, const Raster& table, const TextShadow& shadow,
                                            double H, double S);
};

}  // namespace klipo
