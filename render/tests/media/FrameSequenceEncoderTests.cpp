/*
 * Drives the encoder end to end: each movie test builds an encoder on a fresh folder, feeds it
 * frames, calls finish, and then reads the file back to compare container facts or decoded pixels
 * with what was painted. Frames go in either whole through append, or as strips that frameRows
 * lends and appendFrameRows hands back, top to bottom. Stills, bit rate and frame length are
 * static functions and are checked without an encoder. Decoded pixels are compared within a few
 * levels, since the codecs and colour conversions are lossy, and each test removes its folder as
 * its last step.
 */
#include "render/media/FrameSequenceEncoder.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/support/Failure.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageGeometry.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::inspectVideo;

// Writes a whole movie of count numbered test frames. Each Raster dies at the end of its loop
// pass, so this relies on append not keeping the view. finish has to run before a caller inspects
// the file, because it completes the movie.
void writeFrames(const fs::path& path, int w, int h, int fps, CompositionVideoCodec codec, OutputContainer container,
                 int count) {
    FrameSequenceEncoder encoder(path, w, h, fps, codec, container);
    for (int i = 0; i < count; ++i) {
        Raster frame = testing::testFrame(w, h, i);
        encoder.append(frame.view(), i);
    }
    encoder.finish();
}

// Reads the file in binary mode so no byte is translated. The extra parentheses around the first
// iterator stop the line from being parsed as a function declaration. A file that can't be opened
// gives an empty string, which makes the searches below fail.
std::string fileBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One row of the codec table: the first two fields are what the encoder is asked for, the rest is
// what must be found in the finished file.
struct CodecCase {
    CompositionVideoCodec codec;
    // The container requested, not necessarily the one written: ProRes asked for as mp4 is
    // expected to carry the QuickTime brand.
    OutputContainer container;
    const char* brand;        // QuickTime "qt  " or an MPEG-4 brand
    const char* codecName;
    int profile;              // -99 = not checked
    const char* pixelFormat;  // as the decoder reports it (ProRes 4444 decodes to 12 bits)
    std::uint32_t tag;        // 0 = not checked
};

class MovieCodecs : public ::testing::TestWithParam<CodecCase> {};

