/*
 * Checks exporting from the reel editor: how the settings turn into a file type, name and summary,
 * and how a running, finished or failed export shows in the status, the banner and the revealed
 * files. The fixture registers a fake export service that records its arguments and replays
 * progress, so nothing is encoded. exportTo() only starts the work and h.settle() lets it finish,
 * so checks placed between the two see the export still running. A project has to be open first,
 * or exportTo() does nothing.
 */
#include <gtest/gtest.h>


#include "core/support/Failure.hpp"
#include "editor/domain/export/ReelExportService.hpp"
#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// Sizes as the real exporter does; exports report the fractions it was
// given, then fail when told.
class FakeReelExportService final : public ReelExportService {
public:
    ReelExporter::Dimensions targetDimensions(std::int64_t nativeWidth, std::int64_t nativeHeight,
                                              ResolutionPreset resolution, ExportFormat format) const override {
        return ReelExporter::targetDimensions(nativeWidth, nativeHeight, resolution, format);
    }
    MovieSound exportReel(const fs::path& rawVideo, double trimStart, double trimEnd, const EffectsSpec& spec,
                          int sourceWidth, int sourceHeight, const ReelExporter::Settings& settings,
                          const fs::path& output, const ReelExporter::Progress& onProgress) const override {
        // Recorded before the possible throw, so a failed export is listed too.
        calls->push_back({rawVideo, trimStart, trimEnd, spec, sourceWidth, sourceHeight, settings, output});
        for (double f : fractions) onProgress(f);
        if (failure) throw Failure(*failure);
        return sound;
    }

    struct Call {
        fs::path rawVideo;
        double trimStart, trimEnd;
        EffectsSpec spec;
        int sourceWidth, sourceHeight;
        ReelExporter::Settings settings;
        fs::path output;
    };
    // Held through a pointer because exportReel() is const and could not append to a plain vector
    // member.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    // Ends at 0.5 and not at 1, so a test can tell the last reported fraction from one the model
    // filled in itself.
    std::vector<double> fractions{0.25, 0.5};
    // When set, exportReel() throws with this text after it has reported its progress.
    std::optional<std::string> failure;
    MovieSound sound;  // what each export says went under the movie
};

struct ExportFixture : ::testing::Test {
    ExportFixture() {
        // Hands out the same object the fixture keeps, so a test can set its failure or sound
        // later and read its calls. Members are initialised before this body runs, so the exporter
        // already exists.
        h.services.add(EditorServices::reelExportService, [e = exporter] { return e; });
        LoadedReelProject loaded = testing::loadedProject("/p/A.klipoproj/raw.mov");
        // The tests' native size and frame rate: the summaries and the recorded settings below
        // follow from it.
        loaded.spec.output = {1080, 1920, 60, OutputConfig::Aspect::vertical};
        h.projects->projects["/p/A.klipoproj"] = loaded;
    }
    testing::ReelEditorHarness h;
    // Refers to the model inside the harness, so h has to be declared before it.
    EditorModel& model = *h.model;
    std::shared_ptr<FakeReelExportService> exporter = std::make_shared<FakeReelExportService>();
};

TEST_F(ExportFixture, SettingsNameTheFileTypeAndSummary) {
    h.open("/p/A.klipoproj");
    // The codec can overrule the container: ProRes 4444 gives a .mov file although MP4 is chosen.
    // GIF ignores both, and its size drops from 1080×1920 to 720×1280.
    struct Case {
        ExportFormat format;
        VideoCodec codec;
        OutputConfig::Container container;
        FileContentType type;
        const char* filename;
        const char* summary;
    } cases[] = {
        {ExportFormat::video, VideoCodec::h264, OutputConfig::Container::mp4, FileContentType::mpeg4Movie(),
         "reel.mp4", "1080\u00D71920 \u00B7 H.264 \u00B7 MP4"},
        {ExportFormat::video, VideoCodec::proRes4444, OutputConfig::Container::mp4, FileContentType::quickTimeMovie(),
         "reel.mov", "1080\u00D71920 \u00B7 ProRes 4444 \u00B7 MOV"},
        {ExportFormat::video, VideoCodec::hevc, OutputConfig::Container::mov, FileContentType::quickTimeMovie(),
         "reel.mov", "1080\u00D71920 \u00B7 HEVC \u00B7 MOV"},
        {ExportFormat::gif, VideoCodec::proRes422HQ, OutputConfig::Container::mov, FileContentType::gif(), "reel.gif",
         "720\u00D71280 \u00B7 GIF"},
    };
    for (const Case& c : cases) {
        model.setExportFormat(c.format);
        model.setExportVideoCodec(c.codec);
        model.setExportContainer(c.container);
        EXPECT_EQ(model.exportContentType(), c.type);
        EXPECT_EQ(model.exportDefaultFilename(), c.filename);
        EXPECT_EQ(model.exportSummary(), c.summary);
    }
    // The last case left the format at GIF, so it goes back to video before the size is checked.
    // 4K doubles 1080×1920 to 2160×3840 and keeps it upright.
    model.setExportFormat(ExportFormat::video);
    model.setExportResolution(ResolutionPreset::k4);
    EXPECT_EQ(model.exportTargetSize(), "2160\u00D73840");
}

