#include "render/image/Image.hpp"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageNode.hpp"
#include "render/image/RasterHalving.hpp"

namespace klipo {

namespace {

// The largest intermediate a transform renders of its source, in pixels
// (256 MB of BGRA). Only a source of unbounded extent seen through an
// extreme transform gets near it; beyond it the source is cut around the
// needed area rather than allocated without bound.
constexpr int64_t kMaxIntermediatePixels = int64_t(1) << 26;
// A kept image larger than a 4K frame would crowd the context's cache.
constexpr int64_t kMaxKeptPixels = int64_t(3840) * 2160;


uint8_t unitByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

// Fills `out` with one pixel, a band of rows per task.
void fillRaster(RasterView out, uint32_t pixel, const ImageContext& context) {
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) std::fill(out.row(v), out.row(v) + out.width, pixel);
    });
}

// The view of the part of `out` (covering `region`) that covers `sub`.
RasterView subView(RasterView out, const PixelRegion& region, const PixelRegion& sub) {
    int top = region.maxY() - sub.maxY();
    int left = sub.x - region.x;
    return {out.row(top) + left, sub.width, sub.height, out.stride};
}

void clearOutside(RasterView out, const PixelRegion& region, const PixelRegion& inner, const ImageContext& context) {
    if (inner.isEmpty()) {
        fillRaster(out, 0, context);
        return;
    }
    int top = region.maxY() - inner.maxY();
    int bottom = top + inner.height;
    int left = inner.x - region.x;
    int right = left + inner.width;
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            uint32_t* row = out.row(v);
            if (v < top || v >= bottom) {
                std::fill(row, row + out.width, 0u);
            } else {
                std::fill(row, row + left, 0u);
                std::fill(row + right, row + out.width, 0u);
            }
        }
    });
}

pixman_image_t* wrap(RasterView v) {
    return pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, v.width, v.height, v.pixels, v.stride * 4);
}

// ---------------------------------------------------------------- nodes

class EmptyNode final : public ImageNode {
public:
    ImageRect extent() const override { return ImageRect::empty(); }
    void render(const PixelRegion&, RasterView out, const ImageContext& context) const override {
        fillRaster(out, 0, context);
    }
};

class ConstantNode final : public ImageNode {
public:
    explicit ConstantNode(uint32_t pixel) : pixel_(pixel) {}
    ImageRect extent() const override { return ImageRect::infinite(); }
    void render(const PixelRegion&, RasterView out, const ImageContext& context) const override {
        fill(out, context);
    }
    void fill(RasterView out, const ImageContext& context) const { fillRaster(out, pixel_, context); }

private:
    uint32_t pixel_;
};

class RasterNode final : public ImageNode {
public:
    RasterNode(std::shared_ptr<const Raster> raster, int x, int y) : raster_(std::move(raster)), x_(x), y_(y) {}
    ImageRect extent() const override {
        if (raster_->width <= 0 || raster_->height <= 0) return ImageRect::empty();
        return ImageRect::xywh(x_, y_, raster_->width, raster_->height);
    }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        PixelRegion mine{x_, y_, raster_->width, raster_->height};
        PixelRegion inner = region.intersection(mine);
        clearOutside(out, region, inner, context);
        if (inner.isEmpty()) return;
        RasterView dst = subView(out, region, inner);
        int top = mine.maxY() - inner.maxY();
        int left = inner.x - x_;
        context.executor().forBands(inner.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                const uint32_t* src = raster_->pixels.data() + static_cast<size_t>(top + v) * raster_->width + left;
                std::memcpy(dst.row(v), src, static_cast<size_t>(inner.width) * 4);
            }
        });
    }

    std::optional<PlacedPixels> placedPixels(const ImageContext&) const override {
        return PlacedPixels{raster_, x_, y_};
    }

private:
    std::shared_ptr<const Raster> raster_;
    int x_, y_;
};

