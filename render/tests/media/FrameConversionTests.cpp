#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "render/media/FFmpegCommon.hpp"
#include "render/media/FrameConversion.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/tests/support/MediaTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

int swscaleMatrix(AVColorSpace space) {
    return space == AVCOL_SPC_SMPTE170M ? SWS_CS_ITU601 : space == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU709;
}

// A picture of `format` made from straight BGRA by swscale's exact paths,
// tagged with `space` and `range`.
ff::Frame pictureOf(const Raster& bgra, AVPixelFormat format, AVColorSpace space, AVColorRange range) {
    ff::Frame f = ff::makeFrame();
    f->width = bgra.width;
    f->height = bgra.height;
    f->format = format;
    f->colorspace = space;
    f->color_range = range;
    if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
    ff::Sws sws(sws_getContext(bgra.width, bgra.height, AV_PIX_FMT_BGRA, bgra.width, bgra.height, format,
                               SWS_POINT | ff::exactScaling, nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    const int* matrix = sws_getCoefficients(swscaleMatrix(space));
    sws_setColorspaceDetails(sws.get(), matrix, 1, matrix, range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* planes[4] = {reinterpret_cast<const std::uint8_t*>(bgra.pixels.data()), nullptr, nullptr,
                                     nullptr};
    const int strides[4] = {bgra.width * 4, 0, 0, 0};
    sws_scale(sws.get(), planes, strides, 0, bgra.height, f->data, f->linesize);
    return f;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// Blocks of flat colour, 8 × 8 each and straight (not premultiplied), so
// that no pixel looked at sits next to another colour's chroma; the alpha
// formats get half-covered blocks too.
Raster colourBlocks(bool withAlpha) {
    const std::uint32_t colours[] = {packPixel(255, 255, 0, 0),     packPixel(255, 0, 255, 0),
                                     packPixel(255, 0, 0, 255),     packPixel(255, 255, 255, 255),
                                     packPixel(255, 0, 0, 0),       packPixel(255, 128, 128, 128),
                                     packPixel(255, 250, 140, 20),  packPixel(255, 30, 60, 200),
                                     packPixel(128, 200, 100, 50),  packPixel(64, 20, 240, 120)};
    const int count = withAlpha ? 10 : 8;
    Raster r(8 * count, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < r.width; ++x) r.view().at(x, y) = colours[x / 8];
    return r;
}

// Every YUV layout the converter reads itself, and two it leaves to
// swscale, give each block its colour: the planes, steps, offsets, shifts,
// depths, subsampling, ranges and matrices are all read right.
TEST(FrameConversion, EachLayoutRangeAndMatrixGivesTheColoursItHolds) {
    std::vector<AVPixelFormat> formats = ff::yuvLayoutsReadHere();
    formats.push_back(AV_PIX_FMT_GBRP);
    formats.push_back(AV_PIX_FMT_RGB24);
    for (AVPixelFormat format : formats) {
        const bool alpha = av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_ALPHA;
        const Raster straight = colourBlocks(alpha);
        Raster source = straight;  // what the engine holds: premultiplied
        for (std::uint32_t& p : source.pixels) {
            const unsigned a = alphaOf(p);
            auto times = [a](unsigned v) { return (v * a + 127) / 255; };
            p = packPixel(a, times(redOf(p)), times(greenOf(p)), times(blueOf(p)));
        }
        const bool fullOnly = std::string(av_get_pix_fmt_name(format)).starts_with("yuvj");
        for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT2020_NCL})
            for (AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
                if (fullOnly && range != AVCOL_RANGE_JPEG) continue;
                const std::string name = std::string(av_get_pix_fmt_name(format)) + " " +
                                         av_color_space_name(space) +
                                         (range == AVCOL_RANGE_JPEG ? " full" : " limited");
                ff::Frame picture = pictureOf(straight, format, space, range);
                ASSERT_TRUE(picture) << name;
                ff::BGRAConverter converter;
                auto converted = converter.convert(picture.get());
                ASSERT_TRUE(converted) << name;
                ASSERT_EQ(converted->width, source.width);
                ASSERT_EQ(converted->height, source.height);
                // Inner pixels only; a step of 8-bit rounding each way, and
                // what an 8-bit alpha's premultiplying adds.
                int worst = 0;
                for (int x = 4; x < source.width; x += 8)
                    for (int y = 2; y < 6; ++y)
                        worst = std::max(worst, channelDistance(converted->view().at(x, y), source.view().at(x, y)));
                EXPECT_LE(worst, 3) << name;
            }
    }
}

// What swscale's exact path reads from `f` with the frame's matrix and range
// (a "yuvj" layout is full range whatever its tag), premultiplied.
Raster readBySwscale(const AVFrame* f) {
    const auto format = AVPixelFormat(f->format);
    Raster out(f->width, f->height);
    ff::Sws sws(sws_getContext(f->width, f->height, format, f->width, f->height, AV_PIX_FMT_BGRA,
                               SWS_BICUBIC | ff::exactScaling, nullptr, nullptr, nullptr));
    if (!sws) return Raster();
    const bool full = f->color_range == AVCOL_RANGE_JPEG || std::string(av_get_pix_fmt_name(format)).starts_with("yuvj");
    const int* matrix = sws_getCoefficients(swscaleMatrix(f->colorspace));
    sws_setColorspaceDetails(sws.get(), matrix, full ? 1 : 0, matrix, 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    // Room for the whole blocks swscale may write past a row's end.
    const int stride = (f->width + 15) & ~15;
    std::vector<std::uint32_t> rows(std::size_t(stride) * std::size_t(f->height + 1));
    planes[0] = reinterpret_cast<std::uint8_t*>(rows.data());
    const int strides[4] = {stride * 4, 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, planes, strides);
    for (int y = 0; y < f->height; ++y)
        std::memcpy(out.view().row(y), rows.data() + std::size_t(y) * std::size_t(stride), std::size_t(f->width) * 4);
    for (int y = 0; y < out.height; ++y) ff::premultiplyRow(out.view().row(y), out.width);
    return out;
}

// Every layout swscale both writes and reads, in flat blocks of colour, with
// each matrix: the converter gives the colours the picture was made from as
// closely as swscale's exact path reads them, whether it reads the layout
// itself or leaves it to swscale. A layout taken for another (the cinema's
// XYZ read as YUV: grey turned magenta) is far off.
TEST(FrameConversion, EveryLayoutIsReadInItsOwnColours) {
    // Wide enough that no filter reaches a block's middle from the next.
    constexpr int side = 32;
    const std::uint32_t colours[] = {packPixel(255, 255, 0, 0),    packPixel(255, 0, 255, 0),
                                     packPixel(255, 0, 0, 255),    packPixel(255, 255, 255, 255),
                                     packPixel(255, 0, 0, 0),      packPixel(255, 128, 128, 128),
                                     packPixel(255, 250, 140, 20), packPixel(255, 30, 60, 200)};
    Raster blocks(side * int(std::size(colours)), side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < blocks.width; ++x) blocks.view().at(x, y) = colours[x / side];
    av_log_set_level(AV_LOG_ERROR);  // swscale's notes on layouts it writes roughly
    int layouts = 0;
    for (const AVPixFmtDescriptor* d = nullptr; (d = av_pix_fmt_desc_next(d));) {
        const AVPixelFormat format = av_pix_fmt_desc_get_id(d);
        if (!sws_isSupportedInput(format) || !sws_isSupportedOutput(format)) continue;
        ++layouts;
        for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT2020_NCL}) {
            const std::string name = std::string(d->name) + " " + av_color_space_name(space);
            const AVColorRange range = std::string(d->name).starts_with("yuvj") ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
            ff::Frame picture = pictureOf(blocks, format, space, range);
            ASSERT_TRUE(picture) << name;
            const Raster expected = readBySwscale(picture.get());
            ASSERT_EQ(expected.width, blocks.width) << name;
            ff::BGRAConverter converter;
            auto converted = converter.convert(picture.get());
            ASSERT_TRUE(converted) << name;
            int ours = 0, theirs = 0;
            for (int x = side / 2 - 1; x < blocks.width; x += side)
                for (int y = side / 2 - 1; y <= side / 2; ++y)
                    for (int dx = 0; dx < 2; ++dx) {
                        const std::uint32_t source = blocks.view().at(x + dx, y);
                        ours = std::max(ours, channelDistance(converted->view().at(x + dx, y), source));
                        theirs = std::max(theirs, channelDistance(expected.view().at(x + dx, y), source));
                    }
            // As the test above allows, or what the layout keeps of them.
            EXPECT_LE(ours, std::max(theirs, 3)) << name;
        }
    }
    EXPECT_GT(layouts, 100);
}

// Sample `x` of row `y` of component `c` (0 luma, 1 and 2 chroma, 3 alpha)
// as stored, in any layout.
int sampleOf(const AVFrame* f, int c, int x, int y) {
    std::uint16_t v = 0;
    av_read_image_line2(&v, const_cast<const std::uint8_t**>(f->data), f->linesize,
                        av_pix_fmt_desc_get(AVPixelFormat(f->format)), x, y, c, 1, 0, 2);
    return v;
}

// Every sample of `f` at random, within its depth (what lies between
// samples, or after them, zero).
void fillWithNoise(AVFrame* f, std::mt19937& random) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    // Samples of up to 8 bits are written over what is there.
    for (int p = 0; p < 4 && f->buf[p]; ++p) std::memset(f->buf[p]->data, 0, f->buf[p]->size);
    for (int c = 0; c < d->nb_components; ++c) {
        const bool chroma = c == 1 || c == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(f->width, d->log2_chroma_w) : f->width;
        const int h = chroma ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h) : f->height;
        std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (auto& v : row) v = std::uint16_t(random() % (1u << d->comp[c].depth));
            av_write_image_line2(row.data(), f->data, f->linesize, d, 0, y, c, w, 2);
        }
    }
}