// Runs once per table row. Six frames at 30 fps on a 600-unit timescale last 600 / 30 = 20 units
// each, so the times run 0, 20, 40 up to 100.
TEST_P(MovieCodecs, WritesTheCodecProfilePixelFormatColourTagsAndFrameTimes) {
    const CodecCase& c = GetParam();
    fs::path dir = testing::freshFolder("codecs");
    // The test doesn't create "nested", so the encoder has to make missing parent folders. The
    // extension .out names no container, so the format must follow from the arguments and not from
    // the file name.
    fs::path out = dir / "nested" / ("movie-" + std::string(rawValue(c.codec)) + ".out");
    writeFrames(out, 320, 240, 30, c.codec, c.container, 6);

    auto info = inspectVideo(out);
    EXPECT_EQ(info.majorBrand, c.brand);
    EXPECT_EQ(info.codec, c.codecName);
    if (c.profile != -99) { EXPECT_EQ(info.profile, c.profile); }
    EXPECT_EQ(info.pixelFormat, c.pixelFormat);
    if (c.tag) { EXPECT_EQ(info.codecTag, c.tag); }
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    // All three colour tags are checked because a player picks its YUV to RGB conversion from
    // them; a missing or different tag would shift the colours even when the samples are right.
    EXPECT_EQ(info.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(info.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(info.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(info.timescale, 600);
    EXPECT_EQ(info.pts, (std::vector<std::int64_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(info.audioStreams, 0);
    EXPECT_TRUE(info.moovBeforeMdat) << "the index belongs at the front";
    fs::remove_all(dir);
}

// Packs four characters with the first in the lowest byte, the order FFmpeg uses for codec tags:
// 'a','v','c','1' becomes 0x31637661. Each char goes through uint8_t first so that a negative char
// can't spread its sign bit over the higher bytes.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}

// HEVC is expected as hvc1 in both containers, the tag Apple's players look for. The 4444 row asks
// for mp4 alone, so it also covers the switch to QuickTime.
INSTANTIATE_TEST_SUITE_P(
    EveryCodecAndContainer, MovieCodecs,
    ::testing::Values(
        CodecCase{CompositionVideoCodec::h264, OutputContainer::mp4, "isom", "h264", 100, "yuv420p", fourcc('a', 'v', 'c', '1')},
        CodecCase{CompositionVideoCodec::h264, OutputContainer::mov, "qt  ", "h264", 100, "yuv420p", 0},
        CodecCase{CompositionVideoCodec::hevc, OutputContainer::mp4, "isom", "hevc", -99, "yuv420p", fourcc('h', 'v', 'c', '1')},
        CodecCase{CompositionVideoCodec::hevc, OutputContainer::mov, "qt  ", "hevc", -99, "yuv420p", fourcc('h', 'v', 'c', '1')},
        CodecCase{CompositionVideoCodec::proRes422HQ, OutputContainer::mov, "qt  ", "prores", 3, "yuv422p10le", fourcc('a', 'p', 'c', 'h')},
        // The mp4 muxer refuses ProRes: it always goes into QuickTime.
        CodecCase{CompositionVideoCodec::proRes422HQ, OutputContainer::mp4, "qt  ", "prores", 3, "yuv422p10le", 0},
        CodecCase{CompositionVideoCodec::proRes4444, OutputContainer::mp4, "qt  ", "prores", 4, "yuva444p12le", fourcc('a', 'p', '4', 'h')}));

// The rate is width × height × fps / 2, for example 1920 × 1080 × 60 / 2 = 62208000.
TEST(FrameSequenceEncoder, BitRateIsHalfABitPerPixelPerFrameAndReachesTheEncoder) {
    EXPECT_EQ(FrameSequenceEncoder::averageBitRate(1920, 1080, 60), 62208000);
    EXPECT_EQ(FrameSequenceEncoder::averageBitRate(1080, 1920, 30), 31104000);
    // A frame rate of 0 counts as 1, so the result is 320 × 240 / 2 = 38400 and not zero.
    EXPECT_EQ(FrameSequenceEncoder::averageBitRate(320, 240, 0), 38400);
    EXPECT_EQ(FrameSequenceEncoder::averageBitRate(321, 241, 1), 38680);  // 38680.5 truncated

    // Both encoders record their rate-control settings (in kbit/s) in the stream.
    fs::path dir = testing::freshFolder("bitrate");
    writeFrames(dir / "a.mp4", 320, 240, 30, CompositionVideoCodec::h264, OutputContainer::mp4, 2);
    writeFrames(dir / "b.mp4", 320, 240, 30, CompositionVideoCodec::hevc, OutputContainer::mp4, 2);
    // 320 × 240 × 30 / 2 is 1152000 bit/s, or 1152 kbit/s. The trailing space in the search text
    // keeps a longer number such as 11520 from matching.
    EXPECT_NE(fileBytes(dir / "a.mp4").find("bitrate=1152 "), std::string::npos);
    EXPECT_NE(fileBytes(dir / "b.mp4").find("bitrate=1152 "), std::string::npos);
    fs::remove_all(dir);
}

// Frame length is 600 / fps in whole units, with the remainder dropped, and a rate of 0 gives 600.
TEST(FrameSequenceEncoder, FrameTimesAreIndexTimesTheIntegerFrameLength) {
    struct Case { int fps; std::int64_t perFrame; };
    for (Case c : {Case{24, 25}, Case{25, 24}, Case{30, 20}, Case{48, 12}, Case{60, 10}, Case{0, 600}})
        EXPECT_EQ(FrameSequenceEncoder::timeValuePerFrame(c.fps), c.perFrame) << c.fps;

    fs::path dir = testing::freshFolder("times");
    // 48 fps is the uneven case: 600 / 48 is 12.5 and becomes 12, so frame 60 sits at 60 × 12 =
    // 720 and not at 750. Times must be multiples of the truncated length, not rounded one by one.
    // 61 frames are written so that index 60 exists.
    for (int fps : {24, 48, 60}) {
        fs::path out = dir / ("t" + std::to_string(fps) + ".mp4");
        writeFrames(out, 64, 48, fps, CompositionVideoCodec::h264, OutputContainer::mp4, 61);
        auto info = inspectVideo(out);
        ASSERT_EQ(info.pts.size(), 61u) << fps;
        EXPECT_EQ(info.pts[1], 600 / fps) << fps;
        EXPECT_EQ(info.pts[60], 60 * (600 / fps)) << fps;  // at 60 fps frame 60 is at 600/600 s
    }
    fs::remove_all(dir);
}

TEST(FrameSequenceEncoder, ColoursSurviveTheBT709RoundTripAndProRes4444KeepsAlpha) {
    fs::path dir = testing::freshFolder("colour");
    // Flat colours so the comparison measures the matrix, not the codec's detail loss.
    Raster flat(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            bool left = x < 32;
            // left: opaque orange; right: half-transparent blue, premultiplied.
            flat.view().at(x, y) = left ? packPixel(255, 240, 140, 20) : packPixel(128, 10, 30, 100);
        }
    // One codec without alpha and one with it. For H.264 only the opaque left half is compared,
    // because the see-through half can't come back as it went in.
    for (auto codec : {CompositionVideoCodec::h264, CompositionVideoCodec::proRes4444}) {
        fs::path out = dir / (std::string(rawValue(codec)) + ".mov");
        {
            // The inner scope destroys the encoder before the file is decoded.
            FrameSequenceEncoder e(out, 64, 48, 30, codec, OutputContainer::mov);
            e.append(flat.view(), 0);
            e.finish();
        }
        int w = 0, h = 0;
        auto frames = testing::decodeAll(out, &w, &h);
        ASSERT_EQ(frames.size(), 1u);
        // Decoded frames are BGRA bytes with no padding between rows, so a pixel starts at (y × w
        // + x) × 4. Column 8 of row 24 lies well inside the left half, away from the edge where
        // chroma is shared between the two colours.
        const std::uint8_t* orange = frames[0].data() + (24 * w + 8) * 4;
        // 8-bit 4:2:0 and a matrix round trip: a few levels of error, not tens.
        EXPECT_NEAR(orange[0], 20, 4);
        EXPECT_NEAR(orange[1], 140, 4);
        EXPECT_NEAR(orange[2], 240, 4);
        if (codec == CompositionVideoCodec::proRes4444) {
            const std::uint8_t* blue = frames[0].data() + (24 * w + 56) * 4;
            EXPECT_NEAR(blue[3], 128, 2);
            EXPECT_NEAR(blue[0], 199, 4);  // 100 unpremultiplied by 128/255
        }
    }
    fs::remove_all(dir);
}

// Frames are converted and encoded while the caller paints the next ones:
// the writer keeps its own copy of each frame it is handed.
TEST(FrameSequenceEncoder, TakesACopyOfEachFrameBeforeTheCallerReusesIt) {
    fs::path dir = testing::freshFolder("handover");
    fs::path out = dir / "grey.mov";
    Raster canvas(64, 48);
    auto paint = [&](std::uint32_t level) {
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), packPixel(255, level, level, level));
    };
    const int count = 8;
    {
        FrameSequenceEncoder e(out, 64, 48, 30, CompositionVideoCodec::proRes422HQ, OutputContainer::mov);
        for (int i = 0; i < count; ++i) {
            // Levels run from 20 to 195, so every frame has its own grey and none comes near the
            // 255 painted over it afterwards. A frame read too late would decode as white, and a
            // mixed-up order would be off by at least 25.
            paint(20 + 25 * i);
            e.append(canvas.view(), i);
            paint(255);  // the next frame's painting starts at once
        }
        e.finish();
    }
    int w = 0, h = 0;
    auto frames = testing::decodeAll(out, &w, &h);
    ASSERT_EQ(frames.size(), std::size_t(count));
    // Byte 1 is green, which equals the painted level because the frames are grey.
    for (int i = 0; i < count; ++i) EXPECT_NEAR(frames[i][(24 * w + 32) * 4 + 1], 20 + 25 * i, 3) << i;
    fs::remove_all(dir);
}

// Frames painted straight into the encoder's own rows, whole or in parts,
// mixed with frames handed over, encode as the frames handed over do; a
// straight-alpha codec gets them unpremultiplied as well.
TEST(FrameSequenceEncoder, FramesPaintedIntoItsRowsEncodeLikeFramesHandedOver) {
    fs::path dir = testing::freshFolder("lent");
    const int count = 6, w = 64, h = 48;
    // Paints one strip whose first row is row top of the frame. Red tells the frame and green the
    // absolute row (at most 47 × 5 = 235), so a strip placed wrongly shows up. On the right, blue
    // is at most 47 + 5 = 52, which stays below the alpha of 128 as premultiplied colour must.
    auto paint = [](RasterView into, int top, int frame) {
        const std::uint32_t level = 20 + 25 * std::uint32_t(frame);
        for (int y = 0; y < into.height; ++y)
            for (int x = 0; x < into.width; ++x)
                into.at(x, y) = x < 32 ? packPixel(255, level, std::uint32_t(top + y) * 5, 0)
                                       : packPixel(128, 0, 0, std::uint32_t(top + y + frame));
    };
    // Each frame's parts: the whole frame handed over, lent whole, or lent
    // in uneven strips.
    const std::vector<std::vector<int>> parts{{}, {0, h}, {0, 10, 31, h}, {0, 1, h}, {}, {0, 20, 47, h}};
    for (auto codec : {CompositionVideoCodec::h264, CompositionVideoCodec::proRes422HQ, CompositionVideoCodec::proRes4444}) {
        const std::string name(rawValue(codec));
        // The first pass hands every frame over and gives the reference file; the second lends
        // rows wherever the frame's list isn't empty.
        for (bool lent : {false, true}) {
            FrameSequenceEncoder e(dir / (name + (lent ? "-lent.mov" : ".mov")), w, h, 30, codec, OutputContainer::mov);
            Raster canvas(w, h);
            for (int i = 0; i < count; ++i) {
                // The list holds strip boundaries, not heights: {0, 10, 31, 48} means rows 0 to 9,
                // 10 to 30 and 31 to 47. An empty list means append is used even in the lent pass,
                // which tests switching between the two ways within one movie.
                const std::vector<int>& rows = parts[std::size_t(i)];
                if (!lent || rows.empty()) {
                    paint(canvas.view(), 0, i);
                    e.append(canvas.view(), i);
                    continue;
                }
                for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
                    // Each loan is painted and returned before the next is asked for, and the
                    // strips must follow on from each other. The same frame index is passed for
                    // every strip of a frame.
                    RasterView into = e.frameRows(rows[k], rows[k + 1] - rows[k]);
                    ASSERT_EQ(into.height, rows[k + 1] - rows[k]);
                    paint(into, rows[k], i);
                    e.appendFrameRows(i);
                }
            }
            e.finish();
        }
        int fw = 0, fh = 0;
        auto handed = testing::decodeAll(dir / (name + ".mov"), &fw, &fh);
        auto painted = testing::decodeAll(dir / (name + "-lent.mov"), &fw, &fh);
        ASSERT_EQ(painted.size(), std::size_t(count)) << name;
        // Two x264 encoders of the same frames differ, so only ProRes is
        // held to the frames handed over bit for bit.
        const bool exact = codec != CompositionVideoCodec::h264;
        // ProRes's quantising and the colour conversions, whose
        // processor-specific paths round apart (arm64's by a level more).
        const int tolerance = exact ? 4 : 8;
        for (int i = 0; i < count; ++i) {
            if (exact) {
                EXPECT_EQ(painted[i], handed[i]) << name << " frame " << i;
            }
            EXPECT_NEAR(painted[i][(24 * fw + 8) * 4 + 2], 20 + 25 * i, tolerance) << name << " frame " << i;
            // In frame 2, split at rows 10 and 31, these three rows fall into three different
            // strips.
            for (int y : {4, 24, 40})  // each row where it was painted
                EXPECT_NEAR(painted[i][(y * fw + 8) * 4 + 1], y * 5, tolerance) << name << " frame " << i << " row " << y;
            if (codec == CompositionVideoCodec::proRes4444) {
                EXPECT_NEAR(painted[i][(24 * fw + 56) * 4 + 3], 128, 2) << i;
                // The file holds straight alpha, so blue is scaled up by 255 / 128: in frame 0,
                // row 24 gives 24 × 255 / 128 = 47.
                EXPECT_NEAR(painted[i][(24 * fw + 56) * 4 + 0], (24 + i) * 255 / 128, 4) << i;  // unpremultiplied
            }
        }
    }
    fs::remove_all(dir);
}

// Parts out of order, and a file ended inside a frame, are failures rather
// than frames of someone else's rows.
TEST(FrameSequenceEncoder, RowsOutOfOrderOrUnfinishedFail) {
    fs::path dir = testing::freshFolder("lent-misuse");
    for (auto codec : {CompositionVideoCodec::h264, CompositionVideoCodec::proRes422HQ}) {
        FrameSequenceEncoder skips(dir / "skips.mov", 32, 24, 30, codec, OutputContainer::mov);
        // The first strip of a frame has to start at row 0.
        EXPECT_THROW(skips.frameRows(8, 8), Failure);

        FrameSequenceEncoder unfinished(dir / "unfinished.mov", 32, 24, 30, codec, OutputContainer::mov);
        unfinished.frameRows(0, 8);
        unfinished.appendFrameRows(0);
        // Rows 0 to 7 are already in, so the next strip must start at row 8; going back to 0
        // before the frame is full is refused.
        EXPECT_THROW(unfinished.frameRows(0, 8), Failure);

        FrameSequenceEncoder ended(dir / "ended.mov", 32, 24, 30, codec, OutputContainer::mov);
        ended.frameRows(0, 20);
        ended.appendFrameRows(0);
        // Only 20 of the 24 rows arrived, so finish must throw and not write a partly painted
        // frame.
        EXPECT_THROW(ended.finish(), Failure);
    }
    fs::remove_all(dir);
}

// 4:2:0 stores one chroma sample per 2 × 2 block of pixels, so both sides must be even. The
// refusal comes from the constructor, before any frame is given. ProRes must keep 65 × 49 as it
// is, without rounding.
TEST(FrameSequenceEncoder, RefusesOddSizesForFourTwoZeroCodecsButNotProRes) {
    fs::path dir = testing::freshFolder("odd");
    try {
        FrameSequenceEncoder e(dir / "odd.mp4", 321, 240, 30, CompositionVideoCodec::h264, OutputContainer::mp4);
        FAIL() << "an odd width must be refused";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "H.264 needs an even width and height; 321 × 240 has an odd side.");
    }
    EXPECT_THROW(FrameSequenceEncoder(dir / "odd2.mp4", 320, 241, 30, CompositionVideoCodec::hevc, OutputContainer::mp4),
                 Failure);
    for (auto codec : {CompositionVideoCodec::proRes422HQ, CompositionVideoCodec::proRes4444}) {
        writeFrames(dir / "odd.mov", 65, 49, 30, codec, OutputContainer::mov, 2);
        auto info = inspectVideo(dir / "odd.mov");
        EXPECT_EQ(info.width, 65);
        EXPECT_EQ(info.height, 49);
        EXPECT_EQ(info.pts.size(), 2u);
    }
    fs::remove_all(dir);
}

TEST(FrameSequenceEncoder, ReplacesAnOldFileAndReportsAnUnwritableDestination) {
    fs::path dir = testing::freshFolder("replace");
    writeFrames(dir / "m.mp4", 64, 48, 30, CompositionVideoCodec::h264, OutputContainer::mp4, 10);
    // The second movie is shorter than the first, so frames left over from the old file would show
    // in the count.
    writeFrames(dir / "m.mp4", 64, 48, 30, CompositionVideoCodec::h264, OutputContainer::mp4, 3);
    EXPECT_EQ(inspectVideo(dir / "m.mp4").pts.size(), 3u);

    std::ofstream(dir / "file") << "x";  // a file where a folder should be
    try {
        FrameSequenceEncoder e(dir / "file" / "m.mp4", 64, 48, 30, CompositionVideoCodec::h264, OutputContainer::mp4);
        FAIL() << "the destination cannot be created";
    } catch (const Failure& f) {
        // rfind with position 0 matches only at the start, so this checks the prefix; the text
        // after it varies with the system's own error.
        EXPECT_EQ(f.message().rfind("Writer failed to start: ", 0), 0u) << f.message();
        EXPECT_EQ(f.message().back(), '.');
    }
    fs::remove_all(dir);
}

// The canvas origin is at the bottom left while rows are stored from the top, so a 5 × 4 cut from
// an 8 × 6 raster takes rows 2 to 5 and columns 0 to 4.
TEST(FrameSequenceEncoder, WritesAStillCutFromTheCanvasOrigin) {
    fs::path dir = testing::freshFolder("still");
    Raster big(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bottom rows (canvas origin) are premultiplied half-opaque red; others green.
            bool kept = y >= 2 && x < 5;
            big.view().at(x, y) = kept ? packPixel(128, 100, 0, 0) : packPixel(255, 0, 255, 0);
        }
    fs::path out = dir / "sub" / "still.png";
    FrameSequenceEncoder::writeStill(big.view(), 5, 4, out);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, out.c_str()));
    // The format must be set after the header is read, which fills it in, and before
    // PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 4u);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Any green means a pixel from outside the cut got in.
        EXPECT_EQ(px[i + 1], 0);
        // Red 100 at alpha 128 is stored as 100 × 255 / 128, about 199.
        EXPECT_NEAR(px[i + 2], 199, 1);  // straight alpha in the file
        EXPECT_EQ(px[i + 3], 128);
    }
    // An empty view has no pixels to cut from and is reported as a Failure.
    EXPECT_THROW(FrameSequenceEncoder::writeStill(ConstRasterView{}, 5, 4, out), Failure);
    fs::remove_all(dir);
}

