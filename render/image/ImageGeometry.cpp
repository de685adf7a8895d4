/*
 * Does the plane geometry for images: combining rectangles, rounding them to whole pixels, and
 * building, chaining, inverting and applying 3×3 projective maps. Rectangles stay in doubles and
 * may be infinite until PixelRegion::covering turns them into bounded integers. Maps act on column
 * vectors, so chaining multiplies the later matrix on the left. Steps that can fail, such as
 * inverting a flat map or mapping a point at infinity, return nothing, and mapBoundingBox answers
 * that case with an infinite rectangle.
 */
#include "render/image/ImageGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klipo {

ImageRect ImageRect::infinite() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, inf, inf};
}

bool ImageRect::isInfinite() const {
    return std::isinf(minX) || std::isinf(minY) || std::isinf(maxX) || std::isinf(maxY);
}

ImageRect ImageRect::intersection(const ImageRect& o) const {
    ImageRect r{std::max(minX, o.minX), std::max(minY, o.minY), std::min(maxX, o.maxX), std::min(maxY, o.maxY)};
    // Every empty overlap becomes the same zero rectangle, so empty results compare equal and
    // carry no inverted edges.
    return r.isEmpty() ? empty() : r;
}

ImageRect ImageRect::unionWith(const ImageRect& o) const {
    // An empty operand must not take part in the min/max below: its zero corners would stretch the
    // result to the origin.
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(minX, o.minX), std::min(minY, o.minY), std::max(maxX, o.maxX), std::max(maxY, o.maxY)};
}

// Negative amounts grow the rectangle; infinite edges stay where they are under finite amounts.
ImageRect ImageRect::insetBy(double dx, double dy) const {
    if (isEmpty()) return empty();
    ImageRect r{minX + dx, minY + dy, maxX - dx, maxY - dy};
    return r.isEmpty() ? empty() : r;
}

