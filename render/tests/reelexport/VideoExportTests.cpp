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
#include "render/tests/reel/ReelTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::inspectVideo;
using testing::numberedRecording;

OutputConfig config(OutputConfig::Codec codec, OutputConfig::Container container) {
    OutputConfig c;
    c.codec = codec;
    c.container = container;
    return c;
}

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Failure& f) {
        return f.message();
    }
    return "no failure";
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

TEST(VideoExport, TheTrimExportReencodesTheWindowFrameExact) {
    const testing::TemporaryFolder dir("klipo-reel-trim");
    const fs::path out = dir / "trim.mp4";
    writeFileAtomically(out, "an older movie");
    VideoPostProcess::exportVideo(numberedRecording(), 1.0, 1.5, out, config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
    auto info = inspectVideo(out);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, testing::kRawWidth);
    EXPECT_EQ(info.height, testing::kRawHeight);
    EXPECT_TRUE(info.moovBeforeMdat);
    ASSERT_EQ(info.pts.size(), 30u);
    int w = 0, h = 0;
    auto frames = testing::decodeAll(out, &w, &h);
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i : {std::size_t(0), std::size_t(29)}) {
        Raster r(w, h);
        for (std::size_t p = 0; p < r.pixels.size(); ++p) {
            const auto* px = &frames[i][p * 4];
            r.pixels[p] = 0xFF000000u | (std::uint32_t(px[2]) << 16) | (std::uint32_t(px[1]) << 8) | px[0];
        }
        EXPECT_EQ(testing::readFrameNumber(r), int(60 + i));
    }
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"trim.mp4"});  // the older file replaced, nothing left beside it

    const fs::path hevc = dir / "trim.mov";
    VideoPostProcess::exportVideo(numberedRecording(), 5.5, 99, hevc, config(OutputConfig::Codec::hevc, OutputConfig::Container::mov));
    EXPECT_EQ(inspectVideo(hevc).codec, "hevc");
    EXPECT_EQ(inspectVideo(hevc).majorBrand, "qt  ");
    EXPECT_EQ(inspectVideo(hevc).pts.size(), 30u);  // held to the recording's end

    // The recording's sound is cut to the window with the pictures.
    const fs::path withSound = dir / "sound.mov";
    PassthroughExportSession mux(numberedRecording(), *ResourceLocator::find("sounds/whoosh.wav"));
    klipoExport(mux, withSound, ExportFileType::quickTimeMovie);
    const fs::path trimmed = dir / "trimmed.mp4";
    VideoPostProcess::exportVideo(withSound, 0.1, 0.3, trimmed, config(OutputConfig::Codec::h264, OutputConfig::Container::mp4));
    EXPECT_EQ(inspectVideo(trimmed).audioStreams, 1);
    EXPECT_NEAR(MediaProbe::read(trimmed).audioDurationSec, 0.2, 0.03);
}

TEST(VideoExport, AnEmptyTrimWindowIsRefused) {
    const testing::TemporaryFolder dir("klipo-reel-trim-empty");
    const fs::path out = dir / "trim.mp4";
    const OutputConfig c = config(OutputConfig::Codec::h264, OutputConfig::Container::mp4);
    EXPECT_EQ(failureOf([&] { VideoPostProcess::exportVideo(numberedRecording(), 5, 5, out, c); }),
              "Trim window is empty (start 5.0s \u2265 end 5.0s).");
    EXPECT_EQ(failureOf([&] { VideoPostProcess::exportVideo(numberedRecording(), 7, 9, out, c); }),
              "Trim window is empty (start 7.0s \u2265 end 6.0s).");
    EXPECT_FALSE(fs::exists(out));
}

TEST(VideoExport, TheEffectsExportReportsProgressAndEndsWithOneFinalReport) {
    const testing::TemporaryFolder dir("klipo-reel-effects");
    const fs::path out = dir / "reel.mp4";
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
    EXPECT_EQ(info.pts.size(), std::size_t(std::llround(6.2 * 30)));
    EXPECT_TRUE(info.moovBeforeMdat);
    EXPECT_EQ(info.audioStreams, 1);  // the whoosh
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 1);
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"reel.mp4"});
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
    EXPECT_EQ(message.rfind("Export failed: ", 0), 0u) << message;
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 0);
    EXPECT_EQ(readFile(out), "an older movie");
    EXPECT_EQ(entries(dir), std::vector<fs::path>{"reel.mp4"});

    // A folder at the destination is never replaced.
    fs::create_directories(dir / "folder.mp4");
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
