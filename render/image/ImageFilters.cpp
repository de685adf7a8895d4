#include "render/image/ImageFilters.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {

// Rec. 709 luma weights, as the colour filters use them.
constexpr float kLumaR = 0.2125f, kLumaG = 0.7154f, kLumaB = 0.0721f;

struct Rgba {
    float r, g, b, a;
};

// Straight colour of a premultiplied pixel, 0…1.
Rgba unpremultiply(uint32_t p) {
    float a = alphaOf(p) / 255.0f;
    if (a <= 0) return {0, 0, 0, 0};
    float k = 1.0f / (255.0f * a);
    return {std::min(redOf(p) * k, 1.0f), std::min(greenOf(p) * k, 1.0f), std::min(blueOf(p) * k, 1.0f), a};
}

uint32_t toByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

uint32_t premultiply(Rgba c) {
    float a = std::clamp(std::isnan(c.a) ? 0.0f : c.a, 0.0f, 1.0f);
    auto ch = [a](float v) { return toByte(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * a); };
    return packPixel(toByte(a), ch(c.r), ch(c.g), ch(c.b));
}

float smoothstep01(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// ------------------------------------------------------------- blur

struct BlurPlan {
    bool direct = true;
    std::vector<uint32_t> weights;  // direct: 2R+1 weights summing to 1 << 16
    std::vector<uint16_t> narrow;   // the same weights when each fits 16 bits
    std::vector<int> boxRadii;      // box: three radii
    int reach = 0;
};

// Below this σ three boxes are a poor Gaussian; the direct kernel is short.
constexpr double kDirectBlurLimit = 3.0;
// Blur radii come from documents (shadow radius, text shadow) unchecked. At
// σ = 500 even a 4K frame is one flat average, and the apron a frame needs
// stays near 40 MB; larger radii are treated as 500.
constexpr double kMaxBlurRadius = 500.0;
// Pixellate cells beyond this are larger than any useful picture; it bounds
// the margin a cell reads around the rendered region.
constexpr double kMaxPixellateScale = 512.0;

BlurPlan planBlur(double sigma) {
    BlurPlan plan;
    sigma = std::min(sigma, kMaxBlurRadius);
    if (sigma < kDirectBlurLimit) {
        int R = static_cast<int>(std::ceil(3 * sigma));
        std::vector<double> w(2 * R + 1);
        double sum = 0;
        for (int k = -R; k <= R; ++k) sum += w[k + R] = std::exp(-(double(k) * k) / (2 * sigma * sigma));
        plan.weights.resize(w.size());
        uint32_t total = 0;
        for (size_t i = 0; i < w.size(); ++i) total += plan.weights[i] = static_cast<uint32_t>(std::lround(w[i] / sum * 65536.0));
        plan.weights[R] += 65536u - total;  // exact sum keeps flat areas flat
        if (plan.weights[R] <= 0xFFFFu) plan.narrow.assign(plan.weights.begin(), plan.weights.end());
        plan.reach = R;
        return plan;
    }
    // Three box passes (Kovesi's widths): their sum of radii is ≈ 3σ.
    constexpr int n = 3;
    double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    int m = static_cast<int>(std::lround((12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4)));
    plan.direct = false;
    for (int i = 0; i < n; ++i) {
        int r = ((i < m ? wl : wu) - 1) / 2;
        plan.boxRadii.push_back(r);
        plan.reach += r;
    }
    return plan;
}

// Blur intermediates keep 8 fractional bits per channel (value × 256), so a
// faint wide glow does not round away between passes. A line holds n
// elements of L interleaved lanes: one pixel's four channels for rows, a
// chunk of columns for the vertical pass.

// out[x] = mean of in[x−r … x+r], zero outside the line. Integer sums keep
// the result repeatable; the division is a multiply by a rounded-up
// reciprocal, exact enough that flat input stays flat. L is a constant so
// the lane loops unroll.
template <int L>
void boxLine(const uint16_t* in, uint16_t* out, int n, int r) {
    const uint32_t w = 2 * r + 1;
    const uint64_t inv = ((uint64_t(1) << 40) + w - 1) / w;
    const uint32_t half = w / 2;
    uint32_t acc[L] = {};
    for (int x = 0; x <= r && x < n; ++x)
        for (int l = 0; l < L; ++l) acc[l] += in[x * L + l];
    auto emit = [&](int x) {
        uint16_t* o = out + static_cast<size_t>(x) * L;
        for (int l = 0; l < L; ++l) o[l] = static_cast<uint16_t>((uint64_t(acc[l] + half) * inv) >> 40);
    };
    auto add = [&](int x) {
        const uint16_t* a = in + static_cast<size_t>(x) * L;
        for (int l = 0; l < L; ++l) acc[l] += a[l];
    };
    auto drop = [&](int x) {
        const uint16_t* d = in + static_cast<size_t>(x) * L;
        for (int l = 0; l < L; ++l) acc[l] -= d[l];
    };
    // The same steps as one loop with both bounds checked, split where the
    // checks stop changing.
    const int lead = std::min(r, n);                       // x < r: nothing leaves yet
    const int steady = std::max(lead, n - r - 1);          // x ≥ r and x + r + 1 < n
    int x = 0;
    for (; x < lead; ++x) {
        emit(x);
        if (x + r + 1 < n) add(x + r + 1);
    }
    for (; x < steady; ++x) {
        emit(x);
        add(x + r + 1);
        drop(x - r);
    }
    for (; x < n; ++x) {
        emit(x);
        if (x + r + 1 < n) add(x + r + 1);
        if (x - r >= 0) drop(x - r);
    }
}

// out[j] = Σ_k w[k] · first[j + k·step] for j in [0, n), rounded from 16
// fractional bits. 16-bit values times 16-bit weights summing to 2^16 fit
// 32 bits, rounding included. Blocks of a constant width vectorise; the
// AVX2 clone, built for x86 alone, does twice the lanes where the processor
// has it. ThreadSanitizer's runtime is not up yet when the loader runs a
// clone's resolver, so sanitized builds take the plain version.
#if defined(__SANITIZE_THREAD__) || !(defined(__x86_64__) || defined(__i386__))
#define KLIPO_TAPS_CLONES
#else
#define KLIPO_TAPS_CLONES __attribute__((target_clones("avx2", "default")))
#endif
KLIPO_TAPS_CLONES
void weightedTaps(const uint16_t* first, ptrdiff_t step, const uint16_t* w, int taps, uint16_t* out, size_t n) {
    constexpr int B = 64;
    auto block = [&](size_t j, auto count) {
        uint32_t acc[B] = {};
        for (int k = 0; k < taps; ++k) {
            const uint16_t* a = first + j + k * step;
            const uint32_t wk = w[k];
            for (int i = 0; i < count; ++i) acc[i] += a[i] * wk;
        }
        for (int i = 0; i < count; ++i) out[j + i] = static_cast<uint16_t>((acc[i] + 32768u) >> 16);
    };
    size_t j = 0;
    for (; j + B <= n; j += B) block(j, std::integral_constant<int, B>());
    if (j < n) block(j, static_cast<int>(n - j));
}

template <int L>
void directLine(const uint16_t* in, uint16_t* out, int n, const BlurPlan& plan) {
    const std::vector<uint32_t>& w = plan.weights;
    const int R = static_cast<int>(w.size() / 2);
    auto element = [&](int x) {
        uint64_t acc[L] = {};
        int k0 = std::max(-R, -x), k1 = std::min(R, n - 1 - x);
        for (int k = k0; k <= k1; ++k) {
            const uint16_t* a = in + static_cast<size_t>(x + k) * L;
            uint64_t wk = w[k + R];
            for (int l = 0; l < L; ++l) acc[l] += a[l] * wk;
        }
        uint16_t* o = out + static_cast<size_t>(x) * L;
        for (int l = 0; l < L; ++l) o[l] = static_cast<uint16_t>((acc[l] + 32768) >> 16);
    };
    const int lead = std::min(R, n), steady = std::max(lead, n - R);  // [lead, steady): every tap inside
    int x = 0;
    for (; x < lead; ++x) element(x);
    if (!plan.narrow.empty() && steady > x) {
        // Inside the line element x + k's lanes lie k·L values along, so the
        // taps run over the flat line: the same sums as the 64-bit ones.
        const size_t j = static_cast<size_t>(x) * L;
        weightedTaps(in + j - static_cast<size_t>(R) * L, L, plan.narrow.data(), 2 * R + 1, out + j,
                     static_cast<size_t>(steady - x) * L);
        x = steady;
    }
    for (; x < n; ++x) element(x);
}

// Blurs one line of n elements of L lanes in place through `scratch` (same
// size).
template <int L>
void blurLine(uint16_t* line, uint16_t* scratch, int n, const BlurPlan& plan) {
    if (plan.direct) {
        directLine<L>(line, scratch, n, plan);
    } else {
        boxLine<L>(line, scratch, n, plan.boxRadii[0]);
        boxLine<L>(scratch, line, n, plan.boxRadii[1]);
        boxLine<L>(line, scratch, n, plan.boxRadii[2]);
    }
    std::copy_n(scratch, static_cast<size_t>(n) * L, line);
}

// Columns per vertical chunk: 16 pixels = 64 lanes, a cache-friendly strip.
constexpr int kColumnChunk = 16;

// --------------------------------------------------------- sampling

uint32_t bilinear(const Raster& src, double x, double y) {
    double fx = x - 0.5, fy = y - 0.5;
    double x0f = std::floor(fx), y0f = std::floor(fy);
    if (x0f < -1 || y0f < -1 || x0f >= src.width || y0f >= src.height) return 0;
    int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    double tx = fx - x0f, ty = fy - y0f;
    auto px = [&](int u, int v) -> uint32_t {
        if (u < 0 || v < 0 || u >= src.width || v >= src.height) return 0;
        return src.at(u, v);
    };
    uint32_t p00 = px(x0, y0), p10 = px(x0 + 1, y0), p01 = px(x0, y0 + 1), p11 = px(x0 + 1, y0 + 1);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double c = ((p00 >> shift) & 0xFF) * (1 - tx) * (1 - ty) + ((p10 >> shift) & 0xFF) * tx * (1 - ty) +
                   ((p01 >> shift) & 0xFF) * (1 - tx) * ty + ((p11 >> shift) & 0xFF) * tx * ty;
        out |= static_cast<uint32_t>(std::min(255L, std::lround(c))) << shift;
    }
    return out;
}

