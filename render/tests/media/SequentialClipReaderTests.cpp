#include "render/media/SequentialClipReader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "render/media/FFmpegCommon.hpp"
#include "render/media/ScrubLog.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Frame i of a fixture is flat: blue 8·(i mod 32), green 20 + 40·(i div 32),
// so the index reads back from any pixel despite lossy coding.
void writeNumberedClip(const fs::path& path, int fps, int frames, int keyInterval, std::int64_t firstPts = 0) {
    VideoWriter w(path);
    VideoWriter::Settings s;
    s.muxer = "mov";
    s.width = 64;
    s.height = 48;
    s.fps = fps;
    s.timescale = 600;
    s.bt709 = true;
    s.keyFrameInterval = keyInterval;
    ASSERT_FALSE(w.addInput(s));
    ASSERT_FALSE(w.start());
    Raster frame(64, 48);
    for (int i = 0; i < frames; ++i) {
        std::fill(frame.pixels.begin(), frame.pixels.end(),
                  packPixel(255, 128, std::uint8_t(20 + 40 * (i / 32)), std::uint8_t(8 * (i % 32))));
        ASSERT_FALSE(w.append(frame.view(), firstPts + i * (600 / fps)));
    }
    ASSERT_FALSE(w.finish());
}

int indexOf(const PixelImage& image) {
    if (!image) return -1;
    std::uint32_t p = image->at(32, 24);
    return int(std::lround((int(greenOf(p)) - 20) / 40.0)) * 32 + int(std::lround(blueOf(p) / 8.0));
}

class SequentialClipReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("clipreader");
        writeNumberedClip(dir / "one-key.mov", 30, 30, 0);   // 1 s, a single key frame
        writeNumberedClip(dir / "keys.mov", 30, 90, 10);     // 3 s, key frames every 10
        writeNumberedClip(dir / "fast.mov", 100, 60, 0);     // 100 fps, for the decode budget
        writeNumberedClip(dir / "late.mov", 30, 10, 0, 300); // first frame at 0.5 s
        std::ofstream(dir / "text.mov") << "not a movie";
        // A one-pixel GIF on a 20000 × 1 screen: it decodes, but to a picture
        // wider than the reader ever holds.
        const unsigned char wide[] = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255,
                                      255, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
        std::ofstream(dir / "wide.gif", std::ios::binary).write(reinterpret_cast<const char*>(wide), sizeof wide);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;
};
fs::path SequentialClipReaderTest::dir;

TEST_F(SequentialClipReaderTest, ExportOrderDecodesEveryFrameExactlyOnce) {
    SequentialClipReader reader(dir / "one-key.mov", 0, std::nullopt, false);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(indexOf(reader.frame(i / 30.0, false)), i) << i;
    EXPECT_EQ(reader.counters().decodedFrames, 30);
    EXPECT_EQ(reader.counters().sequentialOpens, 1);

    PixelImage again = reader.frame(29 / 30.0, false);
    EXPECT_EQ(again, reader.frame(29 / 30.0, false)) << "a repeated time returns the same image";
    EXPECT_EQ(reader.counters().decodedFrames, 30);
    // Past the end of a file without a trim end: the last frame stays, hold or not.
    EXPECT_EQ(indexOf(reader.frame(5.0, false)), 29);
    EXPECT_EQ(reader.counters().randomAccessDecodes, 0);
}

TEST_F(SequentialClipReaderTest, TimesThatCallersComputeAHairBeforeAFrameStillShowIt) {
    // A layer starting at 0.5 s asks for global time − 0.5 (16/30 − 0.5 lies
    // just below 1/30 as doubles); a trimmed clip adds its trim start.
    SequentialClipReader layer(dir / "one-key.mov", 0, std::nullopt, false);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(indexOf(layer.frame((i + 15) / 30.0 - 0.5, false)), i) << i;
    SequentialClipReader trimmed(dir / "one-key.mov", 0.1, std::nullopt, false);
    for (int i = 0; i < 27; ++i) EXPECT_EQ(indexOf(trimmed.frame(i / 30.0, false)), i + 3) << i;
    EXPECT_EQ(trimmed.counters().decodedFrames, 27) << "frames 3 to 29, each decoded once";
}

TEST_F(SequentialClipReaderTest, TrimStartBetweenKeyFramesAndNegativeTimes) {
    SequentialClipReader reader(dir / "keys.mov", 0.5, std::nullopt, false);
    EXPECT_EQ(indexOf(reader.frame(-3, false)), 15) << "a negative time is the trim start";
    EXPECT_EQ(indexOf(reader.frame(0.1, false)), 18);
    EXPECT_EQ(indexOf(reader.frame(std::nan(""), false)), 15) << "backwards to the trim start";
}

