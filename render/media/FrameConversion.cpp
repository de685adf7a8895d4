#include "render/media/FrameConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/support/Failure.hpp"

namespace klipo::ff {

namespace {

// The luma weights of red and blue.
struct Matrix {
    double kr = 0, kb = 0;
    bool operator==(const Matrix&) const = default;
};
constexpr Matrix bt601{0.299, 0.114}, bt709{0.2126, 0.0722}, bt2020{0.2627, 0.0593};

Matrix matrixOf(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return bt601;
    case AVCOL_SPC_BT2020_NCL: return bt2020;
    // Unspecified and the rest count as BT.709, as our movies and phone
    // recordings are.
    default: return bt709;
    }
}

int swscaleMatrix(Matrix m) {
    if (m == bt601) return SWS_CS_ITU601;
    if (m == bt2020) return SWS_CS_BT2020;
    return SWS_CS_ITU709;
}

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

// Fixed point with 20 bits of fraction: at the depths read here the sums
// below stay under 2^30.
constexpr int fraction = 20;
// Chroma arrives sixteen times over: its interpolation weights sum to 4
// across and 4 down.
constexpr int chromaWeight = 16;

struct Coefficients {
    int y = 0, rv = 0, gu = 0, gv = 0, bu = 0;
    int yOffset = 0;
    int chromaOffset = 0;  // the chroma's zero, as chroma arrives
};

Coefficients coefficientsFor(Matrix m, bool limited, int depth) {
    const double kr = m.kr, kb = m.kb, kg = 1 - kr - kb;
    const double unit = std::ldexp(1.0, depth - 8), top = std::ldexp(1.0, depth) - 1;
    const double yRange = limited ? 219 * unit : top, cRange = limited ? 224 * unit : top;
    auto fixed = [](double v) { return int(std::lround(std::ldexp(v, fraction))); };
    Coefficients c;
    c.y = fixed(255 / yRange);
    c.rv = fixed(255 * (2 - 2 * kr) / cRange / chromaWeight);
    c.gu = fixed(255 * (2 - 2 * kb) * kb / kg / cRange / chromaWeight);
    c.gv = fixed(255 * (2 - 2 * kr) * kr / kg / cRange / chromaWeight);
    c.bu = fixed(255 * (2 - 2 * kb) / cRange / chromaWeight);
    c.yOffset = limited ? int(16 * unit) : 0;
    c.chromaOffset = chromaWeight * int(std::ldexp(1.0, depth - 1));
    return c;
}

// Opaque pixels of a row from its luma and its chroma, sixteen times over.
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

// Where a chroma sample sits among the luma samples of its block.
enum class Siting { first, between, last };

// A YUV picture as the converter reads it.
struct Yuv {
    int width = 0, height = 0;
    int shiftX = 0, shiftY = 0;  // chroma subsampling, as log2
    int chromaWidth = 0, chromaHeight = 0;
    Siting across = Siting::first, down = Siting::between;
    bool wide = false;  // two bytes a sample
    Samples y, u, v;
    std::optional<Samples> alpha;
    int alphaTop = 255;
    Coefficients coefficients;
};

bool readHere(AVPixelFormat format) {
    const auto& formats = yuvLayoutsReadHere();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The YUV layout of `format` when it is one the converter reads.
std::optional<Yuv> yuvLayout(const AVFrame* f, Matrix matrix, bool limited) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!d || !readHere(AVPixelFormat(f->format))) return std::nullopt;
    const int depth = d->comp[0].depth;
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
    yuv.coefficients = coefficientsFor(matrix, limited, depth);
    switch (f->chroma_location) {
    case AVCHROMA_LOC_CENTER: yuv.across = Siting::between; break;
    case AVCHROMA_LOC_TOPLEFT: yuv.down = Siting::first; break;
    case AVCHROMA_LOC_TOP: yuv.across = Siting::between, yuv.down = Siting::first; break;
    case AVCHROMA_LOC_BOTTOMLEFT: yuv.down = Siting::last; break;
    case AVCHROMA_LOC_BOTTOM: yuv.across = Siting::between, yuv.down = Siting::last; break;
    default: break;  // as H.264 and HEVC site it
    }
    return yuv;
}

// Room for one row's samples as ints.
struct RowBuffers {
    std::vector<int> luma, near, far, u, v, alpha;
    explicit RowBuffers(int width)
        : luma(std::size_t(width)), near(std::size_t(width)), far(std::size_t(width)), u(std::size_t(width)),
          v(std::size_t(width)), alpha(std::size_t(width)) {}
};