// A `width` × `height` picture of `format` full of noise (see fillWithNoise),
// tagged as given; null if no buffer could be had.
ff::Frame noisePicture(int width, int height, AVPixelFormat format, AVColorSpace space, AVColorRange range,
                       AVChromaLocation location, std::mt19937& random) {
    ff::Frame f = ff::makeFrame();
    f->width = width;
    f->height = height;
    f->format = format;
    f->colorspace = space;
    f->color_range = range;
    f->chroma_location = location;
    if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
    fillWithNoise(f.get(), random);
    return f;
}

// The colour of pixel (x, y) of a YUV picture worked out in doubles, with
// the matrix and range the frame names (a "yuvj" layout full range) and its
// chroma taken linearly at the pixel's own place, where the frame sites it:
// red, green and blue in 8-bit steps, neither rounded nor clamped.
std::array<double, 3> exactColour(const AVFrame* f, int x, int y) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const int depth = d->comp[0].depth, shiftX = d->log2_chroma_w, shiftY = d->log2_chroma_h;
    const AVChromaLocation location = f->chroma_location;
    // Where chroma sample 0 sits, in luma samples.
    const bool between = location == AVCHROMA_LOC_CENTER || location == AVCHROMA_LOC_TOP ||
                         location == AVCHROMA_LOC_BOTTOM;
    const double across = shiftX && between ? 0.5 : 0;
    const double down = !shiftY ? 0
                        : location == AVCHROMA_LOC_TOPLEFT || location == AVCHROMA_LOC_TOP ? 0
                        : location == AVCHROMA_LOC_BOTTOMLEFT || location == AVCHROMA_LOC_BOTTOM ? 1
                                                                                              : 0.5;
    auto chroma = [&](int c) {
        const int w = AV_CEIL_RSHIFT(f->width, shiftX), h = AV_CEIL_RSHIFT(f->height, shiftY);
        auto taps = [](double t, int n, int* first, int* second, double* part) {
            const double base = std::floor(t);
            *part = t - base;
            *first = std::clamp(int(base), 0, n - 1);
            *second = std::clamp(int(base) + 1, 0, n - 1);
        };
        int x0, x1, y0, y1;
        double fx, fy;
        taps((x - across) / (1 << shiftX), w, &x0, &x1, &fx);
        taps((y - down) / (1 << shiftY), h, &y0, &y1, &fy);
        return (1 - fy) * ((1 - fx) * sampleOf(f, c, x0, y0) + fx * sampleOf(f, c, x1, y0)) +
               fy * ((1 - fx) * sampleOf(f, c, x0, y1) + fx * sampleOf(f, c, x1, y1));
    };
    const double kr = f->colorspace == AVCOL_SPC_SMPTE170M     ? 0.299
                      : f->colorspace == AVCOL_SPC_BT2020_NCL ? 0.2627
                                                               : 0.2126;
    const double kb = f->colorspace == AVCOL_SPC_SMPTE170M     ? 0.114
                      : f->colorspace == AVCOL_SPC_BT2020_NCL ? 0.0593
                                                               : 0.0722;
    const double kg = 1 - kr - kb;
    const bool full = f->color_range == AVCOL_RANGE_JPEG || std::string(d->name).starts_with("yuvj");
    const double unit = std::ldexp(1.0, depth - 8), top = std::ldexp(1.0, depth) - 1;
    const double luma = (sampleOf(f, 0, x, y) - (full ? 0 : 16 * unit)) / (full ? top : 219 * unit);
    const double u = (chroma(1) - 128 * unit) / (full ? top : 224 * unit);
    const double v = (chroma(2) - 128 * unit) / (full ? top : 224 * unit);
    const double r = luma + (2 - 2 * kr) * v, b = luma + (2 - 2 * kb) * u;
    const double g = (luma - kr * r - kb * b) / kg;
    return {255 * r, 255 * g, 255 * b};
}

