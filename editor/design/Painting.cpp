/*
 * Turns theme colours, surface styles and shadows into QPainter calls. continuousRoundedRect()
 * supplies the outline that the fills, strokes and shadow masks here share, so they line up at the
 * same radius. Colours are resolved for a scheme as they are painted, while paintShadow() takes a
 * QColor already resolved. A shadow is drawn as a coverage mask, box-blurred, tinted and kept in a
 * static cache; shadowReach() gives the margin used both when the image is built and when it is
 * placed, so the two must agree.
 */
#include "editor/design/Painting.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "editor/design/ControlTheme.hpp"

namespace klipo {

namespace {

// Out-of-range colour components would make QColor::fromRgbF return an extended-RGB colour, and an
// out-of-range alpha an invalid one.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// One corner of the continuous rectangle, as offsets in radii from the
// corner point: `along` runs back along the edge the path arrives on, `across`
// down the edge it leaves on.
void addContinuousCorner(QPainterPath& path, QPointF corner, QPointF along, QPointF across, double r) {
    // Turns multiples of the radius into a point. For the corner (100, 0) with r = 10 and `along`
    // (-1, 0), at(1.52866483, 0) is about (84.7, 0).
    auto at = [&](double a, double b) { return corner + along * (a * r) + across * (b * r); };
    // Draws the straight side from wherever the path stands, so the caller must have set a start
    // point or added the previous corner.
    path.lineTo(at(1.52866483, 0));
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.63149399, 0.07491100));
    // This middle curve is its own mirror image, and the last one mirrors the first with the two
    // axes swapped. Change a coefficient in one and its counterpart must follow, or the corner
    // turns lopsided.
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16905899, 0.37282392), at(0.07491100, 0.63149399));
    path.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, 1.52866483));
}

}  // namespace

QColor qcolor(const Color& color, ColorScheme scheme) {
    const RGBAColor& c = color.resolved(scheme);
    return QColor::fromRgbF(static_cast<float>(unit(c.r)), static_cast<float>(unit(c.g)),
                            static_cast<float>(unit(c.b)), static_cast<float>(unit(c.a)));
}

Color colorFromQColor(const QColor& color) {
    if (!color.isValid()) return Color::black();
    float r = 0, g = 0, b = 0, a = 1;
    // toExtendedRgb() converts colours held in another form, such as HSV, and keeps components
    // beyond 0…1 instead of clipping them.
    color.toExtendedRgb().getRgbF(&r, &g, &b, &a);
    return Color(RGBAColor(r, g, b, a));
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double shorter = std::min(rect.width(), rect.height());
    if (radius <= 0 || shorter <= 0) {
        path.addRect(rect);
        return path;
    }
    // Two corners share each side, so each may use at most half the shorter one. On a 100 × 40
    // rectangle, radius 10 needs 15.3 of the 20 available and stays continuous; radius 14 needs
    // 21.4 and becomes circular; radius 30 is also cut to 20, giving a capsule.
    if (radius * 1.52866483 > shorter / 2) {
        double r = std::min(radius, shorter / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double r = radius;
    // Starts on the top edge just past the top-left corner and runs clockwise. The last corner
    // ends on this very point, so closing the path adds no visible segment.
    path.moveTo(rect.left() + 1.52866483 * r, rect.top());
    addContinuousCorner(path, rect.topRight(), {-1, 0}, {0, 1}, r);
    addContinuousCorner(path, rect.bottomRight(), {0, -1}, {-1, 0}, r);
    addContinuousCorner(path, rect.bottomLeft(), {1, 0}, {0, -1}, r);
    addContinuousCorner(path, rect.topLeft(), {0, 1}, {1, 0}, r);
    path.closeSubpath();
    return path;
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QBrush& brush) {
    if (width <= 0) return;
    const double half = width / 2;
    QPen pen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks along with the inset, so the stroke's outer edge keeps the requested one:
    // width 2 and radius 8 give a path 1 further in with radius 7.
    painter.drawPath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half)));
    painter.restore();
}

void paintSurface(QPainter& painter, const QPainterPath& shape, const SurfaceStyle& style, ColorScheme scheme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (const auto* m = std::get_if<SurfaceStyle::Material>(&style.value)) {
        painter.fillPath(shape, qcolor(materialFill(m->kind), scheme));
        // The tint is blended over the material's own fill, so this order matters.
        painter.fillPath(shape, qcolor(m->tint.opacity(m->tintOpacity), scheme));
    } else if (const auto* s = std::get_if<SurfaceStyle::Solid>(&style.value)) {
        painter.fillPath(shape, qcolor(s->color, scheme));
    } else if (const auto* g = std::get_if<SurfaceStyle::Gradient>(&style.value)) {
        const QRectF box = shape.boundingRect();
        const UnitPoints p = themeUnitPoints(g->angle);
        QLinearGradient gradient(box.left() + p.startX * box.width(), box.top() + p.startY * box.height(),
                                 box.left() + p.endX * box.width(), box.top() + p.endY * box.height());
        const auto n = g->colors.size();
        // Stops are spaced evenly: three colours land at 0, 0.5 and 1. A single colour sits at 0,
        // which avoids dividing zero by zero.
        for (std::size_t i = 0; i < n; ++i)
            gradient.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), qcolor(g->colors[i], scheme));
        // With no colours nothing is painted; a QGradient without stops would otherwise run from
        // black to white.
        if (n > 0) painter.fillPath(shape, gradient);
    }
    painter.restore();
}