class TransformNode final : public ImageNode {
public:
    TransformNode(Image source, ImageTransform t) : source_(std::move(source)), transform_(t) {}
    ImageRect extent() const override { return transform_.mapBoundingBox(source_.extent()); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override;
    const Image& source() const { return source_; }
    const ImageTransform& transform() const { return transform_; }

private:
    Image source_;
    ImageTransform transform_;
};

class CropNode final : public ImageNode {
public:
    CropNode(Image source, ImageRect rect) : source_(std::move(source)), rect_(rect) {}
    ImageRect extent() const override { return source_.extent().intersection(rect_); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override;
    const Image& source() const { return source_; }
    const ImageRect& rect() const { return rect_; }

private:
    Image source_;
    ImageRect rect_;
};

class ClampNode final : public ImageNode {
public:
    explicit ClampNode(Image source) : source_(std::move(source)) {}
    ImageRect extent() const override { return ImageRect::infinite(); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override;

private:
    Image source_;
};

enum class CompositeOp { over, add };

class CompositeNode final : public ImageNode {
public:
    CompositeNode(Image fg, Image bg, CompositeOp op) : fg_(std::move(fg)), bg_(std::move(bg)), op_(op) {}
    ImageRect extent() const override { return fg_.extent().unionWith(bg_.extent()); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override;
    // Draws the composite as seen through `inv` (output canvas → this
    // composite's space) into `out`: each layer through the map on its own.
    void renderThrough(const ImageTransform& inv, const PixelRegion& region, RasterView out,
                       const ImageContext& context) const;

private:
    Image fg_, bg_;
    CompositeOp op_;
};

class KernelNode final : public ImageNode {
public:
    explicit KernelNode(KernelSpec spec) : spec_(std::move(spec)) {}
    ImageRect extent() const override { return spec_.extent; }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        PixelRegion inner = region.intersection(PixelRegion::covering(spec_.extent));
        clearOutside(out, region, inner, context);
        if (inner.isEmpty()) return;
        std::vector<KernelInput> inputs;
        inputs.reserve(spec_.inputs.size());
        for (size_t i = 0; i < spec_.inputs.size(); ++i)
            inputs.push_back(renderInput(spec_.inputs[i], spec_.regionOfInterest(inner, i), context));
        spec_.apply(inputs, inner, subView(out, region, inner), context);
    }

private:
    KernelSpec spec_;
};

// Every channel times a factor in 0…1.
class FadeNode final : public ImageNode {
public:
    FadeNode(Image source, double factor)
        : source_(std::move(source)),
          factor16_(static_cast<uint32_t>(std::lround(factor * 65536.0))),
          maskByte_(static_cast<uint8_t>(std::lround(factor * 255.0))) {}
    ImageRect extent() const override { return source_.extent(); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        source_.node().render(region, out, context);
        uint32_t f = factor16_;
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                uint32_t* row = out.row(v);
                for (int u = 0; u < out.width; ++u) {
                    uint32_t p = row[u];
                    auto ch = [f](uint32_t c) { return (c * f + 32768u) >> 16; };
                    row[u] = packPixel(ch(alphaOf(p)), ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
                }
            }
        });
    }
    const Image& source() const { return source_; }
    // The factor as pixman's mask applies it when composited.
    uint8_t maskByte() const { return maskByte_; }

private:
    Image source_;
    uint32_t factor16_;
    uint8_t maskByte_;
};

// ---------------------------------------------------------- crop chains

struct ChainCrop {
    ImageRect rect;
    ImageTransform outToCrop;  // output canvas → the crop's own space
};

// A run of transforms and crops over the node they end on.
struct Chain {
    ImageTransform inv;  // output canvas → the base's space
    std::vector<ChainCrop> crops;
    const ImageNode* base = nullptr;
};

// False when a transform is singular: the chain then draws nothing.
bool peelChain(const ImageNode* top, Chain& chain) {
    const ImageNode* node = top;
    for (;;) {
        if (auto* c = dynamic_cast<const CropNode*>(node)) {
            chain.crops.push_back({c->rect(), chain.inv});
            node = &c->source().node();
        } else if (auto* t = dynamic_cast<const TransformNode*>(node)) {
            auto ti = t->transform().inverted();
            if (!ti) return false;
            chain.inv = chain.inv.then(*ti);
            node = &t->source().node();
        } else {
            break;
        }
    }
    chain.base = node;
    return true;
}

bool isUnbounded(const ImageRect& r) {
    return std::isinf(r.minX) && std::isinf(r.maxX) && std::isinf(r.minY) && std::isinf(r.maxY);
}

// Fraction of [c − h, c + h] inside [lo, hi].
double overlap(double c, double h, double lo, double hi) {
    double a = std::max(c - h, lo), b = std::min(c + h, hi);
    if (!(b > a)) return 0;
    return std::min((b - a) / (2 * h), 1.0);
}

uint32_t scalePixel(uint32_t p, double k) {
    if (k >= 1) return p;
    if (!(k > 0)) return 0;
    uint32_t f = static_cast<uint32_t>(std::lround(k * 256.0));
    auto ch = [f](uint32_t c) { return (c * f + 128) >> 8; };
    return packPixel(ch(alphaOf(p)), ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
}

// Half an output pixel's footprint along each axis of an affine crop.
std::pair<double, double> footprint(const ImageTransform& t) {
    const auto& m = t.m;
    if (m[1] == 0 && m[3] == 0) return {std::fabs(m[0]) * 0.5, std::fabs(m[4]) * 0.5};
    return {std::max((std::fabs(m[0]) + std::fabs(m[1])) * 0.5, 1e-9),
            std::max((std::fabs(m[3]) + std::fabs(m[4])) * 0.5, 1e-9)};
}

// The part of output pixel (u, v) of `region` inside an affine crop.
double affineCoverage(const ChainCrop& crop, const PixelRegion& region, int u, int v) {
    const auto& m = crop.outToCrop.m;
    const ImageRect& r = crop.rect;
    auto [hx, hy] = footprint(crop.outToCrop);
    double cx = region.x + u + 0.5, cy = region.maxY() - v - 0.5;
    double px = m[0] * cx + m[1] * cy + m[2], py = m[3] * cx + m[4] * cy + m[5];
    double kx = overlap(px, hx, r.minX, r.maxX);
    return kx > 0 ? overlap(py, hy, r.minY, r.maxY) * kx : 0;
}

// The columns of one output row that the crops touch at all
// [touched0, touched1), and those wholly inside every crop [full0, full1),
// a part of the touched ones (full0 == full1 when none is). Both are found
// with a pixel to spare, so a pixel outside `full` may still be whole.
struct RowSpan {
    int touched0 = 0, touched1 = 0, full0 = 0, full1 = 0;
    bool hasFull() const { return full1 > full0; }
};

// The real u for which lo ≤ f0 + s·u ≤ hi; empty when first > second.
std::pair<double, double> solveLinear(double f0, double s, double lo, double hi) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (s == 0) return f0 >= lo && f0 <= hi ? std::pair{-inf, inf} : std::pair{inf, -inf};
    double a = (lo - f0) / s, b = (hi - f0) / s;
    return s > 0 ? std::pair{a, b} : std::pair{b, a};
}

// Spans of every row of `region`; nothing when a crop is projective.
std::optional<std::vector<RowSpan>> coverageSpans(const std::vector<ChainCrop>& crops, const PixelRegion& region) {
    const int w = region.width;
    std::vector<RowSpan> spans(region.height, RowSpan{0, w, 0, w});
    auto column = [w](double u) { return static_cast<int>(std::clamp(u, -2.0, w + 2.0)); };
    for (const auto& crop : crops) {
        if (isUnbounded(crop.rect)) continue;
        if (!crop.outToCrop.isAffine()) return std::nullopt;
        const auto& m = crop.outToCrop.m;
        const ImageRect& r = crop.rect;
        auto [hx, hy] = footprint(crop.outToCrop);
        double cx = region.x + 0.5;
        for (int v = 0; v < region.height; ++v) {
            double cy = region.maxY() - v - 0.5;
            double fx = m[0] * cx + m[1] * cy + m[2], fy = m[3] * cx + m[4] * cy + m[5];
            auto [ax, bx] = solveLinear(fx, m[0], r.minX - hx, r.maxX + hx);
            auto [ay, by] = solveLinear(fy, m[3], r.minY - hy, r.maxY + hy);
            double a = std::max(ax, ay), b = std::min(bx, by);
            RowSpan& s = spans[v];
            if (std::isnan(a) || std::isnan(b)) {
                s.full0 = s.full1 = s.touched0;  // unknown: every pixel measured alone
                continue;
            }
            if (a > b) {
                s.touched1 = s.touched0;
            } else {
                s.touched0 = std::max(s.touched0, column(std::floor(a)) - 1);
                s.touched1 = std::min(s.touched1, column(std::ceil(b)) + 2);
            }
            auto [fax, fbx] = solveLinear(fx, m[0], r.minX + hx, r.maxX - hx);
            auto [fay, fby] = solveLinear(fy, m[3], r.minY + hy, r.maxY - hy);
            double fa = std::max(fax, fay), fb = std::min(fbx, fby);
            if (std::isnan(fa) || std::isnan(fb) || fa > fb) {
                s.full0 = s.full1 = s.touched0;
            } else {
                s.full0 = std::max(s.full0, column(std::ceil(fa)) + 1);
                s.full1 = std::min(s.full1, column(std::floor(fb)));
            }
        }
    }
    for (auto& s : spans) {
        s.touched0 = std::clamp(s.touched0, 0, w);
        s.touched1 = std::clamp(s.touched1, s.touched0, w);
        s.full0 = std::clamp(s.full0, s.touched0, s.touched1);
        s.full1 = std::clamp(s.full1, s.full0, s.touched1);
    }
    return spans;
}

// Multiplies pixels [u0, u1) of row v by each crop's coverage, crop by crop.
void cutRow(const std::vector<ChainCrop>& crops, const PixelRegion& region, int v, uint32_t* row, int u0, int u1) {
    for (const auto& crop : crops) {
        if (isUnbounded(crop.rect)) continue;
        for (int u = u0; u < u1; ++u) row[u - u0] = scalePixel(row[u - u0], affineCoverage(crop, region, u, v));
    }
}

// Multiplies `out` by each crop's coverage of every output pixel, so crop
// edges that fall inside a pixel come out partly covered. Affine crops are
// measured only along their edges; the pixels between stay as sampled.
void applyCropMasks(const std::vector<ChainCrop>& crops, const PixelRegion& region, RasterView out,
                    const ImageContext& context) {
    if (auto spans = coverageSpans(crops, region)) {
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                const RowSpan& s = (*spans)[v];
                uint32_t* row = out.row(v);
                std::fill(row, row + s.touched0, 0u);
                std::fill(row + s.touched1, row + out.width, 0u);
                int edge = s.hasFull() ? s.full0 : s.touched1;
                cutRow(crops, region, v, row + s.touched0, s.touched0, edge);
                if (s.hasFull()) cutRow(crops, region, v, row + s.full1, s.full1, s.touched1);
            }
        });
        return;
    }
    for (const auto& crop : crops) {
        if (isUnbounded(crop.rect)) continue;
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                uint32_t* row = out.row(v);
                double cy = region.maxY() - v - 0.5;
                for (int u = 0; u < out.width; ++u) {
                    double cx = region.x + u + 0.5;
                    auto p = crop.outToCrop.apply({cx, cy});
                    auto px = crop.outToCrop.apply({cx + 1, cy});
                    auto py = crop.outToCrop.apply({cx, cy + 1});
                    if (!p || !px || !py) {
                        row[u] = 0;
                        continue;
                    }
                    // Half the pixel's footprint along each crop axis.
                    double hx = std::max((std::fabs(px->x - p->x) + std::fabs(py->x - p->x)) * 0.5, 1e-9);
                    double hy = std::max((std::fabs(px->y - p->y) + std::fabs(py->y - p->y)) * 0.5, 1e-9);
                    const ImageRect& r = crop.rect;
                    double k = overlap(p->x, hx, r.minX, r.maxX) * overlap(p->y, hy, r.minY, r.maxY);
                    row[u] = scalePixel(row[u], k);
                }
            }
        });
    }
}

