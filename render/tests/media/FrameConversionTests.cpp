#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    const int* matrix = sws_getCoefficients(space == AVCOL_SPC_SMPTE170M ? SWS_CS_ITU601 : SWS_CS_ITU709);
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
    struct Case {
        AVPixelFormat format;
        bool alpha;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, false},     {AV_PIX_FMT_YUVJ420P, false},    {AV_PIX_FMT_NV12, false},
        {AV_PIX_FMT_NV21, false},        {AV_PIX_FMT_YUV422P, false},     {AV_PIX_FMT_YUV444P, false},
        {AV_PIX_FMT_YUYV422, false},     {AV_PIX_FMT_UYVY422, false},     {AV_PIX_FMT_YUV420P10LE, false},
        {AV_PIX_FMT_YUV422P10LE, false}, {AV_PIX_FMT_P010LE, false},      {AV_PIX_FMT_YUV444P12LE, false},
        {AV_PIX_FMT_YUV420P16LE, false}, {AV_PIX_FMT_YUVA420P, true},     {AV_PIX_FMT_YUVA444P10LE, true},
        {AV_PIX_FMT_GBRP, false},        {AV_PIX_FMT_RGB24, false},
    };
    for (const Case& c : cases) {
        const Raster straight = colourBlocks(c.alpha);
        Raster source = straight;  // what the engine holds: premultiplied
        for (std::uint32_t& p : source.pixels) {
            const unsigned a = alphaOf(p);
            auto times = [a](unsigned v) { return (v * a + 127) / 255; };
            p = packPixel(a, times(redOf(p)), times(greenOf(p)), times(blueOf(p)));
        }
        for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M})
            for (AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
                const std::string name = std::string(av_get_pix_fmt_name(c.format)) +
                                         (space == AVCOL_SPC_BT709 ? " 709" : " 601") +
                                         (range == AVCOL_RANGE_JPEG ? " full" : " limited");
                if (c.format == AV_PIX_FMT_YUVJ420P && range != AVCOL_RANGE_JPEG) continue;
                ff::Frame picture = pictureOf(straight, c.format, space, range);
                ASSERT_TRUE(picture) << name;
                ff::BGRAConverter converter;
                auto converted = converter.convert(picture.get());
                ASSERT_TRUE(converted) << name;
                ASSERT_EQ(converted->width, source.width);
                ASSERT_EQ(converted->height, source.height);
                // Inner pixels only; a step of 8-bit rounding each way, and
                // what an 8-bit alpha's premultiplying adds.
                for (int x = 2; x < source.width; x += 8)
                    for (int y = 2; y < 6; ++y)
                        EXPECT_LE(channelDistance(converted->view().at(x + 2, y), source.view().at(x + 2, y)), 3)
                            << name << " at " << x + 2 << "," << y;
            }
    }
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