// The chroma samples a luma sample of a pair takes, linearly: the one of
// its pair (index 0), and by a quarter or a half the one before (-1) or
// after (+1) it, by where chroma sits. Weights out of 4.
struct Taps {
    int other = 0;  // -1, 0 or +1
    int weight = 4;  // of the pair's own sample
};

Taps tapsOf(Siting siting, bool second) {
    switch (siting) {
    case Siting::first: return second ? Taps{+1, 2} : Taps{0, 4};
    case Siting::between: return second ? Taps{+1, 3} : Taps{-1, 3};
    case Siting::last: return second ? Taps{0, 4} : Taps{-1, 2};
    }
    return {};
}

// One component's chroma for each pixel of row `y`, sixteen times over.
template <class T>
void chromaRow(const Yuv& p, const Samples& s, int y, RowBuffers& b, int* to) {
    const int n = p.chromaWidth;
    const int k = y >> p.shiftY;
    readRow<T>(s, k, n, b.near.data());
    int* sum = b.near.data();
    const Taps down = p.shiftY ? tapsOf(p.down, y & 1) : Taps{};
    if (down.weight < 4) {
        readRow<T>(s, std::clamp(k + down.other, 0, p.chromaHeight - 1), n, b.far.data());
        const int* far = b.far.data();
        for (int i = 0; i < n; ++i) sum[i] = down.weight * sum[i] + (4 - down.weight) * far[i];
    } else {
        for (int i = 0; i < n; ++i) sum[i] *= 4;
    }
    if (!p.shiftX) {
        for (int x = 0; x < p.width; ++x) to[x] = 4 * sum[x];
        return;
    }
    for (int half = 0; half < 2; ++half) {
        const Taps across = tapsOf(p.across, half);
        const int w = across.weight, o = across.other;
        for (int x = half; x < p.width; x += 2) {
            const int i = x >> 1;
            to[x] = w * sum[i] + (4 - w) * sum[std::clamp(i + o, 0, n - 1)];
        }
    }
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

const std::vector<AVPixelFormat>& yuvLayoutsReadHere() {
    // What decoders of H.264, HEVC, ProRes, VP9, AV1 and Motion JPEG give.
    static const std::vector<AVPixelFormat> formats = {
        AV_PIX_FMT_YUV420P,      AV_PIX_FMT_YUVJ420P,     AV_PIX_FMT_YUV422P,      AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUV444P,      AV_PIX_FMT_YUVJ444P,     AV_PIX_FMT_YUV440P,      AV_PIX_FMT_YUVJ440P,
        AV_PIX_FMT_NV12,         AV_PIX_FMT_NV21,         AV_PIX_FMT_YUYV422,      AV_PIX_FMT_UYVY422,
        AV_PIX_FMT_YUVA420P,     AV_PIX_FMT_YUVA422P,     AV_PIX_FMT_YUVA444P,     AV_PIX_FMT_YUV420P10LE,
        AV_PIX_FMT_YUV422P10LE,  AV_PIX_FMT_YUV444P10LE,  AV_PIX_FMT_P010LE,       AV_PIX_FMT_YUVA420P10LE,
        AV_PIX_FMT_YUVA422P10LE, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUV420P12LE,  AV_PIX_FMT_YUV422P12LE,
        AV_PIX_FMT_YUV444P12LE,
    };
    return formats;
}

AVChromaLocation defaultChromaLocation(AVCodecID codec) {
    switch (codec) {
    // JPEG and MPEG-1 site it in the middle of its block.
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MJPEGB:
    case AV_CODEC_ID_MPEG1VIDEO: return AVCHROMA_LOC_CENTER;
    default: return AVCHROMA_LOC_LEFT;
    }
}

std::shared_ptr<const Raster> BGRAConverter::convert(const AVFrame* f) {
    if (f->width > maxPictureSide || f->height > maxPictureSide) throw Failure("Unsupported picture size.");
    const auto format = AVPixelFormat(f->format);
    const bool limited = f->color_range != AVCOL_RANGE_JPEG && !fullRangeFormat(format);
    const AVColorSpace space = f->colorspace;
    const Matrix matrix = matrixOf(space);
    auto raster = std::make_shared<Raster>();
    raster->width = f->width;
    raster->height = f->height;
    const std::size_t count = std::size_t(f->width) * std::size_t(f->height);

    if (const std::optional<Yuv> yuv = yuvLayout(f, matrix, limited)) {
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
        const int* coefficients = sws_getCoefficients(swscaleMatrix(matrix));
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