std::uint32_t exactPixel(const AVFrame* f, int x, int y) {
    const auto [r, g, b] = exactColour(f, x, y);
    auto eight = [](double c) { return std::uint32_t(std::clamp(std::lround(c), 0L, 255L)); };
    return packPixel(255, eight(r), eight(g), eight(b));
}

// Pictures of 4:2:0 and 4:2:2 noise, odd in size, with chroma sited each
// way a frame may say (beside or between its luma samples across; on,
// between or below its rows down): every pixel has the colour worked out in
// doubles from the chroma taken linearly at its own place.
TEST(FrameConversion, ChromaIsTakenWhereTheFrameSitesIt) {
    constexpr int width = 37, height = 21;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_NV12};
    const AVChromaLocation locations[] = {AVCHROMA_LOC_LEFT, AVCHROMA_LOC_CENTER, AVCHROMA_LOC_TOPLEFT,
                                          AVCHROMA_LOC_TOP,  AVCHROMA_LOC_BOTTOMLEFT, AVCHROMA_LOC_BOTTOM};
    std::mt19937 random(11);
    for (AVPixelFormat format : formats)
        for (AVChromaLocation location : locations) {
            const std::string name = std::string(av_get_pix_fmt_name(format)) + " " + av_chroma_location_name(location);
            ff::Frame f = noisePicture(width, height, format, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, location, random);
            ASSERT_TRUE(f) << name;
            ff::BGRAConverter converter;
            auto converted = converter.convert(f.get());
            ASSERT_TRUE(converted) << name;
            int worst = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    worst = std::max(worst, channelDistance(converted->view().at(x, y), exactPixel(f.get(), x, y)));
            // A step of 8-bit rounding.
            EXPECT_LE(worst, 1) << name;
        }
}