TEST_F(ExportFixture, AnExportReportsProgressAndRevealsTheFile) {
    model.exportTo("/out/reel.mp4");
    EXPECT_FALSE(model.isExporting()) << "nothing loaded yet";
    EXPECT_EQ(model.exportProgress(), 0);
    EXPECT_TRUE(exporter->calls->empty());

    h.open("/p/A.klipoproj");
    model.setTrim(3, 20);
    // The container is MOV while the path ends in .mp4: the name is taken as given, and the status
    // and the revealer repeat it unchanged.
    model.setExportContainer(OutputConfig::Container::mov);
    model.exportTo("/out/My Reel.mp4");
    EXPECT_TRUE(model.isExporting());
    model.update([](EffectsSpec& spec) { spec.output.widthPx = 720; });
    h.settle();
    ASSERT_EQ(exporter->calls->size(), 1u);
    const auto& call = exporter->calls->front();
    EXPECT_EQ(call.rawVideo, fs::path("/p/A.klipoproj/raw.mov"));
    EXPECT_EQ(call.trimStart, 3);
    EXPECT_EQ(call.trimEnd, 20);
    EXPECT_EQ(call.spec.output.widthPx, 1080) << "the document as it was when the export started";
    // The width of the recording, which differs from the output's 1080.
    EXPECT_EQ(call.sourceWidth, 1179);
    EXPECT_EQ(call.settings, (ReelExporter::Settings{ExportFormat::video, VideoCodec::h264,
                                                     OutputConfig::Container::mov, ResolutionPreset::native, 60}));
    EXPECT_EQ(model.statusMessage(), "Exported My Reel.mp4.");
    EXPECT_FALSE(model.isExporting());
    // Stays at the last fraction the exporter reported; finishing does not raise it to 1.
    EXPECT_EQ(model.exportProgress(), 0.5);
    EXPECT_EQ(h.revealer->revealed, (std::vector<fs::path>{"/out/My Reel.mp4"}));
}

TEST_F(ExportFixture, AFailedExportShowsTheBannerAndKeepsTheStatus) {
    h.open("/p/A.klipoproj");
    const std::string status = model.statusMessage();
    exporter->failure = "Writer rejected the H.264 video input.";
    model.exportTo("/out/reel.mp4");
    h.settle();
    EXPECT_EQ(model.errorMessage(), "Export failed: Writer rejected the H.264 video input.");
    EXPECT_EQ(model.statusMessage(), status);
    EXPECT_FALSE(model.isExporting());
    EXPECT_TRUE(h.revealer->revealed.empty());
}

TEST_F(ExportFixture, AFailureThatAlreadySaysExportFailedSaysItOnce) {
    h.open("/p/A.klipoproj");
    // The banner normally puts "Export failed: " in front of the message, as in the test above.
    // This text already starts with it, so it is shown unchanged.
    exporter->failure = "Export failed: /out/reel.mp4 is a folder.";
    model.exportTo("/out/reel.mp4");
    h.settle();
    EXPECT_EQ(model.errorMessage(), "Export failed: /out/reel.mp4 is a folder.");
}

TEST_F(ExportFixture, AMovieShortOfItsSoundIsFinishedAndSaysWhatItLacksInTheStatusAndTheBanner) {
    h.open("/p/A.klipoproj");
    const std::string lacking =
        "Exported reel.mp4 without its sound: the sound track could not be written (no AAC encoder).";
    // The export returns normally here, with the loss described in its result. The reason given
    // becomes the end of the sentence shown to the user.
    exporter->sound = {true, {{SoundLeftOut::Kind::cue, {}, "the sound track could not be written (no AAC encoder)"}}};
    model.exportTo("/out/reel.mp4");
    h.settle();
    EXPECT_EQ(model.statusMessage(), lacking);
    EXPECT_EQ(model.errorMessage(), lacking);
    EXPECT_EQ(h.revealer->revealed, (std::vector<fs::path>{"/out/reel.mp4"})) << "a finished export";

    // The next export's own result replaces it; it is not shown while that runs.
    exporter->sound = {};
    model.exportTo("/out/reel.mp4");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    h.settle();
    EXPECT_EQ(model.statusMessage(), "Exported reel.mp4.");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(ExportFixture, TheLastExportsResultIsClearedWhenTheNextStarts) {
    h.open("/p/A.klipoproj");
    model.exportTo("/out/first.mp4");
    h.settle();
    EXPECT_EQ(model.statusMessage(), "Exported first.mp4.");
    model.exportTo("/out/second.mp4");
    EXPECT_TRUE(model.isExporting());
    // Checked before h.settle(), so the old result has to go when the export starts, not when it
    // ends.
    EXPECT_EQ(model.statusMessage(), "");
    h.settle();
    EXPECT_EQ(model.statusMessage(), "Exported second.mp4.");
}

TEST_F(ExportFixture, ASecondExportWhileOneRunsReturnsAtOnce) {
    h.open("/p/A.klipoproj");
    model.exportTo("/out/a.mp4");
    bool done = false;
    // The callback runs at once even though this export is turned away, so a caller waiting for it
    // is not left hanging. The first export goes on undisturbed, and b.mp4 is not queued.
    model.exportTo("/out/b.mp4", [&] { done = true; });
    EXPECT_TRUE(done);
    h.settle();
    ASSERT_EQ(exporter->calls->size(), 1u);
    EXPECT_EQ(exporter->calls->front().output, fs::path("/out/a.mp4"));

    // Once it ended, the next export runs.
    model.exportTo("/out/b.mp4");
    h.settle();
    EXPECT_EQ(exporter->calls->size(), 2u);
}

}  // namespace
}  // namespace klipo
