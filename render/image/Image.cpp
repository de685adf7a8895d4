#include "render/image/Image.hpp"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {

// The largest intermediate a transform renders of its source, in pixels
// (256 MB of BGRA). Only a source of unbounded extent seen through an
// extreme transform gets near it; beyond it the source is cut around the
// needed area rather than allocated without bound.
constexpr int64_t kMaxIntermediatePixels = int64_t(1) << 26;

// Source pixels per output pixel beyond which a transform filters instead of
// sampling bilinearly.
constexpr double kShrinkFilterThreshold = 1.5;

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

    const Raster& raster() const { return *raster_; }
    PixelRegion region() const { return {x_, y_, raster_->width, raster_->height}; }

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

// ---------------------------------------------------------- crop chains

struct ChainCrop {
    ImageRect rect;
    ImageTransform outToCrop;  // output canvas → the crop's own space
};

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

// Multiplies `out` by each crop's coverage of every output pixel, so crop
// edges that fall inside a pixel come out partly covered.
void applyCropMasks(const std::vector<ChainCrop>& crops, const PixelRegion& region, RasterView out,
                    const ImageContext& context) {
    for (const auto& crop : crops) {
        // A crop unbounded on every side keeps everything.
        if (std::isinf(crop.rect.minX) && std::isinf(crop.rect.maxX) && std::isinf(crop.rect.minY) &&
            std::isinf(crop.rect.maxY))
            continue;
        const ImageRect& r = crop.rect;
        const auto& m = crop.outToCrop.m;
        if (crop.outToCrop.isAffine() && m[1] == 0 && m[3] == 0) {
            // Axis-aligned: coverage is a column factor times a row factor.
            std::vector<double> kx(out.width), ky(out.height);
            for (int u = 0; u < out.width; ++u)
                kx[u] = overlap(m[0] * (region.x + u + 0.5) + m[2], std::fabs(m[0]) * 0.5, r.minX, r.maxX);
            for (int v = 0; v < out.height; ++v)
                ky[v] = overlap(m[4] * (region.maxY() - v - 0.5) + m[5], std::fabs(m[4]) * 0.5, r.minY, r.maxY);
            context.executor().forBands(out.height, [&](int first, int end) {
                for (int v = first; v < end; ++v) {
                    uint32_t* row = out.row(v);
                    if (ky[v] <= 0) {
                        std::fill(row, row + out.width, 0u);
                        continue;
                    }
                    for (int u = 0; u < out.width; ++u) row[u] = scalePixel(row[u], ky[v] * kx[u]);
                }
            });
        } else if (crop.outToCrop.isAffine()) {
            // One pixel's footprint is the same everywhere: step along rows.
            double hx = (std::fabs(m[0]) + std::fabs(m[1])) * 0.5, hy = (std::fabs(m[3]) + std::fabs(m[4])) * 0.5;
            hx = std::max(hx, 1e-9);
            hy = std::max(hy, 1e-9);
            context.executor().forBands(out.height, [&](int first, int end) {
                for (int v = first; v < end; ++v) {
                    uint32_t* row = out.row(v);
                    double cx = region.x + 0.5, cy = region.maxY() - v - 0.5;
                    double px = m[0] * cx + m[1] * cy + m[2], py = m[3] * cx + m[4] * cy + m[5];
                    for (int u = 0; u < out.width; ++u, px += m[0], py += m[3]) {
                        double k = overlap(px, hx, r.minX, r.maxX);
                        if (k > 0) k *= overlap(py, hy, r.minY, r.maxY);
                        row[u] = scalePixel(row[u], k);
                    }
                }
            });
        } else {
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
                        double k = overlap(p->x, hx, r.minX, r.maxX) * overlap(p->y, hy, r.minY, r.maxY);
                        row[u] = scalePixel(row[u], k);
                    }
                }
            });
        }
    }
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