// Noise in layouts of each depth, subsampling and arrangement, with each
// matrix and range, converted by each version of the row loops: channels
// come out as a conversion in doubles rounds them, but for a few of them
// one step off (the factors' own rounding), as many up as down. Rounding
// each product on its own, or flooring it, puts two to ten times as many
// one step off.
TEST(FrameConversion, ColoursAreRoundedAsAnExactConversionRoundsThem) {
    constexpr int width = 96, height = 64;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P,     AV_PIX_FMT_NV12,        AV_PIX_FMT_YUV422P10LE,
                                     AV_PIX_FMT_P010LE,      AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUVA444P12LE};
    std::mt19937 random(3);
    for (AVPixelFormat format : formats)
        for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT2020_NCL})
            for (AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
                ff::Frame f = noisePicture(width, height, format, space, range, AVCHROMA_LOC_UNSPECIFIED, random);
                ASSERT_TRUE(f);
                const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
                if (d->flags & AV_PIX_FMT_FLAG_ALPHA) {  // opaque: the colours alone
                    const std::vector<std::uint16_t> opaque(width, std::uint16_t((1u << d->comp[3].depth) - 1));
                    std::memset(f->data[3], 0, std::size_t(f->linesize[3]) * std::size_t(height));
                    for (int y = 0; y < height; ++y)
                        av_write_image_line2(opaque.data(), f->data, f->linesize, d, 0, y, 3, width, 2);
                }
                std::vector<std::array<double, 3>> exact;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) exact.push_back(exactColour(f.get(), x, y));
                for (ff::RowInstructions version : ff::rowInstructionsHere()) {
                    const std::string name = std::string(d->name) + " " + av_color_space_name(space) +
                                             (range == AVCOL_RANGE_JPEG ? " full" : " limited") + " version " +
                                             std::to_string(int(version));
                    ff::BGRAConverter converter(version);
                    auto converted = converter.convert(f.get());
                    ASSERT_TRUE(converted) << name;
                    int worst = 0, off = 0, inRange = 0;
                    double drift = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            const std::uint32_t p = converted->view().at(x, y);
                            const std::array<double, 3>& e = exact[std::size_t(y * width + x)];
                            const int got[] = {int(redOf(p)), int(greenOf(p)), int(blueOf(p))};
                            for (int c = 0; c < 3; ++c) {
                                const int error = got[c] - int(std::clamp(std::lround(e[c]), 0L, 255L));
                                worst = std::max(worst, std::abs(error));
                                off += error != 0;
                                if (e[c] > 0.5 && e[c] < 254.5) ++inRange, drift += error;
                            }
                        }
                    EXPECT_LE(worst, 1) << name;
                    // Channels one step off: 0.03 to 0.22 % of them here
                    // (1.3 % floored, about 1 % each product rounded).
                    EXPECT_LT(double(off) / (3.0 * width * height), 0.004) << name;
                    // Mean error of the channels not clamped, in steps: at
                    // most 0.0025 here.
                    ASSERT_GT(inRange, 0) << name;
                    EXPECT_LT(std::abs(drift / inRange), 0.004) << name;
                }
            }
}