// ------------------------------------------------------ shrunk levels

// `src` halved along x and/or y, a band of rows per task.
Raster halved(const Raster& src, bool alongX, bool alongY, const ImageContext& context) {
    Raster out = Raster::uninitialized(halvedSide(src.width, alongX), halvedSide(src.height, alongY), context.pool());
    context.executor().forBands(out.height,
                                [&](int first, int end) { halveRows(src, alongX, alongY, out, first, end); });
    return out;
}

// Halvings along x and y that bring the shrink of `p` (output raster →
// source raster) to at most the bilinear limit on each source axis.
std::pair<int, int> shrinkLevels(const ImageTransform& p) {
    auto levels = [](double d) {
        int n = 0;
        while (d > kShrinkFilterThreshold && n < kMaxShrinkLevels) {
            d /= 2;
            ++n;
        }
        return n;
    };
    return {levels(std::hypot(p.m[0], p.m[1])), levels(std::hypot(p.m[3], p.m[4]))};
}

// ------------------------------------------------------- chain sources

// The pixels a chain samples and the map from output raster positions
// (pixel centres at +0.5) to positions in them.
struct ChainSource {
    const Raster* pixels = nullptr;
    std::shared_ptr<const Raster> kept;  // pixels held already, or a cached level of them
    Raster made;                         // pixels made for this draw only
    ImageTransform outToPixels;