// Resamples `src` (covering `srcRegion`) into `out` (covering `region`),
// with `outToSrc` mapping output canvas points to source canvas points.
void resample(const Raster& src, const PixelRegion& srcRegion, const ImageTransform& outToSrc, const PixelRegion& region,
              RasterView out, const ImageContext& context) {
    // Raster coordinates: (u, v) ↔ canvas (R.x + u, R.maxY − v).
    ImageTransform outRasterToCanvas = ImageTransform::affine(1, 0, 0, -1, region.x, region.maxY());
    ImageTransform canvasToSrcRaster = ImageTransform::affine(1, 0, 0, -1, -srcRegion.x, srcRegion.maxY());
    ImageTransform p = outRasterToCanvas.then(outToSrc).then(canvasToSrcRaster);

    if (p.isAffine()) {
        pixman_f_transform ft;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) ft.m[i][j] = p.m[i * 3 + j];
        pixman_transform_t fixed;
        if (pixman_transform_from_pixman_f_transform(&fixed, &ft)) {
            auto* srcData = const_cast<uint32_t*>(src.pixels.data());
            // Source pixels per output pixel along each output axis. Shrinking
            // by more than a third averages a box of source pixels, as
            // bilinear sampling alone would alias fine detail (text, stripes).
            double dx = std::hypot(p.m[0], p.m[3]), dy = std::hypot(p.m[1], p.m[4]);
            std::vector<pixman_fixed_t> filterParams;
            if (dx > kShrinkFilterThreshold || dy > kShrinkFilterThreshold) {
                // Capped so an extreme shrink stays affordable.
                auto scale = [](double d) { return pixman_double_to_fixed(std::clamp(d, 1.0, 16.0)); };
                int count = 0;
                pixman_fixed_t* params = pixman_filter_create_separable_convolution(
                    &count, scale(dx), scale(dy), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
                    PIXMAN_KERNEL_BOX, 2, 2);
                if (params) {
                    filterParams.assign(params, params + count);
                    std::free(params);
                }
            }
            context.executor().forBands(out.height, [&](int first, int end) {
                pixman_image_t* s =
                    pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, src.width, src.height, srcData, src.width * 4);
                pixman_image_t* d = wrap(out.rows(first, end - first));
                pixman_image_set_transform(s, &fixed);
                if (filterParams.empty())
                    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
                else
                    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filterParams.data(),
                                            static_cast<int>(filterParams.size()));
                pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
                // Band rows start at `first`: shift the destination instead
                // of the transform so every band samples the same points.
                pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, first, 0, 0, 0, 0, out.width, end - first);
                pixman_image_unref(s);
                pixman_image_unref(d);
            });
            return;
        }
    }
    // Projective maps keep full precision here: pixman's 16.16 matrix would
    // round the small perspective terms.
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            uint32_t* row = out.row(v);
            for (int u = 0; u < out.width; ++u) {
                auto q = p.apply({u + 0.5, v + 0.5});
                row[u] = q ? sampleBilinear(src, q->x, q->y) : 0;  // behind the eye: nothing
            }
        }
    });
}