// Pictures whose alpha takes every value of its depth: each becomes the
// nearest 8-bit alpha, and each colour is the one the same picture gives
// opaque, premultiplied as the engine premultiplies (× alpha ÷ 255,
// rounded), by each version of the row loops.
TEST(FrameConversion, AlphaIsTakenToEightBitsAndPremultipliedAsTheEngineDoes) {
    const std::pair<AVPixelFormat, AVPixelFormat> formats[] = {{AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUV420P},
                                                               {AV_PIX_FMT_YUVA422P10LE, AV_PIX_FMT_YUV422P10LE},
                                                               {AV_PIX_FMT_YUVA444P12LE, AV_PIX_FMT_YUV444P12LE}};
    std::mt19937 random(9);
    for (const auto& [format, opaqueFormat] : formats) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        const int top = (1 << d->comp[3].depth) - 1;
        constexpr int width = 131;  // a remainder after each version's vector loops
        const int height = (top + 1 + width - 1) / width;
        ff::Frame f = noisePicture(width, height, format, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG,
                                   AVCHROMA_LOC_UNSPECIFIED, random);
        ASSERT_TRUE(f);
        std::vector<std::uint16_t> alpha(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = std::uint16_t(std::min<std::size_t>(i, top));
        std::memset(f->data[3], 0, std::size_t(f->linesize[3]) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            av_write_image_line2(alpha.data() + std::size_t(y) * width, f->data, f->linesize, d, 0, y, 3, width, 2);
        // The same planes, without alpha.
        ff::Frame opaque = ff::makeFrame();
        ASSERT_GE(av_frame_ref(opaque.get(), f.get()), 0);
        opaque->format = opaqueFormat;
        for (ff::RowInstructions version : ff::rowInstructionsHere()) {
            const std::string name = std::string(d->name) + " version " + std::to_string(int(version));
            ff::BGRAConverter converter(version), opaqueConverter(version);
            auto converted = converter.convert(f.get());
            auto colours = opaqueConverter.convert(opaque.get());
            ASSERT_TRUE(converted && colours) << name;
            int differ = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned a = (alpha[std::size_t(y * width + x)] * 255u + unsigned(top) / 2) / unsigned(top);
                    const std::uint32_t c = colours->view().at(x, y);
                    auto times = [a](unsigned v) { return (v * a + 127) / 255; };
                    const std::uint32_t expected = packPixel(a, times(redOf(c)), times(greenOf(c)), times(blueOf(c)));
                    differ += converted->view().at(x, y) != expected;
                }
            EXPECT_EQ(differ, 0) << name << ": pixels otherwise";
        }
    }
}