// Canvas point → position in a kernel input's raster.
double rasterX(const KernelInput& in, double x) { return x - in.region.x; }
double rasterY(const KernelInput& in, double y) { return in.region.maxY() - y; }

uint32_t lerpStraight(const RGBAColor& c0, const RGBAColor& c1, float t) {
    return premultiply({static_cast<float>(c0.r + (c1.r - c0.r) * t), static_cast<float>(c0.g + (c1.g - c0.g) * t),
                        static_cast<float>(c0.b + (c1.b - c0.b) * t), static_cast<float>(c0.a + (c1.a - c0.a) * t)});
}

Image gradient(ImagePoint p0, ImagePoint p1, const RGBAColor& c0, const RGBAColor& c1, bool smooth) {
    double dx = p1.x - p0.x, dy = p1.y - p0.y;
    double len2 = dx * dx + dy * dy;
    return makeGeneratorImage(ImageRect::infinite(), [=](int y, int x0, uint32_t* out, int n) {
        double cy = y + 0.5;
        for (int i = 0; i < n; ++i) {
            double cx = x0 + i + 0.5;
            float t = len2 > 0 ? static_cast<float>(((cx - p0.x) * dx + (cy - p0.y) * dy) / len2) : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            if (smooth) t = smoothstep01(t);
            out[i] = lerpStraight(c0, c1, t);
        }
    });
}

}  // namespace

