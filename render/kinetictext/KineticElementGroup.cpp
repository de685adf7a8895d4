/*
 * Bakes each laid-out text element into rasters once, then composes a frame for a given time out
 * of them with transforms, tints and blurs. `make` turns every fragment into a whole-pixel grid,
 * charges it to one pixel budget, cuts its glyphs out of a shared drawing of the line, and adds
 * the shadow and the highlight plate. What does not fit the budget is left out rather than failing
 * the group. `render` only reads the finished group, so times may be asked for in any order; it
 * lays the elements over each other in stored order.
 */
#include "render/kinetictext/KineticElementGroup.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "render/image/ImageContext.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/kinetictext/KineticImageFX.hpp"
#include "render/text/RasterCanvas.hpp"

namespace klipo {

namespace {

constexpr double kDegrees = std::numbers::pi / 180;
constexpr int kBakeThreads = 2;

// Counts the pixels a group allocates against its limits.
struct PixelBudget {
    // A reference: the limits must outlive the budget.
    const KineticElementGroup::RasterLimits& limits;
    std::int64_t used = 0;

    // True, and counted, when a w × h bitmap may be made.
    bool take(double w, double h) {
        // The tests are negated so that a NaN side is refused too. They also keep the product
        // within the bitmap limit before it is cast to an integer.
        if (!(w >= 1) || !(h >= 1) || !(w * h <= double(limits.maxBitmapPixels))) return false;
        auto pixels = static_cast<std::int64_t>(w * h);
        if (used + pixels > limits.maxGroupPixels) return false;
        // Nothing is ever given back, so a fragment dropped after this point still counts against
        // the group.
        used += pixels;
        return true;
    }
};

// Renders an image over the whole pixels that cover `rect` into a raster
// placed where it was.
std::optional<Image> bake(const Image& image, const ImageRect& rect, const ImageContext& context,
                          PixelBudget& budget) {
    // The budget is charged before anything is rendered, so a refused image costs no work.
    PixelRegion region = PixelRegion::covering(rect);
    if (region.isEmpty() || !budget.take(region.width, region.height)) return std::nullopt;
    return Image::fromRaster(context.render(image, region), region.x, region.y);
}

// A transparent raster from the bake context's pool: the blocks of groups
// that are gone serve the next ones.
Raster pooledRaster(int width, int height) {
    Raster raster = Raster::uninitialized(width, height, KineticElementGroup::bakeContext().pool());
    // The raster comes uninitialized, perhaps with an earlier group's pixels. Drawing and cutting
    // leave uncovered pixels alone, so these must be zero first.
    std::fill(raster.pixels.begin(), raster.pixels.end(), 0u);
    return raster;
}

// Looks at the outermost rows and columns only. Needs a raster of at least 1 × 1, which a grid's
// `width` and `height` guarantee.
bool borderIsTransparent(const Raster& r) {
    for (int u = 0; u < r.width; ++u)
        if (alphaOf(r.at(u, 0)) || alphaOf(r.at(u, r.height - 1))) return false;
    for (int v = 0; v < r.height; ++v)
        if (alphaOf(r.at(0, v)) || alphaOf(r.at(r.width - 1, v))) return false;
    return true;
}

// A fragment's raster on the canvas's 1/s grid: device pixel columns
// [x0, x1) and rows [y0, y1) of the canvas scaled by s, so a fragment at rest
// is placed without resampling. The clip keeps the element's own span of the
// line at the full padded height.
struct FragmentGrid {
    int s = 1;
    // Whole numbers kept as doubles, so that `valid` can refuse huge or undefined ones before they
    // are cast to int.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ImageRect clip;

