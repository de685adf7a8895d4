/*
 * Runs the trim export and the effects export on real recordings and judges the finished files by
 * decoding them again. Source frames carry their own number in the picture, so a decoded frame
 * tells which source frame it came from, even after lossy encoding. The trim tests compare those
 * numbers and the time stamps with the window asked for, while the effects tests compare frame
 * counts, progress reports and pixels with the preview. Each test works in its own temporary
 * folder, and listing that folder shows whether an export left anything beside its result. The
 * numbered recording is shared between tests, so it must only be read.
 */
#include "render/reelexport/VideoExport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/audio/AudioMixExportSession.hpp"
#include "render/export/ExportSession.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/PreviewFrameProvider.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::inspectVideo;
using testing::numberedRecording;

// Only codec and container are set; every other field keeps the default of OutputConfig.
OutputConfig config(OutputConfig::Codec codec, OutputConfig::Container container) {
    OutputConfig c;
    c.codec = codec;
    c.container = container;
    return c;
}

// Turns the outcome into text, so that one comparison covers both whether it failed and why. Only
// a Failure is caught: another exception type passes through and fails the test by itself. The
// text "no failure" stands for a normal return.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Failure& f) {
        return f.message();
    }
    return "no failure";
}

// Names only, without descending into subfolders. The directory iterator promises no order, so
// comparing with a list is sound for a single entry; a longer list would have to be sorted first.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

// A decoded picture (straight BGRA bytes, top row first) as an opaque raster.
Raster pictureOf(const std::vector<std::uint8_t>& bgra, int w, int h) {
    // Expects tightly packed rows, four bytes a pixel, at least w * h * 4 bytes in all. The fourth
    // byte is dropped and alpha set to full: bytes 10 20 30 00 (hex) become 0xFF302010.
    Raster r(w, h);
    for (std::size_t p = 0; p < r.pixels.size(); ++p) {
        const auto* px = &bgra[p * 4];
        r.pixels[p] = 0xFF000000u | (std::uint32_t(px[2]) << 16) | (std::uint32_t(px[1]) << 8) | px[0];
    }
    return r;
}

// Mean difference of the colour channels over a rectangle (top-left origin).
double meanDifference(const Raster& a, const Raster& b, const PixelRect& area) {
    // The result is in levels from 0 to 255, averaged over three channels: a lone pixel that is 30
    // off in one channel gives 10. The rectangle must lie inside both rasters, and the casts drop
    // any fraction of its edges.
    double sum = 0;
    int count = 0;
    for (int y = int(area.y); y < int(area.y + area.height); ++y)
        for (int x = int(area.x); x < int(area.x + area.width); ++x)
            for (int shift : {0, 8, 16}) {
                // Each channel becomes an int before the subtraction, since an unsigned difference
                // would wrap around when b is the brighter one.
                sum += std::abs(int((a.at(x, y) >> shift) & 0xFF) - int((b.at(x, y) >> shift) & 0xFF));
                ++count;
            }
    // An empty rectangle counts as no difference, so it would satisfy an upper bound by itself; a
    // lower bound over the same rectangle shows that pixels were really compared.
    return count ? sum / count : 0;
}

TEST(VideoExport, TheTrimExportReencodesTheWindowFrameExact) {
    const testing::TemporaryFolder dir("klipo-reel-trim");
    const fs::path out = dir / "trim.mp4";
    // The destination already exists, so the export has to replace a file and not merely create
    // one.
    writeFileAtomically(out, "an older movie");
    VideoPostProcess::exportVideo(numberedRecording(), 1.0, 1.5, out, config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
    auto info = inspectVideo(out);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, testing::kRawWidth);
    EXPECT_EQ(info.height, testing::kRawHeight);
    EXPECT_TRUE(info.moovBeforeMdat);
    // Half a second at 60 frames a second. The window is half open: frame 90, which starts exactly
    // at 1.5 s, is left out.
    ASSERT_EQ(info.pts.size(), 30u);
    int w = 0, h = 0;
    auto frames = testing::decodeAll(out, &w, &h);
    ASSERT_EQ(frames.size(), 30u);
    // Checking both ends, 60 and 89, catches a window that has the right length but is shifted by
    // a frame.
    for (std::size_t i : {std::size_t(0), std::size_t(29)})
        EXPECT_EQ(testing::readFrameNumber(pictureOf(frames[i], w, h)), int(60 + i));
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"trim.mp4"});  // the older file replaced, nothing left beside it

    // Comes after the folder listing above, which allows a single entry; this and the later
    // outputs stay in the same folder.
    const fs::path hevc = dir / "trim.mov";
    VideoPostProcess::exportVideo(numberedRecording(), 5.5, 99, hevc, config(OutputConfig::Codec::hevc, OutputConfig::Container::mov));
    EXPECT_EQ(inspectVideo(hevc).codec, "hevc");
    // Brands are four characters long, so the two trailing spaces belong to the value.
    EXPECT_EQ(inspectVideo(hevc).majorBrand, "qt  ");
    EXPECT_EQ(inspectVideo(hevc).pts.size(), 30u);  // held to the recording's end

    // The recording's sound is cut to the window with the pictures.
    const fs::path withSound = dir / "sound.mov";
    // The numbered recording is written without sound, so a source with both tracks is put
    // together first.
    PassthroughExportSession mux(numberedRecording(), *ResourceLocator::find("sounds/whoosh.wav"));
    klipoExport(mux, withSound, ExportFileType::quickTimeMovie);
    const fs::path trimmed = dir / "trimmed.mp4";
    VideoPostProcess::exportVideo(withSound, 0.1, 0.3, trimmed, config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
    EXPECT_EQ(inspectVideo(trimmed).audioStreams, 1);
    EXPECT_NEAR(MediaProbe::read(trimmed).audioDurationSec, 0.2, 0.03);
}