PixelRegion PixelRegion::intersection(const PixelRegion& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRegion PixelRegion::covering(const ImageRect& r, int limit) {
    if (r.isEmpty()) return {};
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. NaN edges were already turned away by isEmpty. Edges 0.2 to 3.7 become 0 and 4, a
    // width of 4.
    auto lo = [limit](double v) { return static_cast<int>(std::clamp(std::floor(v), -double(limit), double(limit))); };
    auto hi = [limit](double v) { return static_cast<int>(std::clamp(std::ceil(v), -double(limit), double(limit))); };
    int x0 = lo(r.minX), y0 = lo(r.minY), x1 = hi(r.maxX), y1 = hi(r.maxY);
    // A rectangle wholly beyond the limit has both edges clamped to the same value and ends up
    // empty here.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

ImageTransform ImageTransform::affine(double a, double b, double c, double d, double tx, double ty) {
    ImageTransform t;
    // The arguments come column by column while m is row-major, hence b and c trade places.
    t.m = {a, c, tx, b, d, ty, 0, 0, 1};
    return t;
}

ImageTransform ImageTransform::rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return affine(c, s, -s, c, 0, 0);
}

// The product is next · this. Scaling by 2 and then moving by 3 sends x = 1 to 5; the other order
// would give 8.
ImageTransform ImageTransform::then(const ImageTransform& next) const {
    ImageTransform r;
    const auto& a = next.m;
    const auto& b = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

std::optional<ImageTransform> ImageTransform::inverted() const {
    const auto& a = m;
    double c00 = a[4] * a[8] - a[5] * a[7];
    double c01 = a[5] * a[6] - a[3] * a[8];
    double c02 = a[3] * a[7] - a[4] * a[6];
    double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    // The threshold is absolute: a uniform scale of 1e-7 has determinant 1e-14 and counts as not
    // invertible.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    ImageTransform r;
    r.m = {c00 / det,
           (a[2] * a[7] - a[1] * a[8]) / det,
           (a[1] * a[5] - a[2] * a[4]) / det,
           c01 / det,
           (a[0] * a[8] - a[2] * a[6]) / det,
           (a[2] * a[3] - a[0] * a[5]) / det,
           c02 / det,
           (a[1] * a[6] - a[0] * a[7]) / det,
           (a[0] * a[4] - a[1] * a[3]) / det};
    // isAffine compares exactly, so rounding in the divisions must not reach the last row.
    if (isAffine()) {  // keep the exact affine row
        r.m[6] = 0;
        r.m[7] = 0;
        r.m[8] = 1;
    }
    return r;
}

std::optional<ImagePoint> ImageTransform::apply(ImagePoint p) const {
    double w = m[6] * p.x + m[7] * p.y + m[8];
    // Written as a negation so that a NaN w is refused too.
    if (!(w > 0)) return std::nullopt;
    double x = m[0] * p.x + m[1] * p.y + m[2];
    double y = m[3] * p.x + m[4] * p.y + m[5];
    if (w == 1) return ImagePoint{x, y};
    return ImagePoint{x / w, y / w};
}

bool ImageTransform::isIntegerTranslation() const {
    // The magnitude limit also rejects infinite offsets, which equal their own floor.
    return m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && isAffine() && m[2] == std::floor(m[2]) &&
           m[5] == std::floor(m[5]) && std::fabs(m[2]) < PixelRegion::kRegionLimit &&
           std::fabs(m[5]) < PixelRegion::kRegionLimit;
}

ImageRect ImageTransform::mapBoundingBox(const ImageRect& r) const {
    if (r.isEmpty()) return ImageRect::empty();
    if (r.isInfinite()) {
        // Zero scales are excluded because infinity times zero is NaN.
        if (isAffine() && m[1] == 0 && m[3] == 0 && m[0] != 0 && m[4] != 0) {
            // Axis-aligned maps keep an infinite side infinite and move a finite one.
            auto mapAxis = [](double lo, double hi, double s, double t) {
                // A negative scale swaps the ends: 1 to ∞ times −2 becomes −∞ to −2.
                double a = lo * s + t, b = hi * s + t;
                return std::pair{std::min(a, b), std::max(a, b)};
            };
            auto [x0, x1] = mapAxis(r.minX, r.maxX, m[0], m[2]);
            auto [y0, y1] = mapAxis(r.minY, r.maxY, m[4], m[5]);
            return {x0, y0, x1, y1};
        }
        return ImageRect::infinite();
    }
    ImagePoint corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
    constexpr double inf = std::numeric_limits<double>::infinity();
    ImageRect out{inf, inf, -inf, -inf};
    for (const auto& c : corners) {
        auto p = apply(c);
        if (!p) return ImageRect::infinite();
        out.minX = std::min(out.minX, p->x);
        out.minY = std::min(out.minY, p->y);
        out.maxX = std::max(out.maxX, p->x);
        out.maxY = std::max(out.maxY, p->y);
    }
    return out;
}

namespace {

// The projective map sending the unit square's corners (0,0) (1,0) (1,1)
// (0,1) onto the quad q.
std::optional<ImageTransform> squareToQuad(const std::array<ImagePoint, 4>& q) {
    double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    // Both sums are zero exactly when the quad is a parallelogram, and then an affine map
    // suffices.
    double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    ImageTransform t;
    if (sx == 0 && sy == 0) {
        t.m = {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
        return t;
    }
    double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    double det = dx1 * dy2 - dx2 * dy1;
    // The determinant vanishes when corners 1, 2 and 3 lie on one line.
    if (std::fabs(det) < 1e-12) return std::nullopt;
    // g and h form the perspective row. For (0,0) (2,0) (1,1) (0,1), g = 0 and h = 1, so square
    // corner (1,1) gives (2,2) with w = 2, which is (1,1).
    double g = (sx * dy2 - dx2 * sy) / det;
    double h = (dx1 * sy - sx * dy1) / det;
    t.m = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    return t;
}

}  // namespace

std::optional<ImageTransform> ImageTransform::quadToQuad(const std::array<ImagePoint, 4>& from,
                                                         const std::array<ImagePoint, 4>& to) {
    auto a = squareToQuad(from);
    auto b = squareToQuad(to);
    if (!a || !b) return std::nullopt;
    auto ai = a->inverted();
    if (!ai) return std::nullopt;
    // Goes from the first quad back to the unit square, then out to the second, so both arrays
    // must list their corners in the same order.
    return ai->then(*b);
}

}  // namespace klipo