    bool valid() const {
        return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) &&
               std::fabs(x0) < PixelRegion::kRegionLimit && std::fabs(y0) < PixelRegion::kRegionLimit &&
               std::fabs(x1) < PixelRegion::kRegionLimit && std::fabs(y1) < PixelRegion::kRegionLimit;
    }
    double width() const { return std::max(x1 - x0, 1.0); }
    double height() const { return std::max(y1 - y0, 1.0); }
    // The grid's first corner in canvas units, where device pixel (0, 0) lies.
    ImagePoint origin() const { return {x0 / s, y0 / s}; }
};

// The low sides round down and the high sides up, so the grid covers the padded span. With spanX0
// = 10.3, a width of 20, pad 4 and s = 2, x0 is floor(12.6) = 12 and x1 is ceil(68.6) = 69: 57
// columns starting at canvas x = 6. An empty span is treated as 1 unit wide.
FragmentGrid gridOf(const KineticTextLayout::Fragment& f, double pad, int rasterScale) {
    const double w = f.spanX1 - f.spanX0, h = f.boxTopY - f.boxBottomY;
    FragmentGrid g;
    g.s = KineticElementGroup::fragmentScale(w, h, pad, rasterScale);
    g.x0 = std::floor((f.spanX0 - pad) * g.s);
    g.y0 = std::floor((f.boxBottomY - pad) * g.s);
    g.x1 = std::ceil((f.spanX0 + std::max(w, 1.0) + pad) * g.s);
    g.y1 = std::ceil((f.boxBottomY + std::max(h, 1.0) + pad) * g.s);
    // There is no padding at the sides: neighbouring fragments of one line meet at their spans'
    // edges, and padding here would draw the ink near an edge in both.
    g.clip = ImageRect::xywh(f.spanX0, f.boxBottomY - pad, std::max(w, 1.0), 2 * pad + std::max(h, 1.0));
    return g;
}

// Every line drawn once per raster scale; a fragment's raster is cut out of
// it with the clip's coverage at its side edges, the same pixels as drawing
// the whole line into the fragment's own bitmap through its clip.
class LineRasters {
public:
    // Draws nothing yet; it only gathers which fragments share a line and scale. The layout must
    // outlive this object, which keeps pointers into it.
    LineRasters(const KineticTextLayout::Result& layout, double pad, int rasterScale, std::int64_t maxPixels)
        : maxPixels_(maxPixels) {
        for (const auto& element : layout.elements)
            for (const auto& f : element.fragments) {
                FragmentGrid g = gridOf(f, pad, rasterScale);
                if (!g.valid()) continue;
                auto [it, fresh] = lines_.try_emplace(Key{f.ctLine.get(), g.s});
                Line& line = it->second;
                ++line.fragments;
                if (fresh) {
                    line.grid = g;
                    line.fragment = &f;
                } else {
                    // The union grows sideways only. `cut` copies row v to row v, so it relies on
                    // the fragments of one line and scale having the same y0 and y1.
                    line.grid.x0 = std::min(line.grid.x0, g.x0);
                    line.grid.x1 = std::max(line.grid.x1, g.x1);
                    line.grid.clip = line.grid.clip.unionWith(g.clip);
                }
            }
    }

    // The fragment's glyphs, or none when its bitmap can't be made.
    std::optional<Raster> cut(const KineticTextLayout::Fragment& f, const FragmentGrid& g) {
        // Finds the entry only if `g` was made with the same pad and raster scale as in the
        // constructor, since the scale is part of the key.
        auto it = lines_.find(Key{f.ctLine.get(), g.s});
        if (it == lines_.end()) return std::nullopt;
        // A line that is one fragment (line and block scopes) is drawn
        // straight into it.
        const Raster* line = it->second.fragments > 1 ? drawn(it->second) : nullptr;
        if (!line) return drawAlone(f, g);
        const FragmentGrid& lg = it->second.grid;
        Raster out = pooledRaster(static_cast<int>(g.width()), static_cast<int>(g.height()));
        // Both grids have the same scale, so a whole number of columns leads from the fragment to
        // the line.
        const int dx = static_cast<int>(g.x0 - lg.x0);
        const double clipX0 = g.clip.minX * g.s, clipX1 = g.clip.maxX * g.s;
        for (int u = 0; u < out.width; ++u) {
            const double column = g.x0 + u;
            // The share of this pixel column that lies inside the clip. With the clip starting at
            // 20.6 device pixels, column 20 gets 0.4 and column 21 gets 1.
            const double coverage = std::clamp(std::min(column + 1, clipX1) - std::max(column, clipX0), 0.0, 1.0);
            if (coverage <= 0 || dx + u < 0 || dx + u >= line->width) continue;
            // Coverage in 256ths: 0.4 becomes 102, and an alpha of 200 then becomes (200 · 102 +
            // 128) >> 8 = 80. At 256 the pixel is copied unchanged. Alpha is scaled along with the
            // colours, as premultiplied pixels need.
            const uint32_t k = static_cast<uint32_t>(std::lround(coverage * 256));
            for (int v = 0; v < out.height && v < line->height; ++v) {
                uint32_t p = line->at(dx + u, v);
                if (k < 256)
                    p = packPixel((alphaOf(p) * k + 128) >> 8, (redOf(p) * k + 128) >> 8, (greenOf(p) * k + 128) >> 8,
                                  (blueOf(p) * k + 128) >> 8);
                out.pixels[static_cast<size_t>(v) * out.width + u] = p;
            }
        }
        return out;
    }

private:
    // The scale belongs to the key because `fragmentScale` may lower it for a wide fragment and
    // not for a narrow one of the same line.
    struct Key {
        const TextLine* line = nullptr;
        int s = 1;
        auto operator<=>(const Key&) const = default;
    };
    struct Line {
        FragmentGrid grid;  // the union of its fragments' grids
        // The first fragment seen, standing for the line when the whole of it is drawn.
        const KineticTextLayout::Fragment* fragment = nullptr;
        int fragments = 0;
        std::optional<Raster> raster;
        bool tried = false;
    };

