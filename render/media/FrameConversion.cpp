#include "render/media/FrameConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/support/Failure.hpp"

namespace klipo::ff {

namespace {

// Larger asks come from bad input: no movie frame is that big.
constexpr int maxPictureSide = 16384;
// Pixels swscale may write past the end of its destination.
constexpr std::size_t swscaleSlackPixels = 64;

// Where one component's samples lie in a picture.
struct Samples {
    const std::uint8_t* plane = nullptr;
    std::ptrdiff_t linesize = 0;
    int offset = 0;  // bytes before a row's first sample
    int step = 0;    // bytes from one sample to the next
    int shift = 0;
    unsigned mask = 0;

    const std::uint8_t* row(int y) const { return plane + std::ptrdiff_t(y) * linesize + offset; }
};

// Samples of one row as ints. A component whose samples are the row's
// whole elements is copied in a loop the compiler can vectorise.
template <class T>
void readRow(const Samples& s, int y, int count, int* to) {
    const std::uint8_t* row = s.row(y);
    if (s.step == int(sizeof(T)) && s.shift == 0) {
        const T* samples = reinterpret_cast<const T*>(row);
        const int mask = int(s.mask);
        for (int x = 0; x < count; ++x) to[x] = int(samples[x]) & mask;
        return;
    }
    for (int x = 0; x < count; ++x) {
        T v;
        std::memcpy(&v, row + std::ptrdiff_t(x) * s.step, sizeof v);
        to[x] = int((unsigned(v) >> s.shift) & s.mask);
    }
}

// Fixed point with 20 bits of fraction: at any depth from 8 to 16 bits the
// sums below stay under 2^30.
constexpr int fraction = 20;

struct Coefficients {
    int y = 0, rv = 0, gu = 0, gv = 0, bu = 0;
    int yOffset = 0;
    int chromaOffset = 0;  // eight times the chroma's zero, as chroma arrives
};

Coefficients coefficientsFor(bool bt601, bool limited, int depth) {
    const double kr = bt601 ? 0.299 : 0.2126, kb = bt601 ? 0.114 : 0.0722, kg = 1 - kr - kb;
    const double unit = std::ldexp(1.0, depth - 8), top = std::ldexp(1.0, depth) - 1;
    const double yRange = limited ? 219 * unit : top, cRange = limited ? 224 * unit : top;
    // Chroma arrives eight times over: its interpolation weights sum to 8.
    auto fixed = [](double v) { return int(std::lround(std::ldexp(v, fraction))); };
    Coefficients c;
    c.y = fixed(255 / yRange);
    c.rv = fixed(255 * (2 - 2 * kr) / cRange / 8);
    c.gu = fixed(255 * (2 - 2 * kb) * kb / kg / cRange / 8);
    c.gv = fixed(255 * (2 - 2 * kr) * kr / kg / cRange / 8);
    c.bu = fixed(255 * (2 - 2 * kb) / cRange / 8);
    c.yOffset = limited ? int(16 * unit) : 0;
    c.chromaOffset = 8 * int(std::ldexp(1.0, depth - 1));
    return c;
}

// Opaque pixels of a row from its luma and its chroma, eight times over.
void opaqueRow(const Coefficients& c, const int* __restrict luma, const int* __restrict u8,
               const int* __restrict v8, int count, std::uint32_t* __restrict out) {
    const int ky = c.y, rv = c.rv, gu = c.gu, gv = c.gv, bu = c.bu, yOffset = c.yOffset, zero = c.chromaOffset;
    for (int x = 0; x < count; ++x) {
        const int y = ky * (luma[x] - yOffset) + (1 << (fraction - 1));
        const int u = u8[x] - zero, v = v8[x] - zero;
        const int r = std::min(std::max((y + rv * v) >> fraction, 0), 255);
        const int g = std::min(std::max((y - gu * u - gv * v) >> fraction, 0), 255);
        const int b = std::min(std::max((y + bu * u) >> fraction, 0), 255);
        out[x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    }
}

// A YUV picture as the converter reads it.
struct Yuv {
    int width = 0, height = 0;
    int shiftX = 0, shiftY = 0;  // chroma subsampling, as log2
    int chromaWidth = 0, chromaHeight = 0;
    bool wide = false;  // two bytes a sample
    Samples y, u, v;
    std::optional<Samples> alpha;
    int alphaTop = 255;
    Coefficients coefficients;
};

// The YUV layout of `format` when it is one the converter reads: 3 or 4
// components of one sample size, little-endian, subsampled at most by two.
std::optional<Yuv> yuvLayout(const AVFrame* f, bool bt601, bool limited) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!d) return std::nullopt;
    constexpr auto refused = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
                             AV_PIX_FMT_FLAG_BE;
    if ((d->flags & refused) || d->nb_components < 3 || d->log2_chroma_w > 1 || d->log2_chroma_h > 1) return std::nullopt;
    const int depth = d->comp[0].depth;
    if (depth < 8 || depth > 16) return std::nullopt;
    const bool wide = d->comp[0].shift + depth > 8;
    const int bytes = wide ? 2 : 1;
    Yuv yuv;
    auto samples = [&](int i) -> std::optional<Samples> {
        const AVComponentDescriptor& c = d->comp[i];
        if ((c.shift + c.depth > 8) != wide || c.depth > 16 || c.step % bytes || c.offset % bytes || c.step <= 0)
            return std::nullopt;
        return Samples{f->data[c.plane], f->linesize[c.plane], c.offset, c.step, c.shift, (1u << c.depth) - 1};
    };
    auto y = samples(0), u = samples(1), v = samples(2);
    if (!y || !u || !v || d->comp[1].depth != depth || d->comp[2].depth != depth) return std::nullopt;
    yuv.y = *y;
    yuv.u = *u;
    yuv.v = *v;
    if (d->nb_components == 4 && (d->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        yuv.alpha = samples(3);
        if (!yuv.alpha) return std::nullopt;
        yuv.alphaTop = int(yuv.alpha->mask);
    }
    yuv.width = f->width;
    yuv.height = f->height;
    yuv.shiftX = d->log2_chroma_w;
    yuv.shiftY = d->log2_chroma_h;
    yuv.chromaWidth = AV_CEIL_RSHIFT(f->width, yuv.shiftX);
    yuv.chromaHeight = AV_CEIL_RSHIFT(f->height, yuv.shiftY);
    yuv.wide = wide;
    yuv.coefficients = coefficientsFor(bt601, limited, depth);
    return yuv;
}

// Room for one row's samples as ints.
struct RowBuffers {
    std::vector<int> luma, near, far, u, v, alpha;
    explicit RowBuffers(int width)
        : luma(std::size_t(width)), near(std::size_t(width)), far(std::size_t(width)), u(std::size_t(width)),
          v(std::size_t(width)), alpha(std::size_t(width)) {}
};

// One component's chroma for each pixel of row `y`, eight times over.
template <class T>
void chromaRow(const Yuv& p, const Samples& s, int y, RowBuffers& b, int* to) {
    const int n = p.chromaWidth;
    // Between the rows of its pair: three parts the nearer chroma row, one
    // the other.
    const int k = y >> p.shiftY;
    readRow<T>(s, k, n, b.near.data());
    int* sum = b.near.data();
    if (p.shiftY) {
        const int other = (y & 1) ? std::min(k + 1, p.chromaHeight - 1) : std::max(k - 1, 0);
        readRow<T>(s, other, n, b.far.data());
        const int* far = b.far.data();
        for (int i = 0; i < n; ++i) sum[i] = 3 * sum[i] + far[i];
    } else {
        for (int i = 0; i < n; ++i) sum[i] *= 4;
    }
    if (!p.shiftX) {
        for (int x = 0; x < p.width; ++x) to[x] = 2 * sum[x];
        return;
    }
    // Beside the first luma sample of its pair: the second takes the mean of
    // its chroma and the next.
    for (int i = 0; i + 1 < n; ++i) {
        to[2 * i] = 2 * sum[i];
        to[2 * i + 1] = sum[i] + sum[i + 1];
    }
    to[2 * (n - 1)] = 2 * sum[n - 1];
    if (2 * n - 1 < p.width) to[2 * n - 1] = 2 * sum[n - 1];
}

template <class T>
void convertRow(const Yuv& p, int y, RowBuffers& b, std::uint32_t* out) {
    readRow<T>(p.y, y, p.width, b.luma.data());
    chromaRow<T>(p, p.u, y, b, b.u.data());
    chromaRow<T>(p, p.v, y, b, b.v.data());
    opaqueRow(p.coefficients, b.luma.data(), b.u.data(), b.v.data(), p.width, out);
    if (p.alpha) {
        readRow<T>(*p.alpha, y, p.width, b.alpha.data());
        const int top = p.alphaTop;
        for (int x = 0; x < p.width; ++x)
            out[x] = (out[x] & 0xFFFFFFu) | std::uint32_t((b.alpha[std::size_t(x)] * 255 + top / 2) / top) << 24;
        premultiplyRow(out, p.width);
    }
}

bool fullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

std::shared_ptr<const Raster> BGRAConverter::convert(const AVFrame* f) {
    if (f->width > maxPictureSide || f->height > maxPictureSide) throw Failure("Unsupported picture size.");
    const auto format = AVPixelFormat(f->format);
    const bool limited = f->color_range != AVCOL_RANGE_JPEG && !fullRangeFormat(format);
    const AVColorSpace space = f->colorspace;
    // Unspecified counts as BT.709, as our movies and phone recordings are.
    const bool bt601 = space == AVCOL_SPC_SMPTE170M || space == AVCOL_SPC_BT470BG;
    auto raster = std::make_shared<Raster>();
    raster->width = f->width;
    raster->height = f->height;
    const std::size_t count = std::size_t(f->width) * std::size_t(f->height);

    if (const std::optional<Yuv> yuv = yuvLayout(f, bt601, limited)) {
        raster->pixels.resize(count);
        RasterView out = raster->view();
        RowBuffers buffers(out.width + 1);
        for (int y = 0; y < out.height; ++y) {
            if (yuv->wide)
                convertRow<std::uint16_t>(*yuv, y, buffers, out.row(y));
            else
                convertRow<std::uint8_t>(*yuv, y, buffers, out.row(y));
        }
        return raster;
    }

    if (!sws_ || f->width != width_ || f->height != height_ || format != format_ || limited != limited_ ||
        space != space_) {
        sws_.reset(sws_getContext(f->width, f->height, format, f->width, f->height, AV_PIX_FMT_BGRA,
                                  SWS_BICUBIC | exactScaling, nullptr, nullptr, nullptr));
        if (!sws_) return nullptr;
        const int* coefficients = sws_getCoefficients(bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
        sws_setColorspaceDetails(sws_.get(), coefficients, limited ? 0 : 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        width_ = f->width;
        height_ = f->height;
        format_ = format;
        limited_ = limited;
        space_ = space;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        alpha_ = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
    }
    // swscale writes whole SIMD blocks, up to 14 pixels past the end of a
    // row at some widths (40, 42 …): the block keeps room behind the last
    // row. Some of its converters also leave a row's last width % 8 pixels
    // unwritten when the stride has no room for a whole last block. Rows are
    // converted 8-pixel aligned, then packed.
    const int paddedWidth = (f->width + 7) & ~7;
    const std::size_t paddedCount = std::size_t(paddedWidth) * std::size_t(f->height);
    raster->pixels.reserve(paddedCount + swscaleSlackPixels);
    raster->pixels.resize(paddedCount);
    // FFmpeg's BGRA bytes are the engine's 0xAARRGGBB words on this
    // (little-endian) machine.
    std::uint32_t* data = raster->pixels.data();
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(data), nullptr, nullptr, nullptr};
    int strides[4] = {paddedWidth * 4, 0, 0, 0};
    sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
    if (paddedWidth != f->width)
        for (int y = 1; y < f->height; ++y)
            std::memmove(data + std::size_t(y) * std::size_t(f->width), data + std::size_t(y) * std::size_t(paddedWidth),
                         std::size_t(f->width) * sizeof(std::uint32_t));
    raster->pixels.resize(count);
    if (alpha_) {
        RasterView out = raster->view();
        for (int y = 0; y < out.height; ++y) premultiplyRow(out.row(y), out.width);
    }
    return raster;
}

}  // namespace klipo::ff
