/*
 * Writes GIFs and black clips to disk and reads them back to check what the two writers really
 * stored. A small block parser, separate from the encoder, extracts GIF timing, looping and
 * palettes, while pixels and stream data come from the shared decode and inspect helpers. Tests
 * that write files each use a folder of their own name and remove it at the end, so they share no
 * state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/support/Failure.hpp"
#include "render/media/FrameSequenceGIFEncoder.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// The blocks of a GIF file that carry timing, looping and palettes.
struct GIFLayout {
    int loopCount = -1;                // NETSCAPE2.0 extension; -1 when absent
    std::vector<int> delays;           // centiseconds, one per frame
    std::vector<bool> localPalettes;   // per frame
    bool globalPalette = false;
};

// Walks the file block by block, stopping at the trailer (0x3B) or the first unknown block. A
// missing, short or non-GIF89a file returns the empty layout, whose -1 and empty lists then fail
// the expectations.
GIFLayout parseGIF(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    GIFLayout g;
    if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") return g;
    std::size_t i = 13;
    // Bit 7 announces a colour table after the 13 header bytes. The low three bits n give 2^(n+1)
    // entries of 3 bytes, so n = 7 skips 3 << 8 = 768 bytes.
    if (b[10] & 0x80) {
        g.globalPalette = true;
        i += 3u << ((b[10] & 7) + 1);
    }
    // Data is a chain of length-prefixed pieces ended by a zero length; the last increment steps
    // over that zero.
    auto skipSubBlocks = [&] {
        while (i < b.size() && b[i] != 0) i += b[i] + 1u;
        ++i;
    };
    while (i < b.size()) {
        std::uint8_t kind = b[i++];
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            std::uint8_t label = b[i++];
            // Here i stays on the block's size byte: the flags follow at i + 1, then the delay,
            // low byte first. Reading does not move i, because skipSubBlocks must start at a size
            // byte.
            if (label == 0xF9) g.delays.push_back(b[i + 2] | b[i + 3] << 8);
            // The eleven-character identifier follows its size byte. Next come a sub-block size
            // and id at i + 12 and i + 13, then the loop count.
            if (label == 0xFF && std::string(b.begin() + long(i) + 1, b.begin() + long(i) + 12) == "NETSCAPE2.0")
                g.loopCount = b[i + 14] | b[i + 15] << 8;
            skipSubBlocks();
        } else if (kind == 0x2C) {
            // The flags are the last of the descriptor's nine bytes, after position and size.
            std::uint8_t packed = b[i + 8];
            g.localPalettes.push_back(packed & 0x80);
            i += 9;
            if (packed & 0x80) i += 3u << ((packed & 7) + 1);
            ++i;  // LZW minimum code size
            skipSubBlocks();
        } else {
            break;
        }
    }
    return g;
}

void writeGIF(const fs::path& path, int fps, int frames) {
    FrameSequenceGIFEncoder gif(path, 48, 32, fps, frames);
    for (int i = 0; i < frames; ++i) {
        Raster frame = testing::testFrame(48, 32, i);
        gif.addFrame(frame.view());
    }
    EXPECT_EQ(gif.written(), frames);
    gif.finalize();
}

TEST(FrameSequenceGIFEncoder, LoopsForeverWithWholeCentisecondDelaysThatKeepTheRate) {
    fs::path dir = testing::freshFolder("gif");
    struct Case { int fps; std::vector<int> delays; };
    const Case cases[] = {
        {30, {3, 4, 3, 3, 4, 3}},  // 0, 3, 7, 10, 13, 17 cs: 1/30 s on average, never drifting
        {25, {4, 4, 4, 4, 4, 4}},
        {0, {100, 100, 100, 100, 100, 100}},  // a rate below 1 counts as 1 frame per second
        {60, {2, 2, 2, 2, 2, 2}},  // never under 2 cs, which players would slow to 10 cs
    };
    for (const Case& c : cases) {
        fs::path out = dir / ("a" + std::to_string(c.fps) + ".gif");
        writeGIF(out, c.fps, 6);
        GIFLayout g = parseGIF(out);
        // Zero means repeat forever, whereas -1 would mean the extension is missing.
        EXPECT_EQ(g.loopCount, 0) << c.fps;
        // Comparing whole lists also fixes the number of frames at six.
        EXPECT_EQ(g.delays, c.delays) << c.fps;
        EXPECT_EQ(g.localPalettes, std::vector<bool>(6, true)) << "each frame gets its own palette";
    }
    FrameSequenceGIFEncoder probe(dir / "p.gif", 8, 8, 30, 1);
    // The reported delay is the unrounded frame time, not the 3 or 4 cs stored in the file.
    EXPECT_DOUBLE_EQ(probe.delaySeconds(), 1.0 / 30.0);
    fs::remove_all(dir);
}

TEST(FrameSequenceGIFEncoder, FramesDecodeBackToTheirColours) {
    fs::path dir = testing::freshFolder("gifpx");
    fs::path out = dir / "c.gif";
    {
        // The scope destroys the encoder before the file is decoded.
        FrameSequenceGIFEncoder gif(out, 16, 8, 10, 2);
        for (std::uint8_t red : {std::uint8_t(200), std::uint8_t(30)}) {
            Raster frame(16, 8);
            std::fill(frame.pixels.begin(), frame.pixels.end(), packPixel(255, red, 90, 10));
            gif.addFrame(frame.view());
        }
        gif.finalize();
    }
    int w = 0, h = 0;
    auto frames = testing::decodeAll(out, &w, &h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(w, 16);
    // A flat frame is exactly representable in its own palette.
    EXPECT_NEAR(frames[0][2], 200, 2);
    // Decoded bytes run blue, green, red, so index 2 is red and index 1 is green.
    EXPECT_NEAR(frames[1][2], 30, 2);
    EXPECT_NEAR(frames[1][1], 90, 2);
    fs::remove_all(dir);
}

TEST(FrameSequenceGIFEncoder, RefusesAnUnwritableDestination) {
    fs::path dir = testing::freshFolder("gifbad");
    // A regular file standing where a folder is needed makes creation fail whatever the user's
    // permissions.
    std::ofstream(dir / "file") << "x";
    try {
        FrameSequenceGIFEncoder gif(dir / "file" / "x.gif", 8, 8, 10, 1);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Could not create the GIF encoder.");
    }
    fs::remove_all(dir);
}

TEST(SyntheticSource, FrameCountRoundsHalvesUpAndNeverWritesNothing) {
    struct Case { double seconds; int fps; std::int64_t frames; };
    // 0.01 s gives 0.3 frames, raised to 1; 1.05 s gives 31.5, rounded to 32; 1e12 s is capped at
    // six hours, 648000 frames.
    for (Case c : {Case{95, 30, 2850}, Case{0.01, 30, 1}, Case{1.05, 30, 32}, Case{0, 30, 1}, Case{-3, 30, 1},
                   Case{std::nan(""), 30, 1}, Case{1e12, 30, 6 * 3600 * 30}})
        EXPECT_EQ(SyntheticSource::frameCount(c.seconds, c.fps), c.frames) << c.seconds;
}

TEST(SyntheticSource, WritesABlackQuickTimeClipThatReplacesALongerOne) {
    fs::path dir = testing::freshFolder("carrier");
    fs::path out = dir / "carrier.mp4";  // QuickTime whatever the extension
    SyntheticSource::blackClip(2.0, 160, 90, 30, out);
    // The first clip has 60 frames and this one 32, so any leftovers would show in the count
    // below.
    SyntheticSource::blackClip(1.05, 160, 90, 30, out);
    auto info = testing::inspectVideo(out);
    EXPECT_EQ(info.majorBrand, "qt  ");
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.audioStreams, 0);
    EXPECT_EQ(info.timescale, 30);
    ASSERT_EQ(info.pts.size(), 32u);
    // At timescale 30 a frame lasts one tick, so 32 frames end at 31.
    EXPECT_EQ(info.pts.back(), 31);
    int w = 0, h = 0;
    auto frames = testing::decodeAll(out, &w, &h);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(w, 160);
    EXPECT_LE(frames[0][0] + frames[0][1] + frames[0][2], 6) << "black";

    EXPECT_THROW(SyntheticSource::blackClip(1, 161, 90, 30, dir / "odd.mov"), Failure);
    fs::remove_all(dir);
}

TEST(SyntheticSource, NinetyFiveSecondsAtThirtyFramesPerSecond) {
    fs::path dir = testing::freshFolder("carrier95");
    SyntheticSource::blackClip(95, 160, 90, 30, dir / "c.mov");
    auto info = testing::inspectVideo(dir / "c.mov");
    ASSERT_EQ(info.pts.size(), 2850u);
    EXPECT_EQ(info.pts.back(), 2849);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