    // The text line is drawn whole whatever the fragment; grid and clip decide what is kept. That
    // is why one fragment's line origin and baseline can serve the union of several.
    static Raster draw(const KineticTextLayout::Fragment& f, const FragmentGrid& g) {
        Raster raster = pooledRaster(static_cast<int>(g.width()), static_cast<int>(g.height()));
        RasterCanvas canvas(raster, g.s, g.origin());
        canvas.clip(g.clip);
        canvas.drawLine(*f.ctLine, f.lineOriginX, f.baselineY);
        return raster;
    }

    // A line too large to draw whole is drawn per fragment instead.
    std::optional<Raster> drawAlone(const KineticTextLayout::Fragment& f, const FragmentGrid& g) const {
        if (g.width() * g.height() > double(maxPixels_)) return std::nullopt;
        return draw(f, g);
    }

    // Draws on first use and remembers a refusal through `tried`, so the size is judged once. The
    // pointer leads into the map and stays good as long as this object.
    const Raster* drawn(Line& line) {
        if (!line.tried) {
            line.tried = true;
            if (line.grid.width() * line.grid.height() <= double(maxPixels_))
                line.raster = draw(*line.fragment, line.grid);
        }
        return line.raster ? &*line.raster : nullptr;
    }

    std::int64_t maxPixels_;
    std::map<Key, Line> lines_;
};

}  // namespace

const ImageContext& KineticElementGroup::bakeContext() {
    // Built once: a fresh context per group would fault in every
    // intermediate's pages again, which costs more than the blurs.
    static const ImageContext context(kBakeThreads);
    return context;
}

// The largest enlargement the style asks for, rounded up to a whole scale from 1 to 3, so that
// enlarged glyphs keep their detail. Phase scales of 1 and 1.4 give 2. A NaN never compares
// greater and is ignored.
int KineticElementGroup::rasterScale(const KineticStyle& kinetic) {
    double m = 1;
    auto raise = [&](double v) {
        if (v > m) m = v;
    };
    raise(kinetic.inPhase.scale);
    raise(kinetic.outPhase.scale);
    if (kinetic.idle && kinetic.idle->target == IdlePhase::Target::scale) raise(1 + kinetic.idle->amplitude);
    return m >= 3 ? 3 : std::max(static_cast<int>(std::ceil(m)), 1);
}

// Room around the glyphs in canvas units: the shadow's blur radius plus the length of its offset,
// both fractions of H, and 4 to spare. For H = 1080, a radius of 0.01 and an offset of (0, 0.005),
// that is ceil(16.2) + 4 = 21.
double KineticElementGroup::padding(const std::optional<TextShadow>& shadow, double H) {
    if (!shadow) return 4;
    double pad = std::ceil(H * (shadow->radiusFraction + std::hypot(shadow->offset.x, shadow->offset.y))) + 4;
    // A negative or undefined reach would cut into the glyphs.
    return pad >= 4 ? pad : 4;
}