TEST(FrameSequenceEncoder, ItsContextPaintsFramesTheWritersTake) {
    // The image engine's rasters are the encoder's BGRA frames: no copy.
    ImageContext context = FrameSequenceEncoder::makeContext();
    // Blue at half opacity is 0.5 × 255, about 128, once premultiplied. The Raster is kept in a
    // named variable because the view below points into it.
    Raster frame = context.render(Image::constant(RGBAColor(0, 0, 1, 0.5)), PixelRegion{0, 0, 4, 2});
    ConstRasterView view = frame.view();
    ASSERT_TRUE(view.isValid());
    std::uint32_t p = view.at(0, 1);
    EXPECT_NEAR(blueOf(p), 128, 1);  // premultiplied blue
    EXPECT_EQ(redOf(p), 0u);
    EXPECT_NEAR(alphaOf(p), 128, 1);

    fs::path dir = testing::freshFolder("context");
    fs::path movie = dir / "context.mov";
    FrameSequenceEncoder encoder(movie, 4, 2, 24, CompositionVideoCodec::proRes4444, OutputContainer::mov);
    encoder.append(view, 0);
    encoder.finish();
    auto info = inspectVideo(movie);
    EXPECT_EQ(info.codec, "prores");
    EXPECT_EQ(info.pts.size(), 1u);
    fs::remove_all(dir);
}

// Each codec's raw value must parse back to the same codec. Matching is case-sensitive, and a
// family name without its variant gives nullopt and not a default.
TEST(CompositionVideoCodec, ParsesExactRawValuesOnly) {
    for (auto c : {CompositionVideoCodec::h264, CompositionVideoCodec::hevc, CompositionVideoCodec::proRes422HQ,
                   CompositionVideoCodec::proRes4444})
        EXPECT_EQ(compositionVideoCodec(rawValue(c)), c);
    EXPECT_EQ(compositionVideoCodec("H264"), std::nullopt);
    EXPECT_EQ(compositionVideoCodec("prores"), std::nullopt);
}

}  // namespace
}  // namespace klipo
