/*
 * Exports the demo fixture project through the service that the container hands out, then reads
 * the results back with media probes. The fixture gives each test its own folder, effects document
 * and progress list, while the service container is shared by the tests that use it. A run
 * resolves a new exporter, renders the trimmed recording and records progress. The tests then
 * check streams, sound, frames and the files left in the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/support/Failure.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/export/ReelExportService.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/reel/ReelTestSupport.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// The first exporter is still held while the second is resolved, so the two pointers can't match
// merely because an address was reused.
TEST(ReelExportService, IsANewExporterOnEveryResolution) {
    ServiceContainer services;
    EditorServices::registerAll(services);
    const auto first = services.resolve(EditorServices::reelExportService);
    ASSERT_TRUE(first);
    EXPECT_NE(first, services.resolve(EditorServices::reelExportService));
    EXPECT_EQ(first->targetDimensions(1920, 1080, ResolutionPreset::native, ExportFormat::gif),
              (ReelExporter::Dimensions{720, 404}));
    EXPECT_EQ(first->targetDimensions(1179, 2556, ResolutionPreset::p1080, ExportFormat::video),
              (ReelExporter::Dimensions{1080, 2340}));
}

// The fixture project's recording is the numbered test recording (6 s at
// 60 fps); its effects document adds a camera move, a cut, a caption, a
// title card and a whoosh.
struct ReelProjectExport : ::testing::Test {
    // Copies are made before the folder is removed, and existing files of the same name in the
    // target are replaced. The MP4 and GIF have different names, so they can be kept side by side.
    void TearDown() override {
        // KLIPO_KEEP_REEL_EXPORTS names a folder to keep the files in for a look.
        if (const char* keep = std::getenv("KLIPO_KEEP_REEL_EXPORTS"))
            for (const auto& entry : fs::directory_iterator(folder))
                fs::copy(entry.path(), fs::path(keep) / entry.path().filename(), fs::copy_options::overwrite_existing);
        fs::remove_all(folder);
    }

    // Exports the recording from 0.5 s to 5.5 s, a window of 5 s before cuts and cards. Progress
    // values collect in the fixture, so a test can look at them after the call returns.
    MovieSound run(const ReelExporter::Settings& settings, const fs::path& output) {
        const auto service = services().resolve(EditorServices::reelExportService);
        return service->exportReel(testing::numberedRecording(), 0.5, 5.5, spec, testing::kRawWidth, testing::kRawHeight,
                            settings, output, [this](double f) { progress.push_back(f); });
    }
    static ServiceContainer& services() {
        static ServiceContainer container;
        // A function-local static is initialised once, so the services are registered on the first
        // call and not again by later tests in the same process. The comma expression gives the
        // call a value to store.
        static const bool registered = (EditorServices::registerAll(container), true);
        (void)registered;
        return container;
    }

    fs::path folder = testing::makeTemporaryFolder("klipo-reel-project-export");
    // Decoded anew for each test, because the framework builds a new fixture object every time. A
    // test may therefore change the cuts and cards without affecting another.
    EffectsSpec spec =
        decodeFromFile<EffectsSpec>(fs::path(KLIPO_FIXTURES_DIR) / "Demo.klipoproj" / "effects.json");
    std::vector<double> progress;
};

TEST_F(ReelProjectExport, ExportsAsAMovieWithItsCue) {
    const fs::path movie = folder / "Demo.mp4";
    ReelExporter::Settings settings;
    settings.fps = 30;
    EXPECT_EQ(run(settings, movie), MovieSound{}) << "the whole sound is in the movie";

    // The last argument goes with nb_read_frames: ffprobe fills in that field only when it decodes
    // and counts the frames.
    const auto video = testing::probeStream(movie, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames", true);
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "360");
    EXPECT_EQ(video.at("height"), "640");
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    // 4.5 s of footage after the cut and the card at its shortest, 1.2 s:
    // frames at i ÷ 30 before 5.7 s.
    EXPECT_EQ(video.at("nb_read_frames"), "171");
    const auto audio = testing::probeStream(movie, "a:0", "codec_name,channels,sample_rate");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("channels"), "1");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    // The whoosh sounds after its cue at 1 s, and nothing before it.
    const std::vector<float> sound = testing::decodeAudioMono(movie);
    // Gives the peak level between two times. Seconds become indexes at 48000 a second, the rate
    // of the decoded samples here, not the 44100 stored in the movie. The end is held to the
    // number of samples, so a short track can't be read past its end.
    auto loudest = [&](double from, double to) {
        float peak = 0;
        for (std::size_t i = std::size_t(from * 48000); i < std::min(sound.size(), std::size_t(to * 48000)); ++i)
            peak = std::max(peak, std::abs(sound[i]));
        return peak;
    };
    // Stopping at 0.9 s leaves a margin before the cue, as lossy coding can smear a little sound
    // ahead of its start. The limit is small rather than zero for the same reason.
    EXPECT_LT(loudest(0, 0.9), 0.01);
    EXPECT_GT(loudest(1.0, 1.6), 0.05);

    // Footage and card frames differ from a flat picture: the reel was drawn.
    int width = 0, height = 0;
    const auto frames = testing::decodeAll(movie, &width, &height);
    // An assertion that stops the test, because the next check indexes frame 85. At 30 fps the two
    // compared frames lie at 0.5 s and about 2.83 s.
    ASSERT_EQ(frames.size(), 171u);
    EXPECT_NE(frames[15], frames[85]) << "a footage frame and a card frame";
    for (double f : progress) EXPECT_LE(f, progress.back());
    EXPECT_EQ(progress.back(), 1.0);
    // The finished movie must be alone in the folder, with no temporary file beside it.
    EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"Demo.mp4"});
}

TEST_F(ReelProjectExport, ExportsAsALoopingGif) {
    const fs::path gif = folder / "Demo.gif";
    ReelExporter::Settings settings;
    settings.format = ExportFormat::gif;
    // Above the GIF ceiling on purpose: the reel is sampled at 18 fps, so 5.7 s gives 102.6
    // frames, rounded to 103.
    settings.fps = 30;
    run(settings, gif);

    const auto probe = testing::probeStream(gif, "v:0", "codec_name,width,height,nb_read_frames", true);
    EXPECT_EQ(probe.at("codec_name"), "gif");
    EXPECT_EQ(probe.at("width"), "360");
    EXPECT_EQ(probe.at("height"), "640");
    EXPECT_EQ(probe.at("nb_read_frames"), "103");  // round(5.7 × 18)
    EXPECT_EQ(testing::probeStream(gif, "a", "codec_name").size(), 0u) << "a GIF has no sound";
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(ReelProjectExport, BuilderErrorsPassUnchangedAndKeepTheOldFile) {
    const fs::path movie = folder / "Demo.mp4";
    testing::writeText(movie, "the previous reel");
    // A copy of an existing cut is widened to 0–100 s, which covers the whole recording. The title
    // cards go too, so nothing is left to show once the footage is cut.
    spec.cuts.push_back(spec.cuts.front());
    spec.cuts.back().dropRange = {0, 100};
    spec.titleCards.clear();
    try {
        run(ReelExporter::Settings{}, movie);
        // Reached only when the export returns normally, so a missing exception fails the test.
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Nothing to render after applying cuts.");
    }
    // A missing recording must also end in a Failure. Its wording isn't checked, only its type and
    // that the earlier movie survives both attempts.
    try {
        services().resolve(EditorServices::reelExportService)
            ->exportReel(folder / "missing.mov", 0, 5, spec, 390, 844, ReelExporter::Settings{}, movie, {});
        ADD_FAILURE() << "no failure";
    } catch (const Failure&) {
    }
    EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"Demo.mp4"});
    std::ifstream in(movie);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the previous reel");
}

}  // namespace
}  // namespace klipo