// Steps the scale down until the padded fragment fits the limit. A 100 × 50 fragment with pad 4
// takes 324 × 174 = 56376 pixels at 3 and 216 × 116 = 25056 at 2, so a limit of 30000 would choose
// 2. At 1 the size is not checked here; the budget does that.
int KineticElementGroup::fragmentScale(double width, double height, double pad, int rasterScale) {
    int s = rasterScale;
    while (s > 1 && std::floor((2 * pad + width) * s) * std::floor((2 * pad + height) * s) >
                        double(maxScaledFragmentPixels))
        --s;
    return s;
}

std::optional<KineticElementGroup> KineticElementGroup::make(const KineticTextLayout::Result& layout,
                                                             const KineticStyle& kinetic, double windowDuration,
                                                             double fps, double cardDelay) {
    return make(layout, kinetic, windowDuration, fps, cardDelay, RasterLimits());
}

// Returns nothing when the layout is empty or no element keeps a fragment. Elements are handled in
// layout order, so when the budget runs short the later ones go without.
std::optional<KineticElementGroup> KineticElementGroup::make(const KineticTextLayout::Result& layout,
                                                             const KineticStyle& kinetic, double windowDuration,
                                                             double fps, double cardDelay,
                                                             const RasterLimits& limits) {
    if (layout.elements.empty()) return std::nullopt;
    KineticElementGroup group;
    // Decides how shadows are stored below: one colour in either phase is enough to keep them
    // apart from the glyphs.
    group.colorAnimated_ = kinetic.inPhase.color.has_value() || kinetic.outPhase.color.has_value();
    const auto schedules = KineticMath::schedule(static_cast<std::int64_t>(layout.elements.size()), windowDuration,
                                                 kinetic.inPhase.durationSec, kinetic.outPhase.durationSec,
                                                 kinetic.stagger, cardDelay);
    const int S = rasterScale(kinetic);
    const double H = layout.canvasHeight;
    const double pad = padding(layout.shadow, H);
    const ImageContext& context = bakeContext();
    PixelBudget budget{limits};
    LineRasters lines(layout, pad, S, limits.maxBitmapPixels);
    std::optional<Raster> silhouettes;
    // Derived once and shared by the fragments; it is set exactly when the layout has a shadow.
    if (layout.shadow) silhouettes = KineticRaster::silhouetteTable(*layout.shadow, context);

    for (const auto& element : layout.elements) {
        Elem e;
        e.ordinal = element.logicalIndex;
        // An index outside the schedule gets a fixed entry instead of reading past the vector.
        if (element.logicalIndex >= 0 && element.logicalIndex < static_cast<std::int64_t>(schedules.size()))
            e.schedule = schedules[static_cast<std::size_t>(element.logicalIndex)];
        else
            e.schedule = {0, windowDuration, 0, 0};
        e.pivot = element.pivot;
        e.restRect = element.restRect;
        e.restFill = element.restFill;

        for (const auto& f : element.fragments) {
            const FragmentGrid g = gridOf(f, pad, S);
            // Validity is tested first, so an unusable grid is not charged.
            if (!g.valid() || !budget.take(g.width(), g.height())) continue;
            auto raster = lines.cut(f, g);
            if (!raster) continue;
            // The clamp before the shadow's blur repeats only transparency
            // when the border is clear, and can then be left out.
            std::optional<Image> paddedShadow;
            // Must come before the raster is moved into the glyph image below.
            if (layout.shadow && borderIsTransparent(*raster))
                paddedShadow = KineticRaster::deriveShadowOfPaddedRaster(*raster, *silhouettes, *layout.shadow, H, g.s);
            RasterFragment fragment;
            fragment.glyph = Image::fromRaster(std::move(*raster));
            // Takes raster pixels back to the canvas. With s = 2 and x0 = 12, pixel column 10
            // lands at 10 / 2 + 6 = 11.
            fragment.placement = ImageTransform::affine(1.0 / g.s, 0, 0, 1.0 / g.s, g.x0 / g.s, g.y0 / g.s);
            fragment.scale = g.s;
            fragment.baked = fragment.glyph;
            if (layout.shadow) {
                // The shadow is unbounded (clamped, then blurred); what it
                // shows lies within the blur's reach of the padded raster.
                Image shadow = paddedShadow ? *paddedShadow
                                            : KineticRaster::deriveShadow(fragment.glyph, *layout.shadow, H, g.s);
                // The blur radius is in raster pixels here, hence the factor `g.s`. The negative
                // inset grows the extent by the reach.
                int reach = ImageFilters::gaussianReach(std::max(layout.shadow->radiusFraction * H * g.s, 0.1));
                ImageRect bound = fragment.glyph.extent().insetBy(-reach, -reach);
                if (group.colorAnimated_) {
                    // Kept apart so that `renderElement` can tint the glyphs and leave the shadow
                    // its own colour.
                    fragment.shadow = bake(shadow, bound, context, budget);
                    if (!fragment.shadow) continue;
                } else {
                    // With no tint to come, glyphs and shadow become one image, and each frame
                    // transforms and blurs one picture per fragment instead of two.
                    auto baked = bake(fragment.glyph.over(shadow), bound, context, budget);
                    if (!baked) continue;
                    fragment.baked = *baked;
                    fragment.glyph = fragment.baked;
                }
            }
            e.fragments.push_back(std::move(fragment));
        }
        // An element without a fragment gets no highlight either. Those that stay are still told
        // apart by `ordinal`, not by their place in the list.
        if (e.fragments.empty()) continue;

        if (element.emphasis && element.emphasis->highlightColor) {
            const double grow = 0.15 * layout.pointSize;
            ImageRect rect = element.restRect.insetBy(-grow, -grow);
            // The bitmap is rounded up to whole pixels while the rounded rectangle keeps its
            // fractional size inside it. The plate has one pixel per canvas unit, whatever the
            // fragments' scale.
            const double bw = std::max(std::ceil(rect.width()), 1.0), bh = std::max(std::ceil(rect.height()), 1.0);
            // Without room for the plate, the element keeps its text and goes without a highlight.
            if (std::isfinite(rect.minX) && std::isfinite(rect.minY) && budget.take(bw, bh)) {
                Raster plate = pooledRaster(static_cast<int>(bw), static_cast<int>(bh));
                {
                    RasterCanvas canvas(plate);
                    double radius = std::min(std::min(rect.width(), rect.height()) * 0.5, 0.2 * layout.pointSize);
                    canvas.fillRoundedRect(ImageRect::xywh(0, 0, rect.width(), rect.height()), radius,
                                           *element.emphasis->highlightColor);
                }
                e.highlight = Image::fromRaster(std::move(plate));
                e.highlightPlacement = ImageTransform::translation(rect.minX, rect.minY);
            }
        }
        if (element.emphasis && element.emphasis->scale) e.emphasisScale = *element.emphasis->scale;
        group.elems_.push_back(std::move(e));
    }
    if (group.elems_.empty()) return std::nullopt;
    group.kinetic_ = kinetic;
    group.H_ = H;
    // Motion blur divides by this. A rate below 1, or NaN, becomes 1.
    group.fps_ = fps >= 1 ? fps : 1;
    group.clipOutset_ = 0.08 * layout.pointSize;
    group.rasterPixels_ = budget.used;
    return group;
}