// Noise in every layout the converter reads itself, every bit of every
// plane at random (samples out of range included), at widths that leave
// each version's vector loops a remainder, with chroma sited every way: each
// version of the row loops this processor runs gives the portable loops'
// pixels.
TEST(FrameConversion, EveryVersionOfTheRowLoopsGivesTheSamePixels) {
    const std::vector<ff::RowInstructions> versions = ff::rowInstructionsHere();
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_GE(versions.size(), 2u) << "the portable loops and SSE2 at least";
#else
    ASSERT_EQ(versions, std::vector{ff::RowInstructions::portable}) << "x86's versions run on x86 alone";
#endif
    const AVChromaLocation locations[] = {AVCHROMA_LOC_UNSPECIFIED, AVCHROMA_LOC_CENTER, AVCHROMA_LOC_TOPLEFT,
                                          AVCHROMA_LOC_TOP, AVCHROMA_LOC_BOTTOMLEFT, AVCHROMA_LOC_BOTTOM};
    unsigned seed = 5;
    for (AVPixelFormat format : ff::yuvLayoutsReadHere())
        for (const auto& [width, height] : {std::pair{131, 9}, std::pair{70, 5}, std::pair{2, 3}})
            for (AVChromaLocation location : locations) {
                const std::string name = std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(width) + "x" +
                                         std::to_string(height) + " " + av_chroma_location_name(location);
                ff::Frame f = ff::makeFrame();
                f->width = width;
                f->height = height;
                f->format = format;
                f->chroma_location = location;
                f->color_range = location == AVCHROMA_LOC_TOP ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
                f->colorspace = location == AVCHROMA_LOC_CENTER ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
                ASSERT_GE(av_frame_get_buffer(f.get(), 64), 0) << name;
                for (int p = 0; p < 4 && f->buf[p]; ++p)
                    for (std::size_t i = 0; i < f->buf[p]->size; ++i)
                        f->buf[p]->data[i] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
                std::vector<Raster> out;
                for (ff::RowInstructions version : versions) {
                    ff::BGRAConverter converter(version);
                    auto converted = converter.convert(f.get());
                    ASSERT_TRUE(converted) << name;
                    out.push_back(*converted);
                }
                for (std::size_t v = 1; v < out.size(); ++v) {
                    int differ = 0;
                    for (std::size_t k = 0; k < out[0].pixels.size(); ++k) differ += out[v].pixels[k] != out[0].pixels[k];
                    EXPECT_EQ(differ, 0) << name << ": pixels version " << v << " gives otherwise";
                }
            }
}

