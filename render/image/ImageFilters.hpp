#pragma once

#include <array>

#include "render/image/Image.hpp"

namespace klipo {

struct RGBAColor;

// A colour matrix over straight (unpremultiplied) colour: each output
// channel is the dot product of its vector with (r, g, b, a) plus its bias.
// Results are limited to 0…1 and premultiplied again, so a tint that lowers
// alpha also darkens the colour by it.
struct ColorMatrix {
    std::array<double, 4> r{1, 0, 0, 0};
    std::array<double, 4> g{0, 1, 0, 0};
    std::array<double, 4> b{0, 0, 1, 0};
    std::array<double, 4> a{0, 0, 0, 1};
    std::array<double, 4> bias{0, 0, 0, 0};

    bool operator==(const ColorMatrix&) const = default;
};

// The filters of the render pipeline, each a lazy step of an image recipe.
// Working space is sRGB, no linearisation.
struct ImageFilters {
    // σ = `radius` pixels; reaches 3σ, so the extent grows by that much.
    // Cost per pixel does not depend on σ. A radius ≤ 0 changes nothing;
    // radii above 500 blur as 500 (the same holds for the motion blur).
    static Image gaussianBlur(const Image& image, double radius);
    // The same blur of a frame whose edges repeat outwards, cut to the
    // frame, drawn at half size from σ 2 on and at quarter size from σ 6
    // (instead of 8 and 16): for a picture in motion (a transition), where
    // it stays within a few levels of the full one at a fraction of the
    // cost. The frame is shrunk before its edges are repeated, so nothing
    // is drawn at full size but the result.
    static Image coarseFrameBlur(const Image& frame, double radius);
    // The pixels the blur of `radius` reaches beyond the image.
    static int gaussianReach(double radius);
    // Averages along a line of half-length `radius` at `angle` radians
    // (counter-clockwise from +x, canvas y up).
    static Image motionBlur(const Image& image, double radius, double angle);
    static Image colorMatrix(const Image& image, const ColorMatrix& matrix);
    // Alpha times `factor` over the same straight colour, limited to opaque:
    // below 1 every premultiplied channel scales. Factor 1 returns the same
    // image.
    static Image alphaMultiplied(const Image& image, double factor);
    // Saturation about Rec. 709 luma, then brightness added, then contrast
    // about mid-grey; on straight colour.
    static Image colorControls(const Image& image, double brightness, double contrast, double saturation);
    // Luma times the colour (alpha ignored), mixed with the input by
    // `intensity`.
    static Image colorMonochrome(const Image& image, const RGBAColor& color, double intensity);
    // Luma maps from `color0` (0) to `color1` (1); components are used as
    // given, outside 0…1 too.
    static Image falseColor(const Image& image, const RGBAColor& color0, const RGBAColor& color1);
    // Darkens towards the corners of the extent: `radius` in half-diagonals
    // is where the full `intensity` is reached.
    static Image vignette(const Image& image, double intensity, double radius);
    // Adds a blur of `radius` scaled by `intensity`; the extent grows with
    // the blur.
    static Image bloom(const Image& image, double radius, double intensity);
    // Square cells of `scale` pixels (at most 512) aligned on `center`, each
    // the colour of the input at the cell's centre.
    static Image pixellate(const Image& image, double scale, ImagePoint center);
    // Infinite gradients from color0 at p0 to color1 at p1, extended beyond.
    static Image linearGradient(ImagePoint p0, ImagePoint p1, const RGBAColor& color0, const RGBAColor& color1);
    static Image smoothLinearGradient(ImagePoint p0, ImagePoint p1, const RGBAColor& color0, const RGBAColor& color1);
    // A rounded rectangle with anti-aliased edges; the radius is limited to
    // half the shorter side.
    static Image roundedRectangle(const ImageRect& rect, double radius, const RGBAColor& color);
    // The image's (whole-pixel) extent repeated over the plane, then mapped
    // by `transform`. An image without a finite extent gives the empty image.
    static Image affineTile(const Image& image, const ImageTransform& transform);
    // `image` where the mask's luma is 1, `background` where it is 0.
    static Image blendWithMask(const Image& image, const Image& background, const Image& mask);
    // Maps the extent's corners onto the four points (perspective).
    static Image perspectiveTransform(const Image& image, ImagePoint topLeft, ImagePoint topRight,
                                      ImagePoint bottomLeft, ImagePoint bottomRight);
};

}  // namespace klipo