std::vector<KineticElementGroup::ElementInfo> KineticElementGroup::elements() const {
    std::vector<ElementInfo> out;
    for (const Elem& e : elems_) {
        ElementInfo info{e.ordinal, e.schedule, e.fragments.size(), {}, std::nullopt, e.emphasisScale};
        for (const auto& f : e.fragments) info.fragmentScales.push_back(f.scale);
        // The plate's place at rest, as whole bitmap pixels, without the movement of a frame.
        if (e.highlight) info.highlightRect = e.highlightPlacement.mapBoundingBox(e.highlight->extent());
        out.push_back(std::move(info));
    }
    return out;
}

// Later elements lie over earlier ones. Nothing is returned when every element is hidden at `u`,
// which tells an undrawn frame from an empty image.
std::optional<Image> KineticElementGroup::render(double u) const {
    Image output;
    bool drawn = false;
    for (const Elem& e : elems_) {
        if (auto image = renderElement(e, u)) {
            output = image->over(output);
            drawn = true;
        }
    }
    if (!drawn) return std::nullopt;
    return output;
}

// Works from p, which is 1 at rest, and q = 1 − p, the share of the phase's displacement still
// applied. The out phase runs the same formulas backwards, by turning its curve's value and
// velocity round.
std::optional<Image> KineticElementGroup::renderElement(const Elem& e, double u) const {
    const auto& sch = e.schedule;
    const double H = H_;

    // 1. Phase and progress.
    const KineticPhase* phase = nullptr;
    double p = 0, v = 0;
    if (u < sch.outStart) {
        phase = &kinetic_.inPhase;
        auto ev = KineticMath::evaluate(phase->curve, u - sch.inStart, sch.inDur);
        p = ev.value;
        v = ev.velocity;
    } else {
        phase = &kinetic_.outPhase;
        auto ev = KineticMath::evaluate(phase->curve, u - sch.outStart, sch.outDur);
        p = 1 - ev.value;
        v = -ev.velocity;
    }
    const double q = 1 - p;

    // 2. Idle wobble.
    double idleDx = 0, idleDy = 0, idleRot = 0, idleScale = 1, idleOpacity = 1;
    if (const auto& idle = kinetic_.idle) {
        // The envelope scales the wobble's amplitude, so it follows the element's in and out
        // times.
        double env = KineticMath::activityEnvelope(u, sch.inStart, sch.inDur, sch.outStart, sch.outDur);
        double x = idle->frequencyHz * u;
        double A = env * idle->amplitude;
        // Each ordinal has four lattice numbers to itself, so elements do not share noise.
        // Position uses a second one for its vertical part; otherwise both axes would move in
        // step.
        double n0 = KineticMath::lattice(idle->seed, 4 * e.ordinal, x);
        switch (idle->target) {
            case IdlePhase::Target::position:
                idleDx = H * A * n0;
                idleDy = -H * A * KineticMath::lattice(idle->seed, 4 * e.ordinal + 1, x);
                break;
            case IdlePhase::Target::rotation: idleRot = A * n0; break;
            case IdlePhase::Target::scale: idleScale = std::exp(A * n0); break;
            case IdlePhase::Target::opacity: idleOpacity = std::clamp(A * n0 + 1, 0.0, 1.0); break;
        }
    }

    // 3. Opacity. A Bézier that overshoots below zero hides the element.
    const double o = phase->opacity + p * (1 - phase->opacity);
    // Negated so that NaN hides the element as well. A phase opacity of 0.2 at p = 0.5 gives o =
    // 0.6.
    if (!(o >= 0)) return std::nullopt;
    const double alpha = std::min(o, 1.0) * idleOpacity;
    // At 0.002 even a full channel of 255 comes to about 0.5, so there is nothing worth drawing.
    if (!(alpha >= 0.002)) return std::nullopt;

    // 4.–7. The element transform about its pivot.
    const double S = idleScale * e.emphasisScale * std::pow(std::max(phase->scale, 0.0001), q);
    // The power in S blends scales by ratio: a phase scale of 4 gives 4 at q = 1, 2 at q = 0.5 and
    // 1 at rest. Its floor of 0.0001 keeps a zero or negative scale out of `pow`. Tracking
    // stretches the width alone.
    const double sx = S * (1 + q * phase->trackingEm), sy = S;
    const double rotZ = (q * phase->rotationDeg.z + idleRot) * kDegrees;
    const double tanX = std::tan(q * phase->skewXDeg * kDegrees), tanY = std::tan(q * phase->skewYDeg * kDegrees);
    const double rx = q * phase->rotationDeg.x, ry = q * phase->rotationDeg.y;
    const bool tilt = std::max(std::fabs(rx), std::fabs(ry)) >= 0.05;
    const double dx = idleDx + q * phase->offset.x * H;
    // The phase's y offset is subtracted, so a positive one moves the element towards smaller
    // canvas y. The motion blur's vertical velocity below turns its sign to match.
    const double dy = idleDy - q * phase->offset.y * H;
    const double c = std::cos(rotZ), s = std::sin(rotZ);
    // Rotation · skew · scale, written out so that rest is exactly the
    // identity and a resting fragment is never resampled.
    const double a00 = c * sx - s * tanY * sx, a01 = c * tanX * sy - s * sy;
    const double a10 = s * sx + c * tanY * sx, a11 = s * tanX * sy + c * sy;
    const ImagePoint pivot = e.pivot;
    // The translation sends the pivot to itself plus (dx, dy). With a00 = 2, a01 = 0, pivot x =
    // 100 and dx = 5 it is −95, and x = 100 lands at 200 − 95 = 105.
    const ImageTransform M = ImageTransform::affine(a00, a10, a01, a11,
                                                    pivot.x + dx - (a00 * pivot.x + a01 * pivot.y),
                                                    pivot.y + dy - (a10 * pivot.x + a11 * pivot.y));

    // 8. Motion blur from the offset's velocity over half a frame.
    double motionRadius = 0, motionAngle = 0;
    if (phase->motionBlur > 0) {
        // The offset is applied times 1 − p, so its velocity is −v times the offset. The idle
        // wobble is not counted.
        double vx = -v * phase->offset.x * H, vy = v * phase->offset.y * H;
        // Half a frame's travel: 1200 units a second at 30 frames with full blur gives 20. Under
        // 0.75 the blur is skipped, and it is capped at 8% of H.
        double length = phase->motionBlur * std::sqrt(vx * vx + vy * vy) * 0.5 / fps_;
        if (length >= 0.75) {
            motionRadius = std::min(length, 0.08 * H);
            motionAngle = std::atan2(vy, vx);
        }
    }

    // 9. The clip: the rest rectangle, grown, untransformed.
    std::optional<ImageRect> clip;
    // It stays where the element rests while the element moves, so an element sliding in appears
    // from behind its edge.
    if (phase->clipToBounds != ClipMask::none) clip = e.restRect.insetBy(-clipOutset_, -clipOutset_);

    Image out;
    // 10. The highlight plate, under the glyphs.
    if (e.highlight) {
        // The plate shares the fragments' transform, opacity and clip, but not their tilt, blurs
        // or tint.
        Image plate = e.highlight->transformed(e.highlightPlacement.then(M));
        if (alpha < 0.999) plate = KineticImageFX::alphaMul(plate, alpha);
        if (clip) plate = plate.cropped(*clip);
        out = plate.over(out);
    }

    // 11.–12. The fragments.
    const double blurRadius = q * phase->blurRadiusFraction * H;
    std::optional<RGBAColor> tint;
    if (colorAnimated_) {
        // A phase without a colour of its own starts from the rest fill, so the tint stays at that
        // fill throughout.
        const RGBAColor from = phase->color.value_or(e.restFill);
        // Clamped, because a curve that overshoots would carry the colour beyond its two ends.
        const double k = KineticMath::clamp01(p);
        const RGBAColor& to = e.restFill;
        tint = RGBAColor(from.r + k * (to.r - from.r), from.g + k * (to.g - from.g), from.b + k * (to.b - from.b),
                         from.a + k * (to.a - from.a));
    }
    for (const auto& f : e.fragments) {
        Image image = f.baked;
        if (tint) {
            // Tinting starts from the glyphs alone, and the shadow goes underneath afterwards,
            // before the transform, so that both move and blur together.
            image = KineticImageFX::tint(f.glyph, *tint);
            if (f.shadow) image = image.over(*f.shadow);
        }
        // Placement comes first, to bring the raster to canvas units; M works about a pivot given
        // in those units. The blurs follow the transform, so their radii are canvas lengths that
        // the element's scale does not change.
        image = image.transformed(f.placement.then(M));
        if (tilt) image = KineticImageFX::applyPerspective(image, pivot, rx, ry, H);
        if (blurRadius >= 0.1) image = ImageFilters::gaussianBlur(image, blurRadius);
        if (motionRadius > 0) image = ImageFilters::motionBlur(image, motionRadius, motionAngle);
        if (alpha < 0.999) image = KineticImageFX::alphaMul(image, alpha);
        // Cropping comes last, so that what the blurs spread past the clip is cut off too.
        if (clip) image = image.cropped(*clip);
        out = image.over(out);
    }
    return out;
}

}  // namespace klipo