namespace {

// From this σ on, the blur runs at half resolution: a box-filtered half-size
// copy is blurred by σ/2 and scaled back up. A blur this wide has no detail
// the half-size copy loses, and the cost stops growing with the apron. The
// rule applies once more to the half-size blur (quarter size from σ ≈ 16);
// further halvings would leave too few pixels for the bilinear scale-up to
// stay smooth.
constexpr double kHalfResolutionBlur = 8.0;
constexpr int kMaxBlurHalvings = 2;

// Where a blur halves: from σ `first` at full size, from σ `then` at half
// size. A frame is blurred as if its edges repeated outwards.
struct HalvingRule {
    double first, then;
    bool frame;
};
constexpr HalvingRule kUsualHalving{kHalfResolutionBlur, kHalfResolutionBlur, false};
// A moving frame's coarse blur halves from σ 2 (half size within 5 levels of
// the full blur on a hard edge) and again from σ 3 at half size, the box
// cascade's own lower limit (quarter size from σ ≈ 6, within 8 levels).
constexpr HalvingRule kCoarseFrameHalving{2.0, 3.0, true};

Image fullResolutionBlur(const Image& image, double radius);

// The 2 × 2 box of the shrink adds a variance of 1/4 half-size pixel²; the
// blur makes up the rest of σ²/4.
double halfResolutionSigma(double radius) { return std::sqrt(std::max(radius * radius / 4 - 0.25, 1.0)); }

int reducedReach(double radius, int halvings) {
    if (halvings == 0 || radius < kHalfResolutionBlur) return planBlur(radius).reach;
    return 2 * reducedReach(halfResolutionSigma(radius), halvings - 1);
}

// A frame is shrunk, then clamped at each level, so no apron is drawn above
// the size blurred. It halves about its corner, which keeps a frame on whole
// pixels on whole pixels at every level.
Image reducedBlur(const Image& image, double radius, double halveFrom, int halvings, const HalvingRule& rule) {
    if (halvings == 0 || radius < halveFrom)
        return fullResolutionBlur(rule.frame ? image.clampedToExtent() : image, radius);
    ImageTransform halve = ImageTransform::scale(0.5, 0.5), back = ImageTransform::scale(2, 2);
    if (ImageRect e = image.extent(); rule.frame && !e.isInfinite()) {
        double ox = std::floor(e.minX), oy = std::floor(e.minY);
        halve = ImageTransform::translation(-ox, -oy).then(halve);
        back = back.then(ImageTransform::translation(ox, oy));
    }
    return reducedBlur(image.transformed(halve), halfResolutionSigma(radius), rule.then, halvings - 1, rule)
        .transformed(back);
}

}  // namespace