    ChainSource() = default;
    ChainSource(const ChainSource&) = delete;
    ChainSource& operator=(const ChainSource&) = delete;
};

std::shared_ptr<const Raster> shrunkLevel(const std::shared_ptr<const Raster>& raster, int lx, int ly,
                                          const ImageContext& context) {
    if (lx == 0 && ly == 0) return raster;
    // Each level is made from the one a halving above it, kept as well.
    int px = std::max(lx - 1, 0), py = std::max(ly - 1, 0);
    std::string key = "shrunk " + std::to_string(reinterpret_cast<uintptr_t>(raster.get())) + " " +
                      std::to_string(lx) + " " + std::to_string(ly);
    return context.cache().find(
        key, raster,
        [&] {
            auto from = shrunkLevel(raster, px, py, context);
            return halved(*from, lx > px, ly > py, context);
        },
        raster->generation);
}

enum class SourceResult { ready, nothing };

// Finds what a chain (not an integer move of its base) samples for
// `region`; adds the base's extent to the crops.
SourceResult prepareSource(Chain& chain, const PixelRegion& region, const ImageContext& context, ChainSource& src) {
    const ImageNode* node = chain.base;
    const ImageTransform& inv = chain.inv;
    ImageRect need = inv.mapBoundingBox(region.rect()).intersection(node->extent());
    if (inv.inverted()) {
        for (const auto& crop : chain.crops) {
            if (auto cropToOut = crop.outToCrop.inverted())
                need = need.intersection(cropToOut->then(inv).mapBoundingBox(crop.rect).insetBy(-1, -1));
        }
    }
    PixelRegion needRegion = PixelRegion::covering(need.insetBy(-1, -1));
    std::optional<PlacedPixels> placed = node->placedPixels(context);
    // Sampling repeats the source's edge pixels and the extent is cut by
    // coverage: edges stay crisp instead of fading into the transparent
    // pixels around them. Pixels placed by whole pixels are read as they
    // are: a partly covered edge pixel holds its coverage already.
    ImageRect baseExtent = node->extent();
    if (placed && inv.isIntegerTranslation())
        baseExtent = PixelRegion{placed->x, placed->y, placed->raster->width, placed->raster->height}.rect();
    if (!baseExtent.isInfinite()) {
        needRegion = needRegion.intersection(PixelRegion::covering(baseExtent));
        chain.crops.push_back({baseExtent, inv});
    }
    if (needRegion.isEmpty()) return SourceResult::nothing;
    if (int64_t(needRegion.width) * needRegion.height > kMaxIntermediatePixels) {
        int side = static_cast<int>(std::sqrt(double(kMaxIntermediatePixels)));
        auto centre = inv.apply({region.rect().midX(), region.rect().midY()});
        double cx = centre ? centre->x : need.midX(), cy = centre ? centre->y : need.midY();
        PixelRegion box{static_cast<int>(std::clamp(cx, -1e7, 1e7)) - side / 2,
                        static_cast<int>(std::clamp(cy, -1e7, 1e7)) - side / 2, side, side};
        needRegion = needRegion.intersection(box);
        if (needRegion.isEmpty()) return SourceResult::nothing;
    }
    // Sample pixels that exist where they are; render anything else.
    PixelRegion srcRegion = placed ? PixelRegion{placed->x, placed->y, placed->raster->width, placed->raster->height}
                                   : needRegion;
    if (!placed) {
        src.made = Raster::uninitialized(needRegion.width, needRegion.height, context.pool());
        node->render(needRegion, src.made.view(), context);
        src.pixels = &src.made;
    } else {
        src.kept = placed->raster;
        src.pixels = src.kept.get();
    }
    // Raster coordinates: (u, v) ↔ canvas (R.x + u, R.maxY − v).
    ImageTransform outRasterToCanvas = ImageTransform::affine(1, 0, 0, -1, region.x, region.maxY());
    ImageTransform canvasToSrcRaster = ImageTransform::affine(1, 0, 0, -1, -srcRegion.x, srcRegion.maxY());
    src.outToPixels = outRasterToCanvas.then(inv).then(canvasToSrcRaster);
    if (!src.outToPixels.isAffine()) return SourceResult::ready;
    auto [lx, ly] = shrinkLevels(src.outToPixels);
    if (lx == 0 && ly == 0) return SourceResult::ready;
    // A shrink of more than the bilinear limit samples a halved level, so
    // fine detail (text, stripes) averages instead of aliasing.
    if (placed) {
        src.kept = shrunkLevel(placed->raster, lx, ly, context);
        src.pixels = src.kept.get();
    } else {
        for (int x = 0, y = 0; x < lx || y < ly;) {
            bool alongX = x < lx, alongY = y < ly;
            src.made = halved(src.made, alongX, alongY, context);
            x += alongX;
            y += alongY;
        }
    }
    src.outToPixels = src.outToPixels.then(ImageTransform::scale(std::ldexp(1.0, -lx), std::ldexp(1.0, -ly)));
    return SourceResult::ready;
}

// Bilinear sample of `src` at raster position (x, y) (pixel centres at +0.5),
// repeating the edge pixels; the caller cuts the source's extent.
uint32_t sampleBilinear(const Raster& src, double x, double y) {
    double fx = std::clamp(x - 0.5, 0.0, src.width - 1.0), fy = std::clamp(y - 0.5, 0.0, src.height - 1.0);
    double x0f = std::floor(fx), y0f = std::floor(fy);
    int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    double tx = fx - x0f, ty = fy - y0f;
    uint32_t p00 = src.at(x0, y0), p10 = src.at(x1, y0), p01 = src.at(x0, y1), p11 = src.at(x1, y1);
    double w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double c = ((p00 >> shift) & 0xFF) * w00 + ((p10 >> shift) & 0xFF) * w10 + ((p01 >> shift) & 0xFF) * w01 +
                   ((p11 >> shift) & 0xFF) * w11;
        out |= static_cast<uint32_t>(std::min(255L, std::lround(c))) << shift;
    }
    return out;
}