// Renders a run of transforms and crops with one resampling of their base.
void renderChain(const ImageNode* top, const PixelRegion& region, RasterView out, const ImageContext& context) {
    ImageTransform inv;  // output canvas → current node's space
    std::vector<ChainCrop> crops;
    const ImageNode* node = top;
    for (;;) {
        if (auto* c = dynamic_cast<const CropNode*>(node)) {
            crops.push_back({c->rect(), inv});
            node = &c->source().node();
        } else if (auto* t = dynamic_cast<const TransformNode*>(node)) {
            auto ti = t->transform().inverted();
            if (!ti) {  // a singular map collapses the image to nothing
                fillRaster(out, 0, context);
                return;
            }
            inv = inv.then(*ti);
            node = &t->source().node();
        } else {
            break;
        }
    }

    if (auto* constant = dynamic_cast<const ConstantNode*>(node)) {
        constant->fill(out, context);
    } else if (inv.isIntegerTranslation()) {
        PixelRegion shifted{region.x + static_cast<int>(inv.m[2]), region.y + static_cast<int>(inv.m[5]), region.width,
                            region.height};
        node->render(shifted, out, context);
    } else {
        ImageRect need = inv.mapBoundingBox(region.rect()).intersection(node->extent());
        if (auto toOut = inv.inverted()) {
            for (const auto& crop : crops) {
                if (auto cropToOut = crop.outToCrop.inverted())
                    need = need.intersection(cropToOut->then(inv).mapBoundingBox(crop.rect).insetBy(-1, -1));
            }
        }
        PixelRegion needRegion = PixelRegion::covering(need.insetBy(-1, -1));
        // Sampling repeats the source's edge pixels and the extent is cut by
        // coverage below: edges stay crisp instead of fading into the
        // transparent pixels around them.
        ImageRect baseExtent = node->extent();
        if (!baseExtent.isInfinite()) {
            needRegion = needRegion.intersection(PixelRegion::covering(baseExtent));
            crops.push_back({baseExtent, inv});
        }
        if (needRegion.isEmpty()) {
            fillRaster(out, 0, context);
            return;
        }
        if (int64_t(needRegion.width) * needRegion.height > kMaxIntermediatePixels) {
            int side = static_cast<int>(std::sqrt(double(kMaxIntermediatePixels)));
            auto centre = inv.apply({region.rect().midX(), region.rect().midY()});
            double cx = centre ? centre->x : need.midX(), cy = centre ? centre->y : need.midY();
            PixelRegion box{static_cast<int>(std::clamp(cx, -1e7, 1e7)) - side / 2,
                            static_cast<int>(std::clamp(cy, -1e7, 1e7)) - side / 2, side, side};
            needRegion = needRegion.intersection(box);
            if (needRegion.isEmpty()) {
                fillRaster(out, 0, context);
                return;
            }
        }
        if (auto* raster = dynamic_cast<const RasterNode*>(node)) {
            // Sample the pixels where they are; no copy of the source.
            resample(raster->raster(), raster->region(), inv, region, out, context);
        } else {
            Raster src = Raster::uninitialized(needRegion.width, needRegion.height, context.pool());
            node->render(needRegion, src.view(), context);
            resample(src, needRegion, inv, region, out, context);
        }
    }
    applyCropMasks(crops, region, out, context);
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
    Raster src = Raster::uninitialized(srcRegion.width, srcRegion.height, context.pool());
    source_.node().render(srcRegion, src.view(), context);
    context.executor().forBands(out.height, [&](int first, int end) {
        for (int v = first; v < end; ++v) {
            int y = region.maxY() - 1 - v;
            int sy = std::clamp(y, srcRegion.y, srcRegion.maxY() - 1);
            const uint32_t* srow = src.pixels.data() + static_cast<size_t>(srcRegion.maxY() - 1 - sy) * src.width;
            uint32_t* row = out.row(v);
            for (int u = 0; u < out.width; ++u) {
                int sx = std::clamp(region.x + u, srcRegion.x, srcRegion.maxX() - 1);
                row[u] = srow[sx - srcRegion.x];
            }
        }
    });
}

void CompositeNode::render(const PixelRegion& region, RasterView out, const ImageContext& context) const {
    bg_.node().render(region, out, context);
    PixelRegion inner = region.intersection(PixelRegion::covering(fg_.extent()));
    if (inner.isEmpty()) return;
    Raster fg = Raster::uninitialized(inner.width, inner.height, context.pool());
    fg_.node().render(inner, fg.view(), context);
    RasterView dst = subView(out, region, inner);
    pixman_op_t op = op_ == CompositeOp::over ? PIXMAN_OP_OVER : PIXMAN_OP_ADD;
    context.executor().forBands(dst.height, [&](int first, int end) {
        pixman_image_t* s = wrap(fg.view().rows(first, end - first));
        pixman_image_t* d = wrap(dst.rows(first, end - first));
        pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.width, end - first);
        pixman_image_unref(s);
        pixman_image_unref(d);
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