int ImageFilters::gaussianReach(double radius) {
    if (!(radius > 0)) return 0;
    return reducedReach(std::min(radius, kMaxBlurRadius), kMaxBlurHalvings);
}

Image ImageFilters::gaussianBlur(const Image& image, double radius) {
    if (!(radius > 0) || image.isEmpty()) return image;
    radius = std::min(radius, kMaxBlurRadius);
    if (radius < kHalfResolutionBlur) return fullResolutionBlur(image, radius);
    int reach = gaussianReach(radius);
    return reducedBlur(image, radius, kUsualHalving.first, kMaxBlurHalvings, kUsualHalving)
        .cropped(image.extent().insetBy(-reach, -reach));
}

Image ImageFilters::coarseFrameBlur(const Image& frame, double radius) {
    if (!(radius > 0) || frame.isEmpty()) return frame;
    radius = std::min(radius, kMaxBlurRadius);
    return reducedBlur(frame, radius, kCoarseFrameHalving.first, kMaxBlurHalvings, kCoarseFrameHalving)
        .cropped(frame.extent());
}

namespace {

Image fullResolutionBlur(const Image& image, double radius) {
    BlurPlan plan = planBlur(radius);
    if (plan.reach == 0) return image;
    int reach = plan.reach;
    KernelSpec spec;
    spec.inputs = {image};
    spec.extent = image.extent().insetBy(-reach, -reach);
    spec.regionOfInterest = [reach](const PixelRegion& out, size_t) { return out.grownBy(reach); };
    spec.apply = [plan, reach](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                               const ImageContext& context) {
        const Raster& src = ins[0].raster;
        const int w = src.width, h = src.height;
        ScratchBuffer<uint16_t> lanes(context, 4 * static_cast<size_t>(w) * h);
        // Rows: widen to 8.8 fixed point and blur horizontally.
        context.executor().forBands(h, [&](int first, int end) {
            std::vector<uint16_t> scratch(4 * static_cast<size_t>(w));
            for (int y = first; y < end; ++y) {
                uint16_t* line = lanes.data() + 4 * static_cast<size_t>(y) * w;
                const uint32_t* px = src.pixels.data() + static_cast<size_t>(y) * w;
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c) line[4 * x + c] = static_cast<uint16_t>(((px[x] >> (8 * c)) & 0xFF) << 8);
                blurLine<4>(line, scratch.data(), w, plan);
            }
        });
        // Columns, a strip at a time; only the output's own pixels are kept.
        const int chunks = (out.width + kColumnChunk - 1) / kColumnChunk;
        context.executor().forBands(chunks, [&](int first, int end) {
            constexpr int L = 4 * kColumnChunk;
            ScratchBuffer<uint16_t> strip(context, static_cast<size_t>(h) * L), scratch(context, static_cast<size_t>(h) * L);
            for (int chunk = first; chunk < end; ++chunk) {
                const int x0 = reach + chunk * kColumnChunk;
                const int cols = std::min(kColumnChunk, reach + out.width - x0);
                for (int y = 0; y < h; ++y) {
                    const uint16_t* from = lanes.data() + 4 * (static_cast<size_t>(y) * w + x0);
                    uint16_t* to = strip.data() + static_cast<size_t>(y) * L;
                    std::copy_n(from, 4 * cols, to);
                    std::fill(to + 4 * cols, to + L, uint16_t(0));
                }
                blurLine<L>(strip.data(), scratch.data(), h, plan);
                for (int v = 0; v < out.height; ++v) {
                    const uint16_t* row = strip.data() + static_cast<size_t>(v + reach) * L;
                    uint32_t* o = dst.row(v) + (x0 - reach);
                    for (int u = 0; u < cols; ++u) {
                        uint32_t ch[4];
                        for (int c = 0; c < 4; ++c) ch[c] = std::min<uint32_t>((row[4 * u + c] + 128u) >> 8, 255u);
                        // Premultiplied colour never exceeds alpha.
                        o[u] = packPixel(ch[3], std::min(ch[2], ch[3]), std::min(ch[1], ch[3]), std::min(ch[0], ch[3]));
                    }
                }
            }
        });
    };
    return makeKernelImage(std::move(spec));
}

}  // namespace

