/*
 * Checks how the magenta marks in a screen recording are found: full-screen flashes near its start
 * and end, and a corner square that marks an action. The tests go from single frames, through a
 * Scan fed with times and kinds by hand, to encoded files that are probed, and on to a timeline
 * aligned with the marks found. The RawRecording tests share one recording, written once for the
 * suite; they only read it and put their own files beside it, so they do not depend on each
 * other's order.
 */
#include "render/export/SyncFrameDetector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/flow/PixelMarkAlignment.hpp"
#include "core/flow/TimelineBuilder.hpp"
#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// The rectangle is half-open and clipped to the raster, so corners may lie outside it and an empty
// overlap paints nothing.
void fill(Raster& b, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
    for (int y = std::max(y0, 0); y < std::min(y1, b.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, b.width); ++x) b.view().at(x, y) = packPixel(255, r, g, bl);
}

Raster solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Raster buffer(w, h);
    fill(buffer, 0, 0, w, h, r, g, b);
    return buffer;
}

// A light app screen with a dark bar, and the blip square when asked.
Raster screen(int w, int h, bool blip) {
    Raster b = solid(w, h, 240, 240, 235);
    fill(b, 0, h / 3, w, h / 3 + 20, 30, 60, 90);
    if (blip) {
        int s = SyncFrameDetector::blipSquareSide(w);
        // The square sits in the bottom-left corner. At 120 × 260 its side is 24, covering rows
        // 236 to 259, well clear of the dark bar on rows 86 to 105.
        fill(b, 0, h - s, s, h, 255, 0, 255);
    }
    return b;
}

TEST(SyncFrameDetector, BlipSquareFollowsTheWidth) {
    // The cases fit 4 % of the width, rounded down and held between 24 and 60: 1170 gives 46.8 and
    // so 46, while 500 gives 20, which is raised to 24.
    const std::pair<int, int> cases[] = {{2000, 60}, {1500, 60}, {1499, 59}, {1170, 46}, {500, 24}, {100, 24}};
    for (auto [width, side] : cases) EXPECT_EQ(SyncFrameDetector::blipSquareSide(width), side) << width;
}