// A picture's pixel block goes to the next picture only once no one holds
// it: a picture still held keeps its pixels while others are converted.
TEST(FrameConversion, APictureLetGoLendsItsBlockToTheNextAndOneHeldKeepsIts) {
    Raster red(640, 480), blue(640, 480);  // blocks large enough to keep
    std::fill(red.pixels.begin(), red.pixels.end(), packPixel(255, 255, 0, 0));
    std::fill(blue.pixels.begin(), blue.pixels.end(), packPixel(255, 0, 0, 255));
    ff::Frame redPicture = pictureOf(red, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ff::Frame bluePicture = pictureOf(blue, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ff::BGRAConverter converter;
    auto first = converter.convert(redPicture.get());
    const Raster firstPixels = *first;
    auto second = converter.convert(bluePicture.get());
    EXPECT_NE(second->pixels.data(), first->pixels.data());
    EXPECT_EQ(*first, firstPixels) << "a picture held keeps its pixels";
    const std::uint32_t* block = first->pixels.data();
    first.reset();
    // What the system would hand out next for a block of that size.
    const Raster elsewhere = Raster::uninitialized(red.width, red.height);
    auto third = converter.convert(bluePicture.get());
    EXPECT_EQ(third->pixels.data(), block) << "the block let go is the next picture's";
    EXPECT_EQ(*third, *second);
}

// Blocks kept for pictures to come go back to the system with the
// converter, or when the picture size changes, even while pictures it
// converted are still held.
TEST(FrameConversion, BlocksKeptForTheNextPicturesGoWithTheConverter) {
    Raster red(640, 480), small(320, 240);  // a mapped block and a smaller one
    std::fill(red.pixels.begin(), red.pixels.end(), packPixel(255, 255, 0, 0));
    ff::Frame picture = pictureOf(red, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ff::Frame smaller = pictureOf(small, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    std::shared_ptr<const Raster> held;
    std::shared_ptr<PixelBufferPool> pool;
    {
        ff::BGRAConverter converter;
        auto first = converter.convert(picture.get());
        held = converter.convert(picture.get());
        pool = held->pixels.get_allocator().pool;
        ASSERT_TRUE(pool);
        first.reset();
        EXPECT_EQ(pool->heldBytes(), PixelBufferPool::blockBytes(red.pixels.size() * 4)) << "kept for the next picture";
        EXPECT_TRUE(converter.convert(smaller.get()));
        EXPECT_EQ(pool->heldBytes(), 0u) << "no picture of that size comes any more";
    }
    held.reset();
    EXPECT_EQ(pool->heldBytes(), 0u);
}

// A picture of noise in every layout, converted once as the processor
// allows and once with FFmpeg's processor-specific code turned off, and the
// same through the writer and back: the same pixels either way.
TEST(FrameConversion, PixelsAreTheSameWhicheverOfTheProcessorsInstructionsFFmpegUses) {
    Raster noise(70, 38);  // odd halves: a last chroma column and row of their own
    unsigned seed = 7;
    for (std::uint32_t& p : noise.pixels) p = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12,      AV_PIX_FMT_YUV422P10LE,
                                     AV_PIX_FMT_P010LE,  AV_PIX_FMT_YUVA420P,  AV_PIX_FMT_GBRP,
                                     AV_PIX_FMT_RGB24,   AV_PIX_FMT_YUV410P};
    const testing::TemporaryFolder dir("klipo-conversion-processors");
    auto convertAll = [&](const char* movie) {
        std::vector<Raster> out;
        for (AVPixelFormat format : formats) {
            ff::Frame picture = pictureOf(noise, format, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
            ff::BGRAConverter converter;
            auto converted = picture ? converter.convert(picture.get()) : nullptr;
            out.push_back(converted ? *converted : Raster());
        }
        VideoWriter writer(dir / movie);
        VideoWriter::Settings s;
        s.width = noise.width;
        s.height = noise.height;
        s.bt709 = true;
        s.lossless = true;
        EXPECT_FALSE(writer.addInput(s));
        EXPECT_FALSE(writer.start());
        EXPECT_FALSE(writer.append(noise.view(), 0));
        EXPECT_FALSE(writer.finish());
        int w = 0, h = 0;
        for (const auto& bgra : testing::decodeAll(dir / movie, &w, &h)) {
            Raster r(w, h);
            std::memcpy(r.pixels.data(), bgra.data(), bgra.size());
            out.push_back(std::move(r));
        }
        return out;
    };
    const std::vector<Raster> asFound = convertAll("as-found.mov");
    av_force_cpu_flags(0);
    const std::vector<Raster> plain = convertAll("plain.mov");
    av_force_cpu_flags(-1);
    ASSERT_EQ(asFound.size(), std::size(formats) + 1);
    ASSERT_EQ(plain.size(), asFound.size());
    for (std::size_t i = 0; i < asFound.size(); ++i) {
        const std::string name = i < std::size(formats) ? av_get_pix_fmt_name(formats[i]) : "the writer's movie";
        ASSERT_GT(asFound[i].width, 0) << name;
        int differ = 0;
        for (std::size_t k = 0; k < asFound[i].pixels.size(); ++k) differ += asFound[i].pixels[k] != plain[i].pixels[k];
        EXPECT_EQ(differ, 0) << name << ": pixels that differ";
    }
}

}  // namespace
}  // namespace klipo