Image ImageFilters::motionBlur(const Image& image, double radius, double angle) {
    if (!(radius > 0) || image.isEmpty() || !std::isfinite(angle)) return image;
    radius = std::min(radius, kMaxBlurRadius);
    int reach = static_cast<int>(std::ceil(radius)) + 1;
    // Sample spacing stays near one pixel up to 64 steps each way; longer
    // blurs space their samples further apart instead of growing the cost.
    int steps = std::min(static_cast<int>(std::ceil(radius)), 64);
    double ux = std::cos(angle), uy = std::sin(angle);
    KernelSpec spec;
    spec.inputs = {image};
    spec.extent = image.extent().insetBy(-reach, -reach);
    spec.regionOfInterest = [reach](const PixelRegion& out, size_t) { return out.grownBy(reach); };
    spec.apply = [=](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                     const ImageContext& context) {
        const KernelInput& in = ins[0];
        int count = 2 * steps + 1;
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                double cy = out.maxY() - v - 0.5;
                for (int u = 0; u < out.width; ++u) {
                    double cx = out.x + u + 0.5;
                    uint32_t s[4] = {0, 0, 0, 0};
                    for (int k = -steps; k <= steps; ++k) {
                        double t = radius * k / steps;
                        uint32_t p = bilinear(in.raster, rasterX(in, cx + ux * t), rasterY(in, cy + uy * t));
                        for (int c = 0; c < 4; ++c) s[c] += (p >> (8 * c)) & 0xFF;
                    }
                    uint32_t p = 0;
                    for (int c = 0; c < 4; ++c) p |= ((s[c] + count / 2) / count) << (8 * c);
                    dst.row(v)[u] = p;
                }
            }
        });
    };
    return makeKernelImage(std::move(spec));
}

Image ImageFilters::colorMatrix(const Image& image, const ColorMatrix& m) {
    std::array<float, 20> k;
    const std::array<double, 4>* rows[5] = {&m.r, &m.g, &m.b, &m.a, &m.bias};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) k[i * 4 + j] = static_cast<float>((*rows[i])[j]);
    return makePointwiseImage(image, [k](const uint32_t* in, uint32_t* out, int n) {
        for (int i = 0; i < n; ++i) {
            Rgba c = unpremultiply(in[i]);
            auto dot = [&](int row) {
                return k[row * 4] * c.r + k[row * 4 + 1] * c.g + k[row * 4 + 2] * c.b + k[row * 4 + 3] * c.a;
            };
            out[i] = premultiply({dot(0) + k[16], dot(1) + k[17], dot(2) + k[18], dot(3) + k[19]});
        }
    });
}