TEST_F(SequentialClipReaderTest, AWindowStartingJustBeforeAKeyFrameShowsTheFrameBeforeIt) {
    // With B-frames a key frame is stored before the frames shown just ahead
    // of it; opening there must not skip them.
    for (int key : {10, 20, 30}) {
        SequentialClipReader reader(dir / "keys.mov", (key - 0.5) / 30.0, std::nullopt, false);
        EXPECT_EQ(indexOf(reader.frame(0, false)), key - 1) << key;
        EXPECT_EQ(indexOf(reader.frame(1 / 30.0, false)), key) << key;
    }
}

TEST_F(SequentialClipReaderTest, WindowBoundsThatAreNotNumbersAreIgnored) {
    SequentialClipReader reader(dir / "one-key.mov", std::nan(""), std::nan(""), false);
    EXPECT_EQ(indexOf(reader.frame(0, false)), 0);
    EXPECT_EQ(indexOf(reader.frame(0.5, false)), 15);
    SequentialClipReader negative(dir / "one-key.mov", -2, std::nullopt, false);
    EXPECT_EQ(indexOf(negative.frame(0.2, false)), 6);
}

TEST_F(SequentialClipReaderTest, WindowEndGivesNothingUnlessItHoldsTheLastFrame) {
    struct Case { bool hold; bool decodeFirst; int expected; };
    for (Case c : {Case{false, true, -1}, Case{true, true, 6}, Case{true, false, -1}}) {
        SequentialClipReader reader(dir / "one-key.mov", 0.1, 0.5, c.hold);
        if (c.decodeFirst) { EXPECT_EQ(indexOf(reader.frame(0.1, false)), 6); }
        EXPECT_EQ(indexOf(reader.frame(0.4, false)), c.expected) << c.hold << c.decodeFirst;
        EXPECT_EQ(indexOf(reader.frame(0.9, false)), c.expected);
    }
}

TEST_F(SequentialClipReaderTest, LongForwardJumpsAndBackwardJumpsSeekInsteadOfDecodingTheGap) {
    SequentialClipReader reader(dir / "keys.mov", 0, std::nullopt, false);
    EXPECT_EQ(indexOf(reader.frame(0, false)), 0);
    EXPECT_EQ(indexOf(reader.frame(2.5, false)), 75);
    // The jump reopened at key frame 70: frames 0, 1 and 70 to 76 decoded,
    // not the seventy between.
    EXPECT_EQ(reader.counters().decodedFrames, 9);
    EXPECT_EQ(reader.counters().sequentialOpens, 2);
    EXPECT_EQ(indexOf(reader.frame(1.0, false)), 30);
    EXPECT_EQ(indexOf(reader.frame(31 / 30.0, false)), 31);
    EXPECT_EQ(reader.counters().sampleMapBuilds, 1) << "the sample map is read once";
}

TEST_F(SequentialClipReaderTest, ScrubbingAnswersWithKeyFramesAndCachesTheLastOne) {
    SequentialClipReader reader(dir / "keys.mov", 0, std::nullopt, false);
    EXPECT_EQ(indexOf(reader.frame(0.6, true)), 10) << "the first scrub goes to the key frame";
    EXPECT_EQ(reader.counters().randomAccessDecodes, 1);
    EXPECT_EQ(indexOf(reader.frame(0.45, true)), 10) << "same key frame: cached";
    EXPECT_EQ(reader.counters().randomAccessDecodes, 1);
    EXPECT_EQ(indexOf(reader.frame(2.2, true)), 60);
    EXPECT_EQ(reader.counters().randomAccessDecodes, 2);
    EXPECT_EQ(reader.counters().decodedFrames, 0);
    // Export after scrubbing rewinds and is exact again.
    EXPECT_EQ(indexOf(reader.frame(0.5, false)), 15);
    EXPECT_EQ(indexOf(reader.frame(0.6, false)), 18);
}

TEST_F(SequentialClipReaderTest, AnExactRequestAfterScrubbingBackIsExact) {
    // Playing forward leaves a decoded frame waiting beyond 1 s; after the
    // user scrubs back, the full-quality frame at the same time must not stop
    // at that stale frame and keep showing the key frame.
    SequentialClipReader reader(dir / "keys.mov", 0, std::nullopt, false);
    for (int i = 0; i <= 30; ++i) ASSERT_EQ(indexOf(reader.frame(i / 30.0, false)), i);
    EXPECT_EQ(indexOf(reader.frame(0.25, true)), 0) << "the scrub answers with the key frame";
    EXPECT_EQ(indexOf(reader.frame(0.25, false)), 7);
    EXPECT_EQ(indexOf(reader.frame(0.3, false)), 9);
}