// As a phone records: 60 frames in the first second, while the screen moves,
// then 5 a second while it rests. The window ends inside the recording (the
// encoder's frame reordering makes a reader find the end of a variable-rate
// track a few frames early).
TEST(VideoExport, TheTrimExportKeepsEveryFrameOfAVariableRateRecordingAtItsOwnTime) {
    const testing::TemporaryFolder dir("klipo-reel-trim-vfr");
    const fs::path raw = dir / "raw.mov";
    constexpr int W = 320, H = 180;
    std::vector<std::int64_t> ticks;  // of 1/600 s
    // Ticks 0 to 590 in steps of 10, then 600 to 1680 in steps of 120, 70 frames in all. The index
    // in this list is also the number painted into the frame.
    for (int i = 0; i < 60; ++i) ticks.push_back(i * 10);
    for (int k = 0; k < 10; ++k) ticks.push_back(600 + k * 120);
    {
        // The inner scope destroys the writer before any export opens the file.
        VideoWriter writer(raw);
        VideoWriter::Settings s;
        s.width = W;
        s.height = H;
        s.fps = 60;
        s.bt709 = true;
        s.lossless = true;
        ASSERT_FALSE(writer.addInput(s));
        ASSERT_FALSE(writer.start());
        for (std::size_t i = 0; i < ticks.size(); ++i)
            ASSERT_FALSE(writer.append(testing::numberedFrame(W, H, int(i), 60).view(), ticks[i]));
        ASSERT_FALSE(writer.finish());
    }
    const OutputConfig c = config(OutputConfig::Codec::h264, OutputConfig::Container::mp4);
    struct Case {
        double start;
        // The start at 0.5 s is tick 300, which is exactly where frame 30 sits.
        int firstNumber;
    } cases[] = {{0, 0}, {0.5, 30}};
    for (const auto& cs : cases) {
        const fs::path out = dir / "trim.mp4";
        VideoPostProcess::exportVideo(raw, cs.start, 2, out, c);
        const auto info = inspectVideo(out);
        int w = 0, h = 0;
        const auto frames = testing::decodeAll(out, &w, &h);
        // Tick 1200 is the window's end at 2 s and is itself excluded: 60 quick frames and the
        // slow ones at 600, 720, 840, 960 and 1080 make 65. Starting at 0 keeps all 65, starting
        // at 0.5 s keeps 35.
        const auto inWindow = std::count_if(ticks.begin(), ticks.end(), [](std::int64_t t) { return t < 1200; });
        ASSERT_EQ(frames.size(), std::size_t(inWindow - cs.firstNumber)) << cs.start;
        ASSERT_EQ(info.pts.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::size_t source = i + std::size_t(cs.firstNumber);
            EXPECT_EQ(testing::readFrameNumber(pictureOf(frames[i], w, h)), int(source)) << cs.start << " " << i;
            // Each frame at its own time from the window's start: in step
            // with the sound, which is cut at the same start.
            EXPECT_NEAR(double(info.pts[i] - info.pts[0]) / info.timescale,
                        double(ticks[source] - ticks[std::size_t(cs.firstNumber)]) / 600, 1e-6)
                << cs.start << " " << i;
        }
    }
}

TEST(VideoExport, AnEmptyTrimWindowIsRefused) {
    const testing::TemporaryFolder dir("klipo-reel-trim-empty");
    const fs::path out = dir / "trim.mp4";
    const OutputConfig c = config(OutputConfig::Codec::h264, OutputConfig::Container::mp4);
    EXPECT_EQ(failureOf([&] { VideoPostProcess::exportVideo(numberedRecording(), 5, 5, out, c); }),
              "Trim window is empty (start 5.0s \u2265 end 5.0s).");
    // The end is held to the recording's 6 s but the start is not, so a window wholly past the end
    // turns empty and the message names the held end, 6.0, not the 9 asked for.
    EXPECT_EQ(failureOf([&] { VideoPostProcess::exportVideo(numberedRecording(), 7, 9, out, c); }),
              "Trim window is empty (start 7.0s \u2265 end 6.0s).");
    EXPECT_FALSE(fs::exists(out));
}