Image ImageFilters::colorControls(const Image& image, double brightness, double contrast, double saturation) {
    float br = static_cast<float>(brightness), co = static_cast<float>(contrast), sa = static_cast<float>(saturation);
    return makePointwiseImage(image, [=](const uint32_t* in, uint32_t* out, int n) {
        for (int i = 0; i < n; ++i) {
            if (alphaOf(in[i]) == 0) {
                out[i] = 0;
                continue;
            }
            Rgba c = unpremultiply(in[i]);
            float luma = kLumaR * c.r + kLumaG * c.g + kLumaB * c.b;
            auto ch = [&](float v) {
                v = luma + (v - luma) * sa;
                v += br;
                return (v - 0.5f) * co + 0.5f;
            };
            out[i] = premultiply({ch(c.r), ch(c.g), ch(c.b), c.a});
        }
    });
}

Image ImageFilters::colorMonochrome(const Image& image, const RGBAColor& color, double intensity) {
    float cr = static_cast<float>(color.r), cg = static_cast<float>(color.g), cb = static_cast<float>(color.b);
    float t = static_cast<float>(intensity);
    return makePointwiseImage(image, [=](const uint32_t* in, uint32_t* out, int n) {
        for (int i = 0; i < n; ++i) {
            Rgba c = unpremultiply(in[i]);
            float luma = kLumaR * c.r + kLumaG * c.g + kLumaB * c.b;
            out[i] = premultiply({c.r + (luma * cr - c.r) * t, c.g + (luma * cg - c.g) * t,
                                  c.b + (luma * cb - c.b) * t, c.a});
        }
    });
}

Image ImageFilters::falseColor(const Image& image, const RGBAColor& c0, const RGBAColor& c1) {
    return makePointwiseImage(image, [=](const uint32_t* in, uint32_t* out, int n) {
        for (int i = 0; i < n; ++i) {
            Rgba c = unpremultiply(in[i]);
            double t = kLumaR * c.r + kLumaG * c.g + kLumaB * c.b;
            auto mix = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
            out[i] = premultiply({mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b), mix(c0.a, c1.a) * c.a});
        }
    });
}

Image ImageFilters::vignette(const Image& image, double intensity, double radius) {
    ImageRect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return image;
    KernelSpec spec;
    spec.inputs = {image};
    spec.extent = e;
    spec.regionOfInterest = [](const PixelRegion& out, size_t) { return out; };
    double cx = e.midX(), cy = e.midY();
    double halfDiagonal = 0.5 * std::hypot(e.width(), e.height());
    double reachAt = std::max(radius, 0.05) * halfDiagonal;
    spec.apply = [=](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                     const ImageContext& context) {
        const Raster& src = ins[0].raster;
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                double py = out.maxY() - v - 0.5;
                for (int u = 0; u < out.width; ++u) {
                    double px = out.x + u + 0.5;
                    float t = static_cast<float>(std::hypot(px - cx, py - cy) / reachAt);
                    float k = std::clamp(1.0f - static_cast<float>(intensity) * smoothstep01(t), 0.0f, 1.0f);
                    uint32_t p = src.at(u, v);
                    auto ch = [k](uint32_t c) { return static_cast<uint32_t>(c * k + 0.5f); };
                    dst.row(v)[u] = packPixel(alphaOf(p), ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
                }
            }
        });
    };
    return makeKernelImage(std::move(spec));
}