TEST_F(SequentialClipReaderTest, SmallScrubStepsDecodeForwardWithinABudget) {
    std::vector<std::string> lines;
    std::mutex lock;
    ScrubLog::setSink([&](std::string_view category, std::string_view line) {
        std::lock_guard<std::mutex> g(lock);
        if (category == "preview") lines.emplace_back(line);
    });
    SequentialClipReader reader(dir / "fast.mov", 0, std::nullopt, false);
    EXPECT_EQ(indexOf(reader.frame(0, false)), 0);
    // Frame 1 was already decoded (it told the reader frame 0 was the last
    // before 0); thirty more decodes end at frame 31, short of frame 34.
    EXPECT_EQ(indexOf(reader.frame(0.34, true)), 31);
    EXPECT_EQ(reader.counters().decodedFrames, 2 + 30);
    EXPECT_EQ(indexOf(reader.frame(0.36, true)), 36);
    ScrubLog::setSink(nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "scrub decode budget hit at wanted=0.34 last=0.31"), lines.end());
}

TEST_F(SequentialClipReaderTest, AClipThatStartsLateShowsItsFirstFrame) {
    SequentialClipReader reader(dir / "late.mov", 0, std::nullopt, false);
    EXPECT_EQ(indexOf(reader.frame(0.1, false)), 0);
}

TEST_F(SequentialClipReaderTest, APictureTooLargeToHoldGivesNothingRatherThanThrowing) {
    for (bool approximate : {false, true}) {
        SequentialClipReader reader(dir / "wide.gif", 0, std::nullopt, true);
        EXPECT_EQ(reader.frame(0, approximate), nullptr);
        EXPECT_EQ(reader.frame(0.5, false), nullptr);
    }
}

TEST_F(SequentialClipReaderTest, AnUnreadableFileGivesNothingAndIsNotOpenedAgain) {
    for (const char* name : {"text.mov", "missing.mov"}) {
        SequentialClipReader reader(dir / name, 0, std::nullopt, true);
        EXPECT_EQ(reader.frame(0, false), nullptr);
        EXPECT_EQ(reader.frame(0.5, true), nullptr);
        EXPECT_EQ(reader.frame(0.6, false), nullptr);
        EXPECT_EQ(reader.counters().sequentialOpens, 1) << name;
    }
}

TEST_F(SequentialClipReaderTest, WidthsThatAreNoMultipleOfTheConvertersBlockDecodeIntact) {
    // swscale writes past the end of rows at these widths; the picture must
    // keep room for it (a crash in free() or a corrupt neighbour otherwise).
    // At 102 and 390 the converter used to leave the last six columns of
    // every row unwritten.
    for (int width : {40, 42, 46, 58, 102, 390}) {
        VideoWriter w(dir / "narrow.mov");
        VideoWriter::Settings s;
        s.width = width;
        s.height = 20;
        ASSERT_FALSE(w.addInput(s));
        ASSERT_FALSE(w.start());
        Raster frame(width, 20);
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0xFF3060C0u);
        for (int i = 0; i < 3; ++i) ASSERT_FALSE(w.append(frame.view(), i * 20));
        ASSERT_FALSE(w.finish());
        SequentialClipReader reader(dir / "narrow.mov", 0, std::nullopt, true);
        for (double t : {0.0, 0.04, 0.07}) {
            PixelImage image = reader.frame(t, false);
            ASSERT_NE(image, nullptr) << width;
            EXPECT_EQ(image->width, width);
            for (int y : {0, 10, 19}) {
                EXPECT_EQ(alphaOf(image->at(width - 1, y)), 0xFFu) << width;
                EXPECT_NEAR(int(blueOf(image->at(width - 1, y))), 0xC0, 6) << width;
            }
        }
    }
}

int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST_F(SequentialClipReaderTest, OpenDecodersTakeAFewThreadsEachAndNoMoreThanTheProcessBudget) {
    const int before = processThreads();
    std::vector<std::unique_ptr<SequentialClipReader>> readers;
    for (int i = 0; i < 12; ++i) {
        readers.push_back(std::make_unique<SequentialClipReader>(dir / "keys.mov", 0, std::nullopt, true));
        EXPECT_EQ(indexOf(readers.back()->frame(0.5, false)), 15) << "decoded on any number of threads";
        if (i == 0) {
            EXPECT_LE(ff::DecoderThreads::inUse(), ff::DecoderThreads::perDecoder());
        }
    }
    EXPECT_LE(ff::DecoderThreads::inUse(), ff::DecoderThreads::perProcess);
    EXPECT_LE(processThreads() - before, ff::DecoderThreads::perProcess);
    readers.clear();
    EXPECT_EQ(ff::DecoderThreads::inUse(), 0) << "closed decoders give their threads back";
}

}  // namespace
}  // namespace klipo
