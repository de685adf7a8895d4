#include "render/media/FrameConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/media/FrameConversionRows.hpp"

namespace klipo::ff {

namespace {

// Pictures of the size last converted kept for reuse once let go: the one
// the caller let go while the next was decoded, and one to spare.
constexpr std::size_t keptPictures = 2;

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

using rows::Samples;
using rows::Siting;
using rows::YuvRows;

// The factors of the row loops (see YuvRows for their units).
void setCoefficients(YuvRows& j, Matrix m, bool limited) {
    const double kr = m.kr, kb = m.kb, kg = 1 - kr - kb;
    const double unit = std::ldexp(1.0, j.depth - 8), top = std::ldexp(1.0, j.depth) - 1;
    const double yRange = limited ? 219 * unit : top, cRange = limited ? 224 * unit : top;
    auto fixed = [](double v) { return std::int16_t(std::lround(v)); };
    j.ky = fixed(255 * std::ldexp(1.0, 6 + j.depth) / yRange);
    j.yOffset = limited ? 16 << 7 : 0;
    const double chroma = 32 * 255 * std::ldexp(1.0, j.depth) / cRange;
    j.rv = fixed(chroma * (2 - 2 * kr));
    j.gu = fixed(chroma * (2 - 2 * kb) * kb / kg);
    j.gv = fixed(chroma * (2 - 2 * kr) * kr / kg);
    j.bu = fixed(chroma * (2 - 2 * kb));
}

bool readHere(AVPixelFormat format) {
    const auto& formats = yuvLayoutsReadHere();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The YUV layout of `format` when it is one the converter reads.
std::optional<YuvRows> yuvLayout(const AVFrame* f, Matrix matrix, bool limited) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!d || !readHere(AVPixelFormat(f->format))) return std::nullopt;
    YuvRows j;
    j.depth = d->comp[0].depth;
    j.wide = d->comp[0].shift + j.depth > 8;
    auto samples = [&](int i) {
        const AVComponentDescriptor& c = d->comp[i];
        return Samples{f->data[c.plane], f->linesize[c.plane], c.offset, c.step, c.shift, (1u << c.depth) - 1};
    };
    j.y = samples(0);
    j.u = samples(1);
    j.v = samples(2);
    if (d->flags & AV_PIX_FMT_FLAG_ALPHA) {
        j.alpha = true;
        j.a = samples(3);
        // Alpha is read where it is stored, a plane of its own.
        if (j.a.step != (j.wide ? 2 : 1) || !rows::readInPlace(j.a, j.wide)) return std::nullopt;
    }
    j.width = f->width;
    j.height = f->height;
    j.chromaWidth = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    j.chromaHeight = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    setCoefficients(j, matrix, limited);
    Siting across = Siting::first, down = Siting::between;  // as H.264 and HEVC site it
    switch (f->chroma_location) {
    case AVCHROMA_LOC_CENTER: across = Siting::between; break;
    case AVCHROMA_LOC_TOPLEFT: down = Siting::first; break;
    case AVCHROMA_LOC_TOP: across = Siting::between, down = Siting::first; break;
    case AVCHROMA_LOC_BOTTOMLEFT: down = Siting::last; break;
    case AVCHROMA_LOC_BOTTOM: across = Siting::between, down = Siting::last; break;
    default: break;
    }
    j.across = d->log2_chroma_w ? across : Siting::whole;
    j.down = d->log2_chroma_h ? down : Siting::whole;
    return j;
}

using RowLoops = void (*)(const YuvRows&, int, int);

RowLoops rowLoopsOf(RowInstructions instructions) {
    switch (instructions) {
    case RowInstructions::portable: return rows::yuvRowsPortable;
#if KLIPO_X86_ROWS
    case RowInstructions::sse2: return rows::yuvRowsSse2;
    case RowInstructions::avx2: return rows::yuvRowsAvx2;
    case RowInstructions::avx512: return rows::yuvRowsAvx512;
#else
    default: break;
#endif
    }
    return rows::yuvRowsPortable;
}

bool fullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

std::vector<RowInstructions> rowInstructionsHere() {
    std::vector<RowInstructions> here = {RowInstructions::portable};
#if KLIPO_X86_ROWS
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse2")) return here;
    here.push_back(RowInstructions::sse2);
    if (__builtin_cpu_supports("avx2")) here.push_back(RowInstructions::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) here.push_back(RowInstructions::avx512);
#endif
    return here;
}

BGRAConverter::BGRAConverter() {
    static const RowInstructions best = rowInstructionsHere().back();
    instructions_ = best;
}

BGRAConverter::BGRAConverter(RowInstructions instructions) : instructions_(instructions) {}

BGRAConverter::~BGRAConverter() {
    // Pictures held after the converter is gone give their blocks back to
    // the system: none will be converted into them.
    if (pool_) pool_->keepNone();
}

const std::vector<AVPixelFormat>& yuvLayoutsReadHere() {
    // What decoders of H.264, HEVC, ProRes, VP9, AV1 and Motion JPEG give.
    static const std::vector<AVPixelFormat> formats = {
        AV_PIX_FMT_YUV420P,      AV_PIX_FMT_YUVJ420P,     AV_PIX_FMT_YUV422P,      AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUV444P,      AV_PIX_FMT_YUVJ444P,     AV_PIX_FMT_YUV440P,      AV_PIX_FMT_YUVJ440P,
        AV_PIX_FMT_NV12,         AV_PIX_FMT_NV21,         AV_PIX_FMT_YUYV422,      AV_PIX_FMT_UYVY422,
        AV_PIX_FMT_YUVA420P,     AV_PIX_FMT_YUVA422P,     AV_PIX_FMT_YUVA444P,     AV_PIX_FMT_YUV420P10LE,
        AV_PIX_FMT_YUV422P10LE,  AV_PIX_FMT_YUV444P10LE,  AV_PIX_FMT_P010LE,       AV_PIX_FMT_YUVA420P10LE,
        AV_PIX_FMT_YUVA422P10LE, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUV420P12LE,  AV_PIX_FMT_YUV422P12LE,
        AV_PIX_FMT_YUV444P12LE,  AV_PIX_FMT_YUVA444P12LE,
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
    if (std::optional<YuvRows> yuv = yuvLayout(f, matrix, limited)) {
        const std::size_t bytes = std::size_t(f->width) * std::size_t(f->height) * sizeof(std::uint32_t);
        if (!pool_ || bytes != pooledBytes_) {
            if (pool_) pool_->keepNone();
            pool_ = std::make_shared<PixelBufferPool>(keptPictures * PixelBufferPool::blockBytes(bytes));
            pooledBytes_ = bytes;
        }
        auto raster = std::make_shared<Raster>(Raster::uninitialized(f->width, f->height, pool_));
        YuvRows& j = *yuv;
        j.out = raster->pixels.data();
        j.outStride = f->width;
        scratch_.resize(rows::scratchElements(f->width));
        j.scratch = scratch_.data();
        rowLoopsOf(instructions_)(j, 0, f->height);
        return raster;
    }

    auto raster = std::make_shared<Raster>();
    raster->width = f->width;
    raster->height = f->height;
    const std::size_t count = std::size_t(f->width) * std::size_t(f->height);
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