void themedCardChrome(QPainter& painter, const QRectF& rect, const ControlTheme& theme, double cornerRadius,
                      ColorScheme scheme) {
    paintSurface(painter, continuousRoundedRect(rect, cornerRadius), theme.card.fill, scheme);
    if (theme.card.highlight) {
        // The ring fades downwards, from 0.4 white at the top edge through 0.2 at mid-height to
        // nothing at the bottom.
        QLinearGradient ring(rect.topLeft(), rect.bottomLeft());
        ring.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4f));
        ring.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        strokeInside(painter, rect, cornerRadius, 1, ring);
    }
    strokeInside(painter, rect, cornerRadius, theme.card.strokeWidth, qcolor(theme.card.stroke, scheme));
}

namespace {

// σ = radius / 2, so a shadow of radius 8 fades out over about 12 points.
double sigmaOf(double radius) { return radius / 2; }

// Three box blurs approximate a Gaussian of standard deviation σ.
void boxBlur(std::vector<float>& src, std::vector<float>& tmp, int w, int h, int r) {
    // A radius of 0 is a box one pixel wide, which leaves `src` as it is. For larger radii w and h
    // must be at least 1, because the edge pixels are read.
    if (r <= 0) return;
    const float scale = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float* in = &src[std::size_t(y) * w];
        float* out = &tmp[std::size_t(y) * w];
        float acc = 0;
        // Seeds the sum for the window centred on x = 0, repeating the edge pixel where the window
        // hangs over.
        for (int x = -r; x <= r; ++x) acc += in[std::clamp(x, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            out[x] = acc * scale;
            // Slides the window by one pixel, adding the one that enters and dropping the one that
            // leaves, so the cost doesn't grow with r. With r = 1, the row 0 0 3 0 0 becomes 0 1 1
            // 1 0.
            acc += in[std::min(x + r + 1, w - 1)] - in[std::max(x - r, 0)];
        }
    }
    // The columns are read from `tmp` and written back to `src`, so the result ends where the next
    // pass expects it.
    for (int x = 0; x < w; ++x) {
        float acc = 0;
        for (int y = -r; y <= r; ++y) acc += tmp[std::size_t(std::clamp(y, 0, h - 1)) * w + x];
        for (int y = 0; y < h; ++y) {
            src[std::size_t(y) * w + x] = acc * scale;
            acc += tmp[std::size_t(std::min(y + r + 1, h - 1)) * w + x] - tmp[std::size_t(std::max(y - r, 0)) * w + x];
        }
    }
}

QImage blurredShadow(QSize size, double cornerRadius, const QColor& color, double radius, double dpr) {
    // The margin goes on all four sides. A 200 × 100 shape with radius 8 at pixel ratio 2 has a
    // reach of 12 and needs (200 + 24) · 2 = 448 by 248 pixels.
    const double reach = shadowReach(radius);
    const int w = int(std::ceil((size.width() + 2 * reach) * dpr));
    const int h = int(std::ceil((size.height() + 2 * reach) * dpr));
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The painter lives in its own block so that it has finished with the mask before the
        // pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.fillPath(continuousRoundedRect(QRectF(reach, reach, size.width(), size.height()), cornerRadius), Qt::black);
    }
    std::vector<float> a(std::size_t(w) * h), tmp(a.size());
    for (int y = 0; y < h; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) a[std::size_t(y) * w + x] = line[x] / 255.0f;
    }
    // Box widths for three passes of a Gaussian of σ (in device pixels).
    const double sigma = sigmaOf(radius) * dpr;
    const int passes = 3;
    double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    // The widths must be odd for a box to be centred on its pixel.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // `m` is how many passes use the narrower box. With σ = 8 the ideal width is 16.03, so the
    // choice is 15 or 17; m rounds from 1.5 to 2, giving pass radii 7, 7 and 8. With σ = 0 all
    // three radii are 0 and the mask stays sharp.
    const double m = std::round((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                                (-4 * lower - 4));
    for (int i = 0; i < passes; ++i) boxBlur(a, tmp, w, h, ((i < m ? lower : upper) - 1) / 2);

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const float cr = color.redF(), cg = color.greenF(), cb = color.blueF(), ca = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The clamp absorbs rounding drift from the running sums. The channels below are
            // multiplied by this alpha, as the premultiplied format requires: red at half opacity
            // under half coverage stores 64 for both alpha and red.
            const float alpha = std::clamp(a[std::size_t(y) * w + x], 0.0f, 1.0f) * ca;
            line[x] = qRgba(int(std::lround(cr * alpha * 255)), int(std::lround(cg * alpha * 255)),
                            int(std::lround(cb * alpha * 255)), int(std::lround(alpha * 255)));
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

// The vertical offset is left out because it changes where the image is drawn, not its pixels.
struct ShadowKey {
    int width, height;
    double cornerRadius, radius, dpr;
    QRgb rgba;
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.width, k.height, k.cornerRadius, k.radius, k.dpr, k.rgba);
}

}  // namespace

double shadowReach(double radius) { return std::ceil(3 * sigmaOf(std::max(0.0, radius))); }

void paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, const QColor& color, double radius,
                 double offsetY) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    // UI thread only; a handful of panel sizes live at once, so a small cap
    // that simply starts over is enough.
    static QHash<ShadowKey, QImage> cache;
    // Sizes are rounded to whole points, so widths of 199.8 and 200.2 share one image; the
    // position below stays unrounded.
    const QSize size = shape.size().toSize();
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const ShadowKey key{size.width(), size.height(), cornerRadius, radius, dpr, color.rgba()};
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Clearing invalidates the iterator, which is why `it` is taken afresh from the insertion.
        if (cache.size() > 128) cache.clear();
        it = cache.insert(key, blurredShadow(size, cornerRadius, color, radius, dpr));
    }
    const double reach = shadowReach(radius);
    painter.drawImage(QPointF(shape.left() - reach, shape.top() - reach + offsetY), *it);
}

}  // namespace klipo