Image ImageFilters::bloom(const Image& image, double radius, double intensity) {
    if (image.isEmpty()) return image;
    Image glow = gaussianBlur(image, radius);
    float k = static_cast<float>(std::max(intensity, 0.0));
    KernelSpec spec;
    spec.inputs = {image, glow};
    spec.extent = glow.extent();
    spec.regionOfInterest = [](const PixelRegion& out, size_t) { return out; };
    spec.apply = [k](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                     const ImageContext& context) {
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v)
                for (int u = 0; u < out.width; ++u) {
                    uint32_t a = ins[0].raster.at(u, v), b = ins[1].raster.at(u, v), p = 0;
                    for (int c = 0; c < 4; ++c) {
                        float s = ((a >> (8 * c)) & 0xFF) + k * ((b >> (8 * c)) & 0xFF);
                        p |= static_cast<uint32_t>(std::min(s + 0.5f, 255.0f)) << (8 * c);
                    }
                    // Premultiplied colour never exceeds alpha.
                    uint32_t al = alphaOf(p);
                    dst.row(v)[u] = packPixel(al, std::min(redOf(p), al), std::min(greenOf(p), al), std::min(blueOf(p), al));
                }
        });
    };
    return makeKernelImage(std::move(spec));
}

Image ImageFilters::pixellate(const Image& image, double scale, ImagePoint center) {
    if (image.isEmpty() || !(scale > 0)) return image;
    scale = std::min(scale, kMaxPixellateScale);
    int reach = static_cast<int>(std::ceil(scale)) + 1;
    KernelSpec spec;
    spec.inputs = {image};
    spec.extent = image.extent();
    spec.regionOfInterest = [reach](const PixelRegion& out, size_t) { return out.grownBy(reach); };
    spec.apply = [=](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                     const ImageContext& context) {
        const KernelInput& in = ins[0];
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                double py = out.maxY() - v - 0.5;
                double sy = center.y + (std::floor((py - center.y) / scale) + 0.5) * scale;
                // The pixel covering the cell centre (a centre on a pixel edge
                // belongs to the pixel above/right of it).
                int ry = in.region.maxY() - 1 - static_cast<int>(std::floor(sy));
                for (int u = 0; u < out.width; ++u) {
                    double px = out.x + u + 0.5;
                    double sx = center.x + (std::floor((px - center.x) / scale) + 0.5) * scale;
                    int rx = static_cast<int>(std::floor(sx)) - in.region.x;
                    bool inside = rx >= 0 && ry >= 0 && rx < in.raster.width && ry < in.raster.height;
                    dst.row(v)[u] = inside ? in.raster.at(rx, ry) : 0;
                }
            }
        });
    };
    return makeKernelImage(std::move(spec));
}

Image ImageFilters::linearGradient(ImagePoint p0, ImagePoint p1, const RGBAColor& c0, const RGBAColor& c1) {
    return gradient(p0, p1, c0, c1, false);
}

Image ImageFilters::smoothLinearGradient(ImagePoint p0, ImagePoint p1, const RGBAColor& c0, const RGBAColor& c1) {
    return gradient(p0, p1, c0, c1, true);
}

Image ImageFilters::roundedRectangle(const ImageRect& rect, double radius, const RGBAColor& color) {
    if (rect.isEmpty() || rect.isInfinite()) return Image();
    double r = std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, std::min(rect.width(), rect.height()) * 0.5);
    uint32_t solid = premultiply({static_cast<float>(color.r), static_cast<float>(color.g),
                                  static_cast<float>(color.b), static_cast<float>(color.a)});
    double hx = rect.width() * 0.5 - r, hy = rect.height() * 0.5 - r, mx = rect.midX(), my = rect.midY();
    return makeGeneratorImage(rect, [=](int y, int x0, uint32_t* out, int n) {
        double py = std::fabs(y + 0.5 - my) - hy;
        for (int i = 0; i < n; ++i) {
            double px = std::fabs(x0 + i + 0.5 - mx) - hx;
            // Signed distance to the rounded outline; coverage over one pixel.
            double ox = std::max(px, 0.0), oy = std::max(py, 0.0);
            double d = std::hypot(ox, oy) + std::min(std::max(px, py), 0.0) - r;
            double k = std::clamp(0.5 - d, 0.0, 1.0);
            // Straight edges also count partial pixel overlap with the rectangle.
            double cx = x0 + i + 0.5, cy = y + 0.5;
            k = std::min(k, std::clamp(std::min(cx + 0.5, rect.maxX) - std::max(cx - 0.5, rect.minX), 0.0, 1.0) *
                                std::clamp(std::min(cy + 0.5, rect.maxY) - std::max(cy - 0.5, rect.minY), 0.0, 1.0));
            if (k >= 1) {
                out[i] = solid;
            } else {
                uint32_t f = static_cast<uint32_t>(k * 256.0 + 0.5);
                auto ch = [f](uint32_t c) { return (c * f + 128) >> 8; };
                out[i] = packPixel(ch(alphaOf(solid)), ch(redOf(solid)), ch(greenOf(solid)), ch(blueOf(solid)));
            }
        }
    });
}