TEST(VideoExport, TheEffectsExportReportsProgressAndEndsWithOneFinalReport) {
    const testing::TemporaryFolder dir("klipo-reel-effects");
    const fs::path out = dir / "reel.mp4";
    // The lock lets the callback run on any thread. The checks below read the list without it,
    // which relies on no report arriving once the export has returned.
    std::mutex lock;
    std::vector<double> reports;
    VideoPostProcess::exportEffects(numberedRecording(), 0, 6, testing::reelFixture(), testing::kRawWidth,
                                    testing::kRawHeight, out, config(OutputConfig::Codec::h264, OutputConfig::Container::mp4),
                                    [&](double p) {
                                        std::lock_guard g(lock);
                                        reports.push_back(p);
                                    });
    auto info = inspectVideo(out);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 180);
    // 186 frames: the 6 s of footage come out as a 6.2 s reel at 30 frames a second. Rounding
    // guards against a product that falls just short of a whole number.
    EXPECT_EQ(info.pts.size(), std::size_t(std::llround(6.2 * 30)));
    EXPECT_TRUE(info.moovBeforeMdat);
    EXPECT_EQ(info.audioStreams, 1);  // the whoosh
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 1);
    EXPECT_EQ(reports.back(), 1.0);
    // Equal neighbours still count as sorted, so a repeated value passes but a step backwards does
    // not.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"reel.mp4"});
}

// The export draws the transitions the preview draws: inside the fixture's
// wipe the exported frame is the preview's, up to the encoder's noise (about
// 3 levels over the small, busy screen), and far from the frame drawn
// without the stills (about 24).
TEST(VideoExport, TheEffectsExportDrawsTheScreenTransitionsAsThePreviewDoes) {
    const testing::TemporaryFolder dir("klipo-reel-effects-wipe");
    const fs::path out = dir / "reel.mp4";
    const EffectsSpec spec = testing::reelFixture();
    VideoPostProcess::exportEffects(numberedRecording(), 0, 6, spec, testing::kRawWidth, testing::kRawHeight, out,
                                    config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
    int w = 0, h = 0;
    const auto frames = testing::decodeAll(out, &w, &h);
    const int index = 148;  // 4.93 s, halfway through the wipe over 4.7…5.2 s
    ASSERT_GT(frames.size(), std::size_t(index));
    const Raster exported = pictureOf(frames[index], w, h);

    const auto preview = EffectsComposition::make(numberedRecording(), 0, 6, spec, testing::kRawWidth, testing::kRawHeight);
    // An explicit empty list leaves the transitions out, whereas the call above omits the argument
    // and gets them.
    const auto withoutStills = EffectsComposition::make(numberedRecording(), 0, 6, spec, testing::kRawWidth,
                                                        testing::kRawHeight, std::vector<TransitionSource>{});
    // The reel runs at 30 frames a second, so this is the exported frame's own time and both
    // pictures show the same moment.
    const double t = index / 30.0;
    const Raster shown = *PreviewFrameProvider(preview).image(t);
    const Raster bare = *PreviewFrameProvider(withoutStills).image(t);
    // Only the screen area is measured, because the surroundings are alike with and without the
    // wipe and would dilute the difference.
    const PixelRect screen = preview.renderer->contentRect();
    EXPECT_LT(meanDifference(exported, shown, screen), 8);
    EXPECT_GT(meanDifference(exported, bare, screen), 16);
}

TEST(VideoExport, AFailedExportLeavesTheOlderFileAndReportsNoEnd) {
    const testing::TemporaryFolder dir("klipo-reel-effects-fail");
    const fs::path out = dir / "reel.mp4";
    writeFileAtomically(out, "an older movie");
    EffectsSpec odd = testing::reelFixture();
    odd.output.widthPx = 321;  // H.264 refuses odd sides once the encoder starts
    std::vector<double> reports;
    const std::string message = failureOf([&] {
        VideoPostProcess::exportEffects(numberedRecording(), 0, 6, odd, testing::kRawWidth, testing::kRawHeight, out,
                                        config(OutputConfig::Codec::h264, OutputConfig::Container::mp4),
                                        [&](double p) { reports.push_back(p); });
    });
    // Finding the prefix at position 0 means the message starts with it; the rest is left open.
    EXPECT_EQ(message.rfind("Export failed: ", 0), 0u) << message;
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 0);
    EXPECT_EQ(readFile(out), "an older movie");
    // Listed before the folder below is created, which would add a second entry.
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"reel.mp4"});

    // A folder at the destination is never replaced.
    fs::create_directories(dir / "folder.mp4");
    // Any Failure will do here, as the wording is not fixed; what matters is that the folder is
    // still there afterwards.
    EXPECT_NE(failureOf([&] {
                  VideoPostProcess::exportEffects(numberedRecording(), 0, 6, testing::reelFixture(), testing::kRawWidth,
                                                  testing::kRawHeight, dir / "folder.mp4",
                                                  config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
              }),
              "no failure");
    EXPECT_TRUE(fs::is_directory(dir / "folder.mp4"));
}

}  // namespace
}  // namespace klipo