// The source as a pixman image sampling bilinearly with its edges repeated;
// nothing when the map is projective or beyond pixman's fixed point. A move
// by whole pixels sets no transform: the source is read where it is, offset
// by `shiftX`, `shiftY`.
struct PixmanSource {
    pixman_image_t* image = nullptr;
    int shiftX = 0, shiftY = 0;

    explicit PixmanSource(const ChainSource& src) {
        const ImageTransform& p = src.outToPixels;
        if (!p.isAffine()) return;
        pixman_transform_t fixed;
        bool moveOnly = p.isIntegerTranslation();
        if (moveOnly) {
            shiftX = static_cast<int>(p.m[2]);
            shiftY = static_cast<int>(p.m[5]);
        } else {
            pixman_f_transform ft;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) ft.m[i][j] = p.m[i * 3 + j];
            if (!pixman_transform_from_pixman_f_transform(&fixed, &ft)) return;
        }
        const Raster& r = *src.pixels;
        image = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, r.width, r.height,
                                                  const_cast<uint32_t*>(r.pixels.data()), r.width * 4);
        if (!moveOnly) {
            pixman_image_set_transform(image, &fixed);
            pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
    }
    ~PixmanSource() {
        if (image) pixman_image_unref(image);
    }
    PixmanSource(const PixmanSource&) = delete;
    PixmanSource& operator=(const PixmanSource&) = delete;

    // Composites the source's pixels for output rectangle (x, y, w, h) onto
    // `dst` at (dx, dy).
    void composite(pixman_op_t op, pixman_image_t* mask, pixman_image_t* dst, int x, int y, int dx, int dy, int w,
                   int h) const {
        pixman_image_composite32(op, image, mask, dst, x + shiftX, y + shiftY, 0, 0, dx, dy, w, h);
    }
};

// Samples the source into every pixel of `out`.
void resample(const ChainSource& src, RasterView out, const ImageContext& context) {
    if (PixmanSource(src).image) {
        context.executor().forBands(out.height, [&](int first, int end) {
            PixmanSource s(src);
            pixman_image_t* d = wrap(out);
            // Source and destination share raster positions, so every band
            // samples the same points.
            s.composite(PIXMAN_OP_SRC, nullptr, d, 0, first, 0, first, out.width, end - first);
            pixman_image_unref(d);
        });
        return;
    }
    // Projective maps keep full precision here: pixman's 16.16 matrix would
    // round the small perspective terms.
    const ImageTransform& p = src.outToPixels;
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            uint32_t* row = out.row(v);
            for (int u = 0; u < out.width; ++u) {
                auto q = p.apply({u + 0.5, v + 0.5});
                row[u] = q ? sampleBilinear(*src.pixels, q->x, q->y) : 0;  // behind the eye: nothing
            }
        }
    });
}

// A whole frame (a composite covering everything drawn) that a chain
// shrinks, fewer output pixels than the source pixels they cover, is drawn
// layer by layer through the chain's map: each layer is resampled once, at
// the output's size, instead of the frame being flattened at its own size
// first and then shrunk (a scene scaled down in a transition). Smaller
// composites (a bezel over its screen) stay flattened first, so layers that
// meet inside them never let what lies under them show along the seam.
const CompositeNode* spreadComposite(const Chain& chain, const PixelRegion& region) {
    auto* composite = dynamic_cast<const CompositeNode*>(chain.base);
    if (!composite || !chain.inv.isAffine()) return nullptr;
    const auto& m = chain.inv.m;
    if (!(std::fabs(m[0] * m[4] - m[1] * m[3]) > 1)) return nullptr;
    // The region lies wholly inside the composite and inside every crop of
    // the chain (affine maps keep it convex: its corners tell), so the
    // crops cut nothing and their edges never need coverage.
    const ImageRect r = region.rect();
    constexpr double slack = 1e-6;
    auto inside = [&](const ImageTransform& toSpace, const ImageRect& rect) {
        for (ImagePoint corner : {ImagePoint{r.minX, r.minY}, ImagePoint{r.maxX, r.minY}, ImagePoint{r.minX, r.maxY},
                                  ImagePoint{r.maxX, r.maxY}}) {
            const std::optional<ImagePoint> p = toSpace.apply(corner);
            if (!p || p->x < rect.minX - slack || p->x > rect.maxX + slack || p->y < rect.minY - slack ||
                p->y > rect.maxY + slack)
                return false;
        }
        return true;
    };
    if (!inside(chain.inv, composite->extent())) return nullptr;
    for (const ChainCrop& crop : chain.crops)
        if (!inside(crop.outToCrop, crop.rect)) return nullptr;
    return composite;
}

// Renders a run of transforms and crops with one resampling of their base,
// all seen through `outer` (output canvas → the run's own space).
void renderChain(const ImageNode* top, const PixelRegion& region, RasterView out, const ImageContext& context,
                 const ImageTransform& outer = {}) {
    Chain chain;
    chain.inv = outer;
    if (!peelChain(top, chain)) {
        fillRaster(out, 0, context);
        return;
    }
    if (auto* constant = dynamic_cast<const ConstantNode*>(chain.base)) {
        constant->fill(out, context);
    } else if (auto* composite = spreadComposite(chain, region)) {
        composite->renderThrough(chain.inv, region, out, context);
    } else if (chain.inv.isIntegerTranslation()) {
        PixelRegion shifted{region.x + static_cast<int>(chain.inv.m[2]), region.y + static_cast<int>(chain.inv.m[5]),
                            region.width, region.height};
        chain.base->render(shifted, out, context);
    } else {
        ChainSource src;
        if (prepareSource(chain, region, context, src) == SourceResult::nothing) {
            fillRaster(out, 0, context);
            return;
        }
        resample(src, out, context);
    }
    applyCropMasks(chain.crops, region, out, context);
}