TEST(SyncFrameDetector, FrameTestsReadTheMarkColour) {
    struct Case {
        const char* name;
        Raster frame;
        bool sync;
        bool blip;
    };
    // Two of the rows bracket the tolerance: a channel 45 steps of 255 away from pure magenta
    // still passes, and one 47 steps away does not.
    Case cases[] = {
        {"magenta screen", solid(120, 260, 255, 0, 255), true, true},
        {"within the tolerance", solid(120, 260, 210, 45, 210), true, true},    // 0.176 off on each
        {"just outside it", solid(120, 260, 208, 0, 255), false, false},        // red 0.184 off
        {"app screen", screen(120, 260, false), false, false},
        {"blip in the corner", screen(120, 260, true), false, true},
        // 1170 wide: the 46 px square; 40 rows still hold every sample row.
        {"short wide strip", solid(1170, 40, 255, 0, 255), true, true},
        // Shorter than ¾ of the 24 px square: the samples would lie above it.
        {"too short for the square", solid(120, 17, 255, 0, 255), true, false},
        {"one pixel", solid(1, 1, 255, 0, 255), true, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full magenta screen passes both tests, since its corner is magenta too. Code that
        // sorts frames therefore has to ask about sync first if a flash is not to count as a blip.
        EXPECT_EQ(SyncFrameDetector::isSyncFrame(c.frame.view()), c.sync);
        EXPECT_EQ(SyncFrameDetector::isMarkBlipFrame(c.frame.view()), c.blip);
    }
    // An empty view has no pixels to sample and must count as neither mark.
    EXPECT_FALSE(SyncFrameDetector::isSyncFrame(ConstRasterView{}));
    EXPECT_FALSE(SyncFrameDetector::isMarkBlipFrame(ConstRasterView{}));
}

// Frames at 60 fps, each 'S' (sync), 'B' (blip) or '.' (plain), from `start`.
struct Frames {
    int start = 0;
    std::string kinds;
};

// Feeds a Scan in its calling order: sample() with each frame's time, then that frame's kind, and
// result() once at the end. Only the listed frames are sent, with nothing for the gaps between
// runs, so a flash that is meant to end needs a '.' or 'B' after it.
VideoProbe scan(const std::vector<Frames>& runs, double nominalFps = 60, double scanLimit = 4.0) {
    SyncFrameDetector::Scan s;
    for (const Frames& run : runs)
        for (std::size_t i = 0; i < run.kinds.size(); ++i) {
            // The expected times are written as the same division, frame / 60.0, so they are the
            // same doubles and can be compared exactly.
            double t = (run.start + int(i)) / 60.0;
            s.sample(t);
            if (run.kinds[i] == 'S')
                s.syncFrame(t);
            else
                s.plainFrame(t, run.kinds[i] == 'B');
        }
    return s.result(1170, 2532, nominalFps, scanLimit);
}

TEST(SyncFrameDetector, ScanFindsFlashesAndBlips) {
    const Frames opening{72, "SSSS.."};   // 1.2 s … first plain frame at 1.2667 s
    const Frames closing{840, "SSSS.."};  // 14.0 s
    struct Case {
        const char* name;
        std::vector<Frames> runs;
        double scanLimit;
        // An empty value means that the scan must report nothing for that time, not zero.
        std::optional<double> sync, syncEnd, endStart, endEnd;
        std::vector<int> blipFrames;
    };
    // The opening flash must start within the scan limit; without it, no closing flash is reported
    // either. Of the later flashes the last one counts, which is why the one at frame 300 is
    // dropped. A flash ends at the first frame after it. If the movie stops inside the closing
    // flash, its last frame is used instead (842 for "SSS" from 840), whereas an opening flash cut
    // off that way has no end.
    const Case cases[] = {
        {"two flashes", {opening, closing}, 4.0, 72 / 60.0, 76 / 60.0, 14.0, 844 / 60.0, {}},
        {"opening flash after the scan limit", {opening, closing}, 1.0, {}, {}, {}, {}, {}},
        {"one flash only", {opening}, 4.0, 72 / 60.0, 76 / 60.0, {}, {}, {}},
        {"movie ends in the opening flash", {{72, "SSS"}}, 4.0, 72 / 60.0, {}, {}, {}, {}},
        {"movie ends in the closing flash", {opening, {840, "SSS"}}, 4.0, 72 / 60.0, 76 / 60.0, 14.0, 842 / 60.0, {}},
        {"a flash between is ignored", {opening, {300, "SS."}, closing}, 4.0, 72 / 60.0, 76 / 60.0, 14.0, 844 / 60.0, {}},
        {"blip runs", {{0, ".BBBB.B.B"}}, 4.0, {}, {}, {}, {}, {1, 6, 8}},
        // A sync frame ends a blip run: the blip after the second flash is new.
        {"blips right after flashes", {{72, "SSBB.SB"}}, 4.0, 72 / 60.0, 74 / 60.0, 77 / 60.0, 78 / 60.0, {74, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProbe p = scan(c.runs, 60, c.scanLimit);
        EXPECT_EQ(p.syncSeconds, c.sync);
        EXPECT_EQ(p.syncEndSeconds, c.syncEnd);
        EXPECT_EQ(p.endFlashStartSeconds, c.endStart);
        EXPECT_EQ(p.endFlashEndSeconds, c.endEnd);
        std::vector<double> blips;
        for (int f : c.blipFrames) blips.push_back(f / 60.0);
        EXPECT_EQ(p.markBlipSeconds, blips);
        EXPECT_EQ(p.widthPx, 1170);
        EXPECT_EQ(p.heightPx, 2532);
    }
}

TEST(SyncFrameDetector, FrameRateFromTheNominalRateOrTheFrameTimes) {
    // Builds `frames` evenly spaced plain frames, the first at 0 and the last at `span`, and
    // returns the rate the scan settles on.
    auto fpsOf = [](double nominal, int frames, double span) {
        SyncFrameDetector::Scan s;
        for (int i = 0; i < frames; ++i) {
            // A single frame has no spacing, and the division would be 0 / 0.
            double t = frames > 1 ? span * i / (frames - 1) : 0;
            s.sample(t);
            s.plainFrame(t, false);
        }
        return s.result(10, 10, nominal, 4).fps;
    };
    // The rate comes from the intervals, not the frames: 121 frames over 4 s are 120 intervals, so
    // 30 fps. With fewer than two frames there is no interval to measure and the result is 60.
    EXPECT_DOUBLE_EQ(fpsOf(0, 121, 4.0), 30.0);
    EXPECT_DOUBLE_EQ(fpsOf(0, 1, 0), 60.0);
    EXPECT_DOUBLE_EQ(fpsOf(0, 0, 0), 60.0);
    EXPECT_DOUBLE_EQ(fpsOf(30, 121, 2.0), 30.0);  // a nominal rate above 1 is used as it is
    // A nominal rate of 0.5 is not above 1, so the frame times decide: 2 intervals in 0.5 s make 4
    // fps.
    EXPECT_DOUBLE_EQ(fpsOf(0.5, 3, 0.5), 4.0);
}

// A raw recording as the kit leaves it: 120 × 260 at 60 fps, the opening
// flash from 1.2 s (4 frames), a one-frame blip at 3.0 s, a four-frame blip
// at 5.0 s and the closing flash from 14.0 s.
class RawRecording : public ::testing::Test {
protected:
    static constexpr int width = 120, height = 260, fps = 60;

    static void SetUpTestSuite() {
        dir = testing::freshFolder("probe");
        VideoWriter writer(dir / "raw.mp4");
        VideoWriter::Settings settings;
        settings.muxer = "mp4";
        settings.width = width;
        settings.height = height;
        settings.fps = fps;
        // The writer's calls return something that is true on failure, hence ASSERT_FALSE. The
        // order is input, start, frames, finish.
        ASSERT_FALSE(writer.addInput(settings));
        ASSERT_FALSE(writer.start());
        const Raster plain = screen(width, height, false);
        const Raster blip = screen(width, height, true);
        const Raster flash = solid(width, height, 255, 0, 255);
        // 852 frames last 14.2 s, which leaves eight plain frames after the closing flash, so that
        // its end is seen as a plain frame.
        for (int i = 0; i < 852; ++i) {
            bool isFlash = (i >= 72 && i < 76) || (i >= 840 && i < 844);
            bool isBlip = i == 180 || (i >= 300 && i < 304);
            const Raster& f = isFlash ? flash : isBlip ? blip : plain;
            // Times count in 1/600 s, ten per frame at 60 fps: frame 72 is at 720, which is 1.2 s.
            ASSERT_FALSE(writer.append(f.view(), std::int64_t(i) * 600 / fps));
        }
        ASSERT_FALSE(writer.finish());
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;
};
fs::path RawRecording::dir;

TEST_F(RawRecording, ProbeFindsTheKitsMarks) {
    std::unique_ptr<VideoProbeService> service = std::make_unique<VideoProbeServiceImpl>();
    VideoProbe p = service->probe(dir / "raw.mp4");
    EXPECT_EQ(p.widthPx, width);
    EXPECT_EQ(p.heightPx, height);
    EXPECT_DOUBLE_EQ(p.fps, 60.0);
    ASSERT_TRUE(p.syncSeconds && p.syncEndSeconds && p.endFlashStartSeconds && p.endFlashEndSeconds);
    EXPECT_NEAR(*p.syncSeconds, 1.2, 1e-6);
    EXPECT_NEAR(*p.syncEndSeconds, 76 / 60.0, 1e-6);
    EXPECT_NEAR(*p.endFlashStartSeconds, 14.0, 1e-6);
    EXPECT_NEAR(*p.endFlashEndSeconds, 844 / 60.0, 1e-6);
    ASSERT_EQ(p.markBlipSeconds.size(), 2u);
    EXPECT_NEAR(p.markBlipSeconds[0], 3.0, 1e-6);
    EXPECT_NEAR(p.markBlipSeconds[1], 5.0, 1e-6);

    // With a limit of 1.0 s the flash at 1.2 s comes too late, so neither flash is reported. The
    // blips do not depend on the limit and stay the same.
    VideoProbe early = service->probe(dir / "raw.mp4", 1.0);
    EXPECT_FALSE(early.syncSeconds || early.syncEndSeconds || early.endFlashStartSeconds || early.endFlashEndSeconds);
    EXPECT_EQ(early.markBlipSeconds, p.markBlipSeconds);
}

TEST_F(RawRecording, ProbedTimesPlaceAndAlignTheClipTimeline) {
    VideoProbe p = VideoProbeServiceImpl().probe(dir / "raw.mp4");
    ASSERT_TRUE(p.syncEndSeconds && p.endFlashStartSeconds && p.syncSeconds);
    // The device clock runs 0.5 % fast against the recording, and the kit's
    // action times sit a few milliseconds off the frames that show them.
    const double flowStart = 500.0, drift = 1.005;
    // Turns movie time into device time, with the end of the opening flash falling on flowStart.
    // Each movie second is 1.005 device seconds.
    auto device = [&](double movieSec) { return flowStart + (movieSec - *p.syncEndSeconds) * drift; };
    DoneReport report;
    report.flowStart = flowStart;
    // The closing flash lasts four frames, so this is its end on the device clock, about 512.864.
    report.flowEnd = device(*p.endFlashStartSeconds + 4 / 60.0);
    report.displayScale = 3;
    report.steps.push_back({0, device(2.5), device(3.4), LogicalRect{10, 20, 30, 40}, "tap", "Start",
                            device(3.0) + 0.012, std::nullopt});
    report.steps.push_back({1, device(4.5), device(5.6), std::nullopt, "swipe", std::nullopt, device(5.0) - 0.009,
                            std::nullopt});
    // Both flashes last four frames, so start to start in the movie covers the same stretch as end
    // to end on the device: 12.8 s against 12.864 s, a rate of about 0.995.
    double rate = TimeMapping::recorderRate(*p.endFlashStartSeconds - *p.syncSeconds, report.flowEnd - report.flowStart);
    EXPECT_NEAR(rate, 1 / drift, 1e-3);

    Timeline built = TimelineBuilder::build(report, *p.syncEndSeconds, {width, height, p.fps}, rate);
    ASSERT_EQ(built.events.size(), 2u);
    EXPECT_NEAR(*built.events[0].actionSec, 3.0, 0.02);
    // Once placed, the actions lie about 12 ms after and 9 ms before their blips. Both are matched
    // and take over the exact blip times.
    PixelMarkAlignment::Result aligned = PixelMarkAlignment::align(built, p.markBlipSeconds, 0.1, 1);
    EXPECT_EQ(aligned.matched, 2);
    EXPECT_EQ(aligned.expected, 2);
    EXPECT_DOUBLE_EQ(*aligned.timeline.events[0].actionSec, p.markBlipSeconds[0]);
    EXPECT_DOUBLE_EQ(*aligned.timeline.events[1].actionSec, p.markBlipSeconds[1]);
    // The start moves with the action.
    EXPECT_NEAR(aligned.timeline.events[0].tSec - built.events[0].tSec,
                p.markBlipSeconds[0] - *built.events[0].actionSec, 1e-9);
}

TEST_F(RawRecording, TenBitRecordingsAreReadToo) {
    // ProRes 4444 decodes to 10-bit 4:4:4 with alpha, read through a whole-
    // frame conversion.
    VideoWriter writer(dir / "raw-4444.mov");
    VideoWriter::Settings settings;
    settings.codec = VideoWriter::Codec::proRes4444;
    settings.width = 64;
    settings.height = 140;
    settings.fps = 30;
    ASSERT_FALSE(writer.addInput(settings));
    ASSERT_FALSE(writer.start());
    const Raster plain = screen(64, 140, false), blip = screen(64, 140, true);
    const Raster flash = solid(64, 140, 255, 0, 255);
    for (int i = 0; i < 30; ++i) {
        // At 30 fps the opening flash covers frames 3 and 4 (0.1 s up to 5/30 s), the blip is
        // frame 12 (0.4 s), and the closing flash runs from frame 27 (0.9 s) to the last frame,
        // 29.
        const Raster& f = (i >= 3 && i < 5) || i >= 27 ? flash : i == 12 ? blip : plain;
        ASSERT_FALSE(writer.append(f.view(), std::int64_t(i) * 20));
    }
    ASSERT_FALSE(writer.finish());

    VideoProbe p = SyncFrameDetector::probe(dir / "raw-4444.mov", 4.0);
    EXPECT_EQ(p.syncSeconds, 0.1);
    EXPECT_EQ(p.syncEndSeconds, 5 / 30.0);
    EXPECT_EQ(p.endFlashStartSeconds, 0.9);
    EXPECT_EQ(p.endFlashEndSeconds, 29 / 30.0);  // ends in the flash: the last frame
    EXPECT_EQ(p.markBlipSeconds, std::vector<double>{0.4});
    EXPECT_DOUBLE_EQ(p.fps, 30.0);
}

TEST_F(RawRecording, ARecordingThatCannotBeProbedFails) {
    // Makes a valid file that holds only a short silent audio track, so the probe fails for want
    // of video and not because the file is unreadable.
    ASSERT_TRUE(testing::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "anullsrc=r=8000:cl=mono", "-t", "0.1", "-c:a", "aac", "-f", "mov",
                                     (dir / "raw.mov").string()}));
    try {
        SyncFrameDetector::probe(dir / "raw.mov", 4.0);
        FAIL() << "an audio file probed";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Raw recording has no video track: raw.mov.");
    }
    EXPECT_THROW(SyncFrameDetector::probe(dir / "missing.mov", 4.0), Failure);
}

TEST_F(RawRecording, AReadingErrorPartWayKeepsWhatWasFound) {
    // The first part of the file, cut off inside its samples.
    std::ifstream in(dir / "raw.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeping 80 % of the bytes has to leave the opening flash and both blips readable while
    // losing the closing flash at 14.0 s. It also relies on the MP4 index lying ahead of the
    // samples: at the end of the file it would be cut away, and nothing could be opened.
    bytes.resize(bytes.size() * 8 / 10);
    std::ofstream(dir / "cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    testing::captureStandardError();
    VideoProbe p = SyncFrameDetector::probe(dir / "cut.mp4", 4.0);
    std::string log = testing::capturedStandardError();
    // −1 stands for a missing time, so an empty result fails the comparison instead of being
    // dereferenced.
    EXPECT_NEAR(p.syncSeconds.value_or(-1), 1.2, 1e-6);
    EXPECT_FALSE(p.endFlashStartSeconds);
    EXPECT_EQ(p.markBlipSeconds.size(), 2u);
    // FFmpeg may log too; our line comes once.
    std::size_t at = log.find("[Klipo] Reading cut.mp4 stopped after ");
    EXPECT_NE(at, std::string::npos) << log;
    // Searches on from just after the first match, so a second line of ours would be found
    // whatever it said.
    EXPECT_EQ(log.find("[Klipo]", at + 1), std::string::npos) << log;
}

// The line saying where reading stopped keeps no probe (and so no export)
// waiting on a standard error nobody reads; it comes once that is read.
TEST_F(RawRecording, AReadingErrorIsSaidWithoutWaitingOnAStalledStandardError) {
    std::ifstream in(dir / "raw.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() * 8 / 10);
    std::ofstream(dir / "cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    testing::StalledStream stderrStalled(STDERR_FILENO);
    std::optional<double> sync;
    // The probe runs while standard error is stalled, and `returned` records whether it came back
    // in spite of that. The sync time is stored from inside the call to show that the probe also
    // kept its result.
    const bool returned =
        stderrStalled.returns([&] { sync = SyncFrameDetector::probe(dir / "cut.mp4", 4.0).syncSeconds; });
    const std::string said = stderrStalled.resume();
    EXPECT_TRUE(returned) << "the probe waited";
    EXPECT_NEAR(sync.value_or(-1), 1.2, 1e-6);
    EXPECT_NE(said.find("[Klipo] Reading cut.mp4 stopped after "), std::string::npos) << said;
}

}  // namespace
}  // namespace klipo