Image ImageFilters::affineTile(const Image& image, const ImageTransform& transform) {
    ImageRect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return Image();
    PixelRegion tile = PixelRegion::covering(e);
    KernelSpec spec;
    spec.inputs = {image};
    spec.extent = ImageRect::infinite();
    spec.regionOfInterest = [tile](const PixelRegion&, size_t) { return tile; };
    spec.apply = [tile](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                        const ImageContext& context) {
        const Raster& src = ins[0].raster;
        auto wrapIndex = [](int v, int n) { return ((v % n) + n) % n; };
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v) {
                int y = out.maxY() - 1 - v;
                int sv = tile.height - 1 - wrapIndex(y - tile.y, tile.height);
                for (int u = 0; u < out.width; ++u) dst.row(v)[u] = src.at(wrapIndex(out.x + u - tile.x, tile.width), sv);
            }
        });
    };
    return makeKernelImage(std::move(spec)).transformed(transform);
}

Image ImageFilters::blendWithMask(const Image& image, const Image& background, const Image& mask) {
    KernelSpec spec;
    spec.inputs = {image, background, mask};
    spec.extent = image.extent().unionWith(background.extent());
    spec.regionOfInterest = [](const PixelRegion& out, size_t) { return out; };
    spec.apply = [](const std::vector<KernelInput>& ins, const PixelRegion& out, RasterView dst,
                    const ImageContext& context) {
        context.executor().forBands(out.height, [&](int first, int end) {
            for (int v = first; v < end; ++v)
                for (int u = 0; u < out.width; ++u) {
                    uint32_t f = ins[0].raster.at(u, v), b = ins[1].raster.at(u, v), m = ins[2].raster.at(u, v);
                    // Luma of the premultiplied mask, 0…256.
                    uint32_t k = (redOf(m) * 13926u + greenOf(m) * 46885u + blueOf(m) * 4725u + 128u) >> 16;
                    k += k >> 7;
                    // Masks are mostly fully on or off, where the blend is
                    // exactly one input.
                    if (k == 256 || k == 0) {
                        dst.row(v)[u] = k ? f : b;
                        continue;
                    }
                    uint32_t p = 0;
                    for (int c = 0; c < 4; ++c) {
                        uint32_t fc = (f >> (8 * c)) & 0xFF, bc = (b >> (8 * c)) & 0xFF;
                        p |= ((fc * k + bc * (256 - k) + 128) >> 8) << (8 * c);
                    }
                    dst.row(v)[u] = p;
                }
        });
    };
    return makeKernelImage(std::move(spec));
}

Image ImageFilters::perspectiveTransform(const Image& image, ImagePoint topLeft, ImagePoint topRight,
                                         ImagePoint bottomLeft, ImagePoint bottomRight) {
    ImageRect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return image;
    auto t = ImageTransform::quadToQuad({ImagePoint{e.minX, e.minY}, {e.maxX, e.minY}, {e.maxX, e.maxY}, {e.minX, e.maxY}},
                                        {bottomLeft, bottomRight, topRight, topLeft});
    if (!t) return Image();
    return image.transformed(*t);
}

Image ImageFilters::alphaMultiplied(const Image& image, double factor) {
    if (factor == 1) return image;
    // Above 1 the straight colour stays and alpha grows until it is opaque
    // (a springy fade overshoots 1); only the colour matrix does that.
    if (factor > 1) {
        ColorMatrix m;
        m.a = {0, 0, 0, factor};
        return colorMatrix(image, m);
    }
    // The colour matrix (0, 0, 0, a) on straight colour scales alpha only;
    // on premultiplied pixels that is every channel times the factor.
    return makeFadedImage(image, std::clamp(std::isnan(factor) ? 0.0 : factor, 0.0, 1.0));
}

}  // namespace klipo