// The mask that multiplies a layer by `opacity` / 255; none for 255.
pixman_image_t* opacityMask(uint8_t opacity) {
    if (opacity == 255) return nullptr;
    pixman_color_t c{0, 0, 0, static_cast<uint16_t>(opacity * 257)};
    return pixman_image_create_solid_fill(&c);
}

// Draws a layer onto `dst` with `op`, its pixels times `opacity` / 255.
void compositeRaster(RasterView layer, RasterView dst, pixman_op_t op, uint8_t opacity, int x, int y) {
    pixman_image_t* s = wrap(layer);
    pixman_image_t* d = wrap(dst);
    pixman_image_t* mask = opacityMask(opacity);
    pixman_image_composite32(op, s, mask, d, 0, 0, 0, 0, x, y, layer.width, layer.height);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// Draws a run of transforms and crops straight onto `dst` (covering
// `region`) with `op`, its pixels times `opacity` / 255: the pixels wholly
// inside every crop in one pixman pass from the source, the partly covered
// edges sampled and cut as `renderChain` does, then composited. False when
// the chain needs the general path (a projective map, a constant, a whole
// pixel move of something other than a raster).
bool compositeChain(const ImageNode* top, pixman_op_t op, uint8_t opacity, const PixelRegion& region, RasterView dst,
                    const ImageContext& context, const ImageTransform& outer = {}) {
    Chain chain;
    chain.inv = outer;
    if (!peelChain(top, chain)) return true;  // a singular map draws nothing
    if (spreadComposite(chain, region)) return false;
    if (dynamic_cast<const ConstantNode*>(chain.base) || !chain.inv.isAffine()) return false;
    if (chain.inv.isIntegerTranslation() && !chain.base->placedPixels(context)) return false;
    ChainSource src;
    if (prepareSource(chain, region, context, src) == SourceResult::nothing) return true;
    auto spans = coverageSpans(chain.crops, region);
    if (!spans || !PixmanSource(src).image) return false;

    context.executor().forBands(region.height, [&](int first, int end) {
        PixmanSource s(src);
        pixman_image_t* d = wrap(dst);
        pixman_image_t* mask = opacityMask(opacity);
        // The band's whole pixels: the rows that have any, between the
        // columns all of them share.
        int r0 = end, r1 = end, f0 = 0, f1 = region.width, t0 = region.width, t1 = 0;
        for (int v = first; v < end; ++v) {
            const RowSpan& span = (*spans)[v];
            if (span.touched1 > span.touched0) {
                t0 = std::min(t0, span.touched0);
                t1 = std::max(t1, span.touched1);
            }
            if (!span.hasFull() || (r1 != end && r1 != v)) continue;
            if (r0 == end) r0 = v;
            r1 = v + 1;
            f0 = std::max(f0, span.full0);
            f1 = std::min(f1, span.full1);
        }
        if (r0 == end || f1 <= f0) {
            r0 = r1 = end;
            f0 = f1 = t0;
        }
        if (r1 > r0) s.composite(op, mask, d, f0, r0, f0, r0, f1 - f0, r1 - r0);
        // The rest of what the band touches, in up to four rectangles.
        auto edges = [&](int x0, int y0, int x1, int y1) {
            if (x1 <= x0 || y1 <= y0) return;
            ScratchBuffer<uint32_t> scratch(context, size_t(x1 - x0) * size_t(y1 - y0));
            RasterView strip{scratch.data(), x1 - x0, y1 - y0, x1 - x0};
            pixman_image_t* t = wrap(strip);
            s.composite(PIXMAN_OP_SRC, nullptr, t, x0, y0, 0, 0, strip.width, strip.height);
            pixman_image_unref(t);
            for (int v = y0; v < y1; ++v) {
                const RowSpan& span = (*spans)[v];
                uint32_t* row = strip.row(v - y0);
                int a = std::clamp(span.touched0, x0, x1), b = std::clamp(span.touched1, a, x1);
                std::fill(row, row + (a - x0), 0u);
                std::fill(row + (b - x0), row + strip.width, 0u);
                cutRow(chain.crops, region, v, row + (a - x0), a, b);
            }
            compositeRaster(strip, dst, op, opacity, x0, y0);
        };
        edges(t0, first, t1, r0);
        edges(t0, r1, t1, end);
        edges(t0, r0, f0, r1);
        edges(f1, r0, t1, r1);
        if (mask) pixman_image_unref(mask);
        pixman_image_unref(d);
    });
    return true;
}

void TransformNode::render(const PixelRegion& region, RasterView out, const ImageContext& context) const {
    PixelRegion inner = region.intersection(PixelRegion::covering(extent()));
    clearOutside(out, region, inner, context);
    if (inner.isEmpty()) return;
    renderChain(this, inner, subView(out, region, inner), context);
}

void CropNode::render(const PixelRegion& region, RasterView out, const ImageContext& context) const {
    PixelRegion inner = region.intersection(PixelRegion::covering(extent()));
    clearOutside(out, region, inner, context);
    if (inner.isEmpty()) return;
    renderChain(this, inner, subView(out, region, inner), context);
}

void ClampNode::render(const PixelRegion& region, RasterView out, const ImageContext& context) const {
    ImageRect e = source_.extent();
    if (e.isEmpty()) {
        fillRaster(out, 0, context);
        return;
    }
    if (e.isInfinite()) {
        source_.node().render(region, out, context);
        return;
    }
    // Repeat whole pixels only: a partly covered edge pixel would smear its
    // partial alpha outwards.
    PixelRegion edge = PixelRegion::covering(e.insetBy(0.001, 0.001));
    ImageRect inward{std::ceil(e.minX - 0.001), std::ceil(e.minY - 0.001), std::floor(e.maxX + 0.001),
                     std::floor(e.maxY + 0.001)};
    if (!inward.isEmpty()) edge = PixelRegion::covering(inward);
    auto clampTo = [](int v, int lo, int hi) { return std::clamp(v, lo, hi); };
    int sx0 = clampTo(region.x, edge.x, edge.maxX() - 1);
    int sx1 = clampTo(region.maxX() - 1, edge.x, edge.maxX() - 1) + 1;
    int sy0 = clampTo(region.y, edge.y, edge.maxY() - 1);
    int sy1 = clampTo(region.maxY() - 1, edge.y, edge.maxY() - 1) + 1;
    PixelRegion srcRegion{sx0, sy0, sx1 - sx0, sy1 - sy0};
    // The source lands in its own place in `out` (its rows and columns meet
    // the region's there); the edges then repeat outwards from it.
    const int top = region.maxY() - srcRegion.maxY(), bottom = top + srcRegion.height;
    const int left = srcRegion.x - region.x, right = left + srcRegion.width;
    const bool inside = top >= 0 && left >= 0 && bottom <= out.height && right <= out.width;
    Raster apart;
    RasterView src;
    if (inside) {
        src = subView(out, region, srcRegion);
    } else {
        apart = Raster::uninitialized(srcRegion.width, srcRegion.height, context.pool());
        src = apart.view();
    }
    source_.node().render(srcRegion, src, context);
    const int l = std::clamp(left, 0, out.width), r = std::clamp(right, l, out.width);
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            const int sv = std::clamp(v - top, 0, srcRegion.height - 1);
            const uint32_t* srow = src.row(sv);
            uint32_t* row = out.row(v);
            if (inside && v >= top && v < bottom) {
                std::fill(row, row + l, srow[0]);
                std::fill(row + r, row + out.width, srow[srcRegion.width - 1]);
                continue;
            }
            // Columns left of the source take its first pixel, those right
            // of it its last; the ones between are copied.
            std::fill(row, row + l, srow[0]);
            if (r > l) std::memcpy(row + l, srow + (l - left), size_t(r - l) * 4);
            std::fill(row + r, row + out.width, srow[srcRegion.width - 1]);
        }
    });
}

