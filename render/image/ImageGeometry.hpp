#pragma once

#include <array>
#include <optional>

namespace klipo {

// A rectangle in canvas coordinates (y up), possibly infinite or empty.
// Kept as min/max so infinite extents stay exact.
struct ImageRect {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    static ImageRect xywh(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
    static ImageRect infinite();
    static ImageRect empty() { return {0, 0, 0, 0}; }

    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    double midX() const { return (minX + maxX) * 0.5; }
    double midY() const { return (minY + maxY) * 0.5; }
    // No area, or any NaN edge.
    bool isEmpty() const { return !(maxX > minX) || !(maxY > minY); }
    bool isInfinite() const;
    ImageRect intersection(const ImageRect& o) const;
    ImageRect unionWith(const ImageRect& o) const;
    ImageRect insetBy(double dx, double dy) const;

    bool operator==(const ImageRect&) const = default;
};

// An integer pixel rectangle of the canvas (y up): columns x … x+width−1,
// rows y … y+height−1 counted from the bottom.
struct PixelRegion {
    int x = 0, y = 0, width = 0, height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    ImageRect rect() const { return ImageRect::xywh(x, y, width, height); }
    PixelRegion intersection(const PixelRegion& o) const;
    PixelRegion grownBy(int n) const { return {x - n, y - n, width + 2 * n, height + 2 * n}; }
    // The smallest region covering `r`, its edges limited to ±`limit` so an
    // infinite rectangle yields a finite region.
    static PixelRegion covering(const ImageRect& r, int limit = kRegionLimit);

    // Far beyond any canvas; keeps integer arithmetic of regions safe.
    static constexpr int kRegionLimit = 1 << 24;

    bool operator==(const PixelRegion&) const = default;
};

struct ImagePoint {
    double x = 0, y = 0;
    bool operator==(const ImagePoint&) const = default;
};

// A projective map of the canvas plane, p' = M · (x, y, 1). Affine maps keep
// the last row (0, 0, 1).
struct ImageTransform {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major

    static ImageTransform identity() { return {}; }
    // The affine map x' = a·x + c·y + tx, y' = b·x + d·y + ty.
    static ImageTransform affine(double a, double b, double c, double d, double tx, double ty);
    static ImageTransform translation(double tx, double ty) { return affine(1, 0, 0, 1, tx, ty); }
    static ImageTransform scale(double sx, double sy) { return affine(sx, 0, 0, sy, 0, 0); }
    // Counter-clockwise in the y-up canvas for a positive angle (radians).
    static ImageTransform rotation(double radians);
    // The projective map that sends the unit-free quad `from` (4 corners in
    // order bottom-left, bottom-right, top-right, top-left) onto `to`.
    static std::optional<ImageTransform> quadToQuad(const std::array<ImagePoint, 4>& from,
                                                    const std::array<ImagePoint, 4>& to);

    // This map first, then `next`.
    ImageTransform then(const ImageTransform& next) const;
    std::optional<ImageTransform> inverted() const;
    // Nothing for a point sent to or behind infinity (w ≤ 0).
    std::optional<ImagePoint> apply(ImagePoint p) const;

    bool isAffine() const { return m[6] == 0 && m[7] == 0 && m[8] == 1; }
    bool isIdentity() const { return *this == ImageTransform{}; }
    // A pure move by whole pixels: resampling it changes nothing.
    bool isIntegerTranslation() const;
    // The bounding box of the mapped rectangle; infinite when a corner is
    // sent to or behind infinity or the rectangle is infinite.
    ImageRect mapBoundingBox(const ImageRect& r) const;

    bool operator==(const ImageTransform&) const = default;
};

}  // namespace klipo