void CompositeNode::render(const PixelRegion& region, RasterView out, const ImageContext& context) const {
    renderThrough(ImageTransform(), region, out, context);
}

void CompositeNode::renderThrough(const ImageTransform& inv, const PixelRegion& region, RasterView out,
                                  const ImageContext& context) const {
    const bool direct = inv.isIdentity();
    if (direct)
        bg_.node().render(region, out, context);
    else
        renderChain(&bg_.node(), region, out, context, inv);
    ImageRect fgExtent = fg_.extent();
    if (!direct) {
        auto toOut = inv.inverted();
        fgExtent = toOut ? toOut->mapBoundingBox(fgExtent) : ImageRect::infinite();
    }
    PixelRegion inner = region.intersection(PixelRegion::covering(fgExtent));
    if (inner.isEmpty()) return;
    RasterView dst = subView(out, region, inner);
    pixman_op_t op = op_ == CompositeOp::over ? PIXMAN_OP_OVER : PIXMAN_OP_ADD;
    // A fade goes into pixman's mask: one pass instead of a scaled copy.
    const ImageNode* layer = &fg_.node();
    uint8_t opacity = 255;
    if (auto* fade = dynamic_cast<const FadeNode*>(layer)) {
        layer = &fade->source().node();
        opacity = fade->maskByte();
    }
    if (compositeChain(layer, op, opacity, inner, dst, context, inv)) return;
    Raster fg = Raster::uninitialized(inner.width, inner.height, context.pool());
    if (direct)
        layer->render(inner, fg.view(), context);
    else
        renderChain(layer, inner, fg.view(), context, inv);
    context.executor().forBands(dst.height, [&](int first, int end) {
        compositeRaster(fg.view().rows(first, end - first), dst, op, opacity, 0, first);
    });
}

class PointwiseNode final : public ImageNode {
public:
    PointwiseNode(Image input, PixelRowFunction row) : input_(std::move(input)), row_(std::move(row)) {}
    ImageRect extent() const override { return input_.extent(); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        PixelRegion inner = region.intersection(PixelRegion::covering(extent()));
        clearOutside(out, region, inner, context);
        if (inner.isEmpty()) return;
        RasterView dst = subView(out, region, inner);
        input_.node().render(inner, dst, context);
        context.executor().forBands(dst.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) row_(dst.row(v), dst.row(v), dst.width);
        });
    }

private:
    Image input_;
    PixelRowFunction row_;
};

class GeneratorNode final : public ImageNode {
public:
    GeneratorNode(ImageRect extent, GeneratorRowFunction row) : extent_(extent), row_(std::move(row)) {}
    ImageRect extent() const override { return extent_; }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        PixelRegion inner = region.intersection(PixelRegion::covering(extent_));
        clearOutside(out, region, inner, context);
        if (inner.isEmpty()) return;
        RasterView dst = subView(out, region, inner);
        context.executor().forBands(dst.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) row_(inner.maxY() - 1 - v, inner.x, dst.row(v), dst.width);
        });
    }

private:
    ImageRect extent_;
    GeneratorRowFunction row_;
};

class PaintedNode final : public ImageNode {
public:
    PaintedNode(PixelRegion area, AreaPainter paint) : area_(area), paint_(std::move(paint)) {}
    ImageRect extent() const override { return area_.rect(); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        PixelRegion inner = region.intersection(area_);
        clearOutside(out, region, inner, context);
        if (inner.isEmpty()) return;
        RasterView dst = subView(out, region, inner);
        // Rows count down from the area's top; regions count up.
        const int column = inner.x - area_.x, row = area_.maxY() - inner.maxY();
        context.executor().forBands(dst.height, [&](int first, int end) {
            paint_(dst.rows(first, end - first), column, row + first);
        });
    }

private:
    PixelRegion area_;
    AreaPainter paint_;
};

// A recipe drawn once per context over the pixels its extent touches; later
// renders read those pixels where the cache keeps them. The entry's owner is a token of this node, so
// it goes stale when the node dies.
class KeptNode final : public ImageNode {
public:
    KeptNode(Image image, PixelRegion area)
        : image_(std::move(image)), area_(area), token_(std::make_shared<const char>(0)) {}
    ImageRect extent() const override { return image_.extent(); }
    void render(const PixelRegion& region, RasterView out, const ImageContext& context) const override {
        RasterNode(pixels(context), area_.x, area_.y).render(region, out, context);
    }
    std::optional<PlacedPixels> placedPixels(const ImageContext& context) const override {
        return PlacedPixels{pixels(context), area_.x, area_.y};
    }

private:
    std::shared_ptr<const Raster> pixels(const ImageContext& context) const {
        std::string key = "kept " + std::to_string(reinterpret_cast<uintptr_t>(token_.get()));
        return context.cache().find(key, token_, [&] { return renderInput(image_, area_, context).raster; });
    }

    Image image_;
    PixelRegion area_;
    std::shared_ptr<const char> token_;
};

const std::shared_ptr<const ImageNode>& emptyNode() {
    static const std::shared_ptr<const ImageNode> node = std::make_shared<EmptyNode>();
    return node;
}

}  // namespace

// ---------------------------------------------------------------- Image

Image::Image() : node_(emptyNode()) {}
Image::Image(std::shared_ptr<const ImageNode> node) : node_(node ? std::move(node) : emptyNode()) {}

Image Image::constant(const RGBAColor& c) {
    double a = std::clamp(std::isnan(c.a) ? 0.0 : c.a, 0.0, 1.0);
    auto ch = [a](double v) { return unitByte(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * a); };
    return Image(std::make_shared<ConstantNode>(packPixel(unitByte(a), ch(c.r), ch(c.g), ch(c.b))));
}

Image Image::fromRaster(std::shared_ptr<const Raster> raster, int originX, int originY) {
    if (!raster || raster->width <= 0 || raster->height <= 0) return Image();
    return Image(std::make_shared<RasterNode>(std::move(raster), originX, originY));
}

Image Image::fromRaster(Raster raster, int originX, int originY) {
    return fromRaster(std::make_shared<const Raster>(std::move(raster)), originX, originY);
}

ImageRect Image::extent() const { return node_->extent(); }

Image Image::cropped(const ImageRect& rect) const {
    if (isEmpty()) return *this;
    ImageRect r = rect.isEmpty() ? ImageRect::empty() : rect;
    if (r.isEmpty()) return Image();
    if (auto* c = dynamic_cast<const CropNode*>(node_.get()))
        return Image(std::make_shared<CropNode>(c->source(), c->rect().intersection(r)));
    return Image(std::make_shared<CropNode>(*this, r));
}

Image Image::transformed(const ImageTransform& t) const {
    if (isEmpty() || t.isIdentity()) return *this;
    if (auto* n = dynamic_cast<const TransformNode*>(node_.get())) {
        ImageTransform merged = n->transform().then(t);
        if (merged.isIdentity()) return n->source();
        return Image(std::make_shared<TransformNode>(n->source(), merged));
    }
    if (dynamic_cast<const ConstantNode*>(node_.get())) return *this;
    return Image(std::make_shared<TransformNode>(*this, t));
}

Image Image::clampedToExtent() const {
    if (isEmpty() || extent().isInfinite()) return *this;
    return Image(std::make_shared<ClampNode>(*this));
}

Image Image::over(const Image& background) const {
    if (isEmpty()) return background;
    if (background.isEmpty()) return *this;
    return Image(std::make_shared<CompositeNode>(*this, background, CompositeOp::over));
}

Image Image::plus(const Image& background) const {
    if (isEmpty()) return background;
    if (background.isEmpty()) return *this;
    return Image(std::make_shared<CompositeNode>(*this, background, CompositeOp::add));
}

// ------------------------------------------------------- kernel helpers

Image makeKernelImage(KernelSpec spec) { return Image(std::make_shared<KernelNode>(std::move(spec))); }

Image makePointwiseImage(const Image& input, PixelRowFunction row) {
    if (input.isEmpty()) return input;
    return Image(std::make_shared<PointwiseNode>(input, std::move(row)));
}

Image makeFadedImage(const Image& image, double factor) {
    if (factor >= 1) return image;
    if (image.isEmpty()) return image;
    return Image(std::make_shared<FadeNode>(image, std::isnan(factor) ? 0.0 : std::max(factor, 0.0)));
}

Image makePaintedImage(const PixelRegion& area, AreaPainter paint) {
    if (area.isEmpty()) return Image();
    return Image(std::make_shared<PaintedNode>(area, std::move(paint)));
}

Image makeKeptImage(const Image& image) {
    const ImageRect e = image.extent();
    if (e.isEmpty() || e.isInfinite()) return image;
    const PixelRegion area = PixelRegion::covering(e);
    if (int64_t(area.width) * area.height > kMaxKeptPixels) return image;
    return Image(std::make_shared<KeptNode>(image, area));
}

Image makeGeneratorImage(const ImageRect& extent, GeneratorRowFunction row) {
    if (extent.isEmpty()) return Image();
    return Image(std::make_shared<GeneratorNode>(extent, std::move(row)));
}

void clearRaster(RasterView dst) {
    for (int v = 0; v < dst.height; ++v) std::fill(dst.row(v), dst.row(v) + dst.width, 0u);
}

KernelInput renderInput(const Image& image, const PixelRegion& region, const ImageContext& context) {
    KernelInput in{region, Raster::uninitialized(std::max(region.width, 0), std::max(region.height, 0), context.pool())};
    if (!region.isEmpty()) image.node().render(region, in.raster.view(), context);
    return in;
}

}  // namespace klipo

