/*
 * Checks exporting from the editor model, from the values the export sheet shows to the finished
 * file, the status line, the error banner and the progress. An export starts when exportTo is
 * called and runs to its end in settle(), so what a test reads between the two is the state of a
 * running export. The harness's exporter plays both parts: it records the renders and muxes it was
 * asked for, and its switches make either step fail or leave sound out. The outcome is then read
 * from the model, the output folder and the list of revealed files.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/support/Files.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A 1080 × 1920 composition with music, open, and the folder it exports to.
struct ExportTest : ::testing::Test {
    // The scenes of 2 s and 1 s at 30 frames a second are where the status line's "30fps", "2
    // scene(s)" and "3.0s" come from in the tests below.
    void SetUp() override {
        CompositionSpec spec = composition({scene(2), scene(1)});
        spec.output = {1080, 1920, 30};
        spec.audio = CompositionAudio{};
        spec.audio->music = MusicBed("music.m4a", 1, 0, 0, 0, std::nullopt, 0);
        h.openBundle(h.writeBundle(spec));
        fs::create_directories(out);
    }

    EditorHarness h;
    // Built from the harness's root, so it must stay declared after h: members are initialised in
    // the order of their declaration.
    fs::path out = h.root / "out";
    // Progress values in the order they were announced; filled only in the test that connects to
    // the signal.
    std::vector<double> seen;
};

TEST_F(ExportTest, TheSheetsValuesFollowTheSettings) {
    EXPECT_EQ(h.model->exportTargetSize(), "1080 \u00D7 1920");
    EXPECT_EQ(h.model->exportDefaultFilename(), "Demo.mp4");
    h.model->setExportFormat(ExportFormat::gif);
    // The GIF is smaller than the composition but keeps its shape: both sides shrink to two
    // thirds, 1080 to 720 and 1920 to 1280.
    EXPECT_EQ(h.model->exportTargetSize(), "720 \u00D7 1280");
    EXPECT_EQ(h.model->exportDefaultFilename(), "Demo.gif");
    EXPECT_EQ(h.model->exportContentType(), FileContentType::gif());
    // ProRes is a QuickTime movie whatever the container says.
    h.model->setExportFormat(ExportFormat::video);
    h.model->setExportVideoCodec(VideoCodec::proRes4444);
    EXPECT_EQ(h.model->exportContentType(), FileContentType::quickTimeMovie());
    EXPECT_EQ(h.model->exportDefaultFilename(), "Demo.mov");

    // The settings belong to the model and not to the document, so they can still be changed once
    // it is closed; the filename then falls back to a general stem.
    h.model->close();
    h.model->setExportVideoCodec(VideoCodec::h264);
    EXPECT_EQ(h.model->exportDefaultFilename(), "composition.mp4");
}

TEST_F(ExportTest, ASettingNotifiesOnlyWhenItChanges) {
    QSignalSpy changes(h.model.get(), &CompositionEditorModel::exportResolutionChanged);
    // Native is already the value a new model has, so this call is silent too, and of the three
    // only the first change to k4 is counted.
    h.model->setExportResolution(ResolutionPreset::native);
    h.model->setExportResolution(ResolutionPreset::k4);
    h.model->setExportResolution(ResolutionPreset::k4);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ExportTest, AnExportRendersWhatWasOpenWhenItStartedAndRevealsTheFile) {
    // The value is read inside the signal, so the list holds each step as a listener would see it.
    // The render fills the first 0.95 of the bar: half of it shows as 0.5 × 0.95 = 0.475.
    // Comparing the whole list also catches a late report after 1.
    QObject::connect(h.model.get(), &CompositionEditorModel::exportProgressChanged, h.model.get(),
                     [this] { seen.push_back(h.model->exportProgress()); });
    h.model->setExportVideoCodec(VideoCodec::proRes422HQ);
    h.model->setExportResolution(ResolutionPreset::native);
    bool done = false;
    h.model->exportTo(out / "demo.mov", [&] { done = true; });
    EXPECT_TRUE(h.model->isExporting());
    // Edits while it runs stay out of it.
    h.model->update([](CompositionSpec& s) { s.scenes.pop_back(); });
    h.model->setExportFormat(ExportFormat::gif);
    h.settle();

    ASSERT_TRUE(done);
    ASSERT_EQ(h.exporter->renders.size(), 1u);
    const CompositionExport::Render& render = h.exporter->renders[0];
    // The document is down to one scene and set to GIF by now, so two scenes and the video format
    // show that the render works on a copy taken at the start.
    EXPECT_EQ(render.spec.scenes.size(), 2u);
    EXPECT_EQ(render.spec.output, (CompositionOutput{1080, 1920, 30}));
    EXPECT_EQ(render.format, ExportFormat::video);
    EXPECT_EQ(render.codec, VideoCodec::proRes422HQ);
    // The container was not set here: it follows from the ProRes codec, just as the .mov ending
    // does.
    EXPECT_EQ(render.container, OutputConfig::Container::mov);
    EXPECT_EQ(render.assetRoot, h.model->bundleURL());
    EXPECT_EQ(readFile(out / "demo.mov"), "frames+sound");

    // Progress rises to the render's share, then 1, and nothing after it.
    EXPECT_EQ(seen, (std::vector<double>{0.475, 0.95, 1.0}));
    EXPECT_FALSE(h.model->isExporting());
    EXPECT_EQ(h.model->statusMessage(), "Exported demo.mov.");
    EXPECT_EQ(h.revealer->revealed, std::vector<fs::path>{out / "demo.mov"});
}

// An export that fails in its second step must not touch a file already at the target, nor leave a
// partial one beside it. The failure goes to the banner alone, and the status line keeps the
// composition's own text.
TEST_F(ExportTest, AFailedExportSaysWhyAndKeepsItsProgress) {
    writeText(out / "demo.mp4", "old");
    h.exporter->failMux = true;
    h.model->exportTo(out / "demo.mp4");
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Export failed: The mix could not be written.");
    // The frames were all rendered, so the progress stands at the end of the render's share.
    EXPECT_DOUBLE_EQ(h.model->exportProgress(), 0.95);
    EXPECT_FALSE(h.model->isExporting());
    EXPECT_EQ(h.model->statusMessage(), "1080\u00D7" "1920 @ 30fps \u2014 2 scene(s), 3.0s.");
    EXPECT_TRUE(h.revealer->revealed.empty());
    EXPECT_EQ(readFile(out / "demo.mp4"), "old");
    EXPECT_EQ(namesIn(out), std::set<std::string>{"demo.mp4"});
}

// The export session's own failures already begin with the banner's words.
TEST_F(ExportTest, AFailureThatAlreadySaysExportFailedSaysItOnce) {
    // The banner puts "Export failed: " in front unless the message already begins with exactly
    // that, colon and space included. The last case lacks them, so it gets the prefix and reads
    // "Export failed: Export failed".
    struct Case {
        bool inRender;
        std::string failure;
        std::string banner;
    } cases[] = {
        {false, "Export failed: No space left on device", "Export failed: No space left on device"},
        {true, "Export failed: unknown error", "Export failed: unknown error"},
        {true, "The encoder failed.", "Export failed: The encoder failed."},
        {false, "Export failed", "Export failed: Export failed"},
    };
    for (const Case& c : cases) {
        // Both switches outlast a case, so each case sets both and lets exactly one step fail.
        h.exporter->failRender = c.inRender;
        h.exporter->failMux = !c.inRender;
        (c.inRender ? h.exporter->renderFailure : h.exporter->muxFailure) = c.failure;
        h.model->exportTo(out / "demo.mp4");
        h.settle();
        EXPECT_EQ(h.model->errorMessage(), c.banner);
    }
}

TEST_F(ExportTest, AMovieShortOfItsSoundIsFinishedAndSaysWhatItLacksInTheStatusAndTheBanner) {
    struct Case {
        MovieSound sound;
        const char* message;
    };
    // Full paths go in, but the messages name only the file.
    const fs::path song = h.root / "Demo.klipocomp" / "music.m4a", cue = h.root / "Demo.klipocomp" / "click.wav";
    // A reason that is already a sentence about the file is used as it stands. A bare reason is
    // wrapped: "Invalid data found when processing input" becomes "click.wav" could not be read, a
    // colon, the reason and a full stop.
    const Case cases[] = {
        {{false, {SoundLeftOut::missing(SoundLeftOut::Kind::music, song)}},
         "Exported demo.mp4 without its music: \"music.m4a\" is missing."},
        {{true, {SoundLeftOut::unreadable(SoundLeftOut::Kind::music, song, "\"music.m4a\" is not a regular file.")}},
         "Exported demo.mp4 without its music: \"music.m4a\" is not a regular file."},
        {{true, {SoundLeftOut::unreadable(SoundLeftOut::Kind::cue, cue, "Invalid data found when processing input")}},
         "Exported demo.mp4 without its sound: \"click.wav\" could not be read: Invalid data found when processing "
         "input."},
        {{false, {SoundLeftOut::withoutSound(SoundLeftOut::Kind::cue, cue)}},
         "Exported demo.mp4 without a sound cue: \"click.wav\" has no sound."},
    };
    for (const Case& c : cases) {
        h.exporter->sound = c.sound;
        h.model->exportTo(out / "demo.mp4");
        h.settle();
        EXPECT_EQ(h.model->statusMessage(), c.message);
        // The gap is no failure, since progress reaches 1 and the file is revealed, but the same
        // sentence also goes to the banner.
        EXPECT_EQ(h.model->errorMessage(), c.message);
        EXPECT_DOUBLE_EQ(h.model->exportProgress(), 1);
        EXPECT_EQ(h.revealer->revealed.back(), out / "demo.mp4") << "a finished export";
    }

    // A whole movie says only that it was exported, and takes the last
    // export's word off the banner as it starts.
    h.exporter->sound = {};
    h.model->exportTo(out / "demo.mp4");
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), "Exported demo.mp4.");
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
}

TEST_F(ExportTest, TheLastExportsResultIsClearedWhenTheNextStarts) {
    h.model->exportTo(out / "first.mp4");
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), "Exported first.mp4.");
    h.model->exportTo(out / "second.mp4");
    EXPECT_TRUE(h.model->isExporting());
    // Read before settle(): the old result has to go as the export starts, not when it ends.
    EXPECT_EQ(h.model->statusMessage(), "");
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), "Exported second.mp4.");

    // A failed export's banner goes too; the composition's own line stays.
    const fs::path bundle = *h.model->bundleURL();
    // Opening the bundle again replaces "Exported second.mp4." with the composition's own status
    // line, which an export must not clear.
    h.openBundle(bundle);
    h.exporter->failMux = true;
    h.model->exportTo(out / "third.mp4");
    h.settle();
    // Without a banner here, the check after the next start would pass with nothing to clear.
    ASSERT_TRUE(h.model->errorMessage());
    h.exporter->failMux = false;
    h.model->exportTo(out / "third.mp4");
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.model->statusMessage(), "1080\u00D7" "1920 @ 30fps \u2014 2 scene(s), 3.0s.");
    h.settle();
}

// The harness builds its model with an exporter, so this test builds a second one and leaves that
// dependency unset. It shares the harness's scheduler and background, which is why h.settle()
// drives it as well, but has its own player because h.model already observes the harness's.
TEST(EditorModelExport, WithoutAnExporterAnExportFailsInsteadOfCrashing) {
    EditorHarness h;
    CompositionEditorModel::Dependencies dependencies;
    dependencies.services = &h.services;
    dependencies.scheduler = h.scheduler;
    dependencies.background = h.background;
    dependencies.player = std::make_shared<FakePlayer>();
    dependencies.previews = h.previews;
    CompositionEditorModel model(std::move(dependencies));
    model.open(h.writeBundle(composition({scene(1)})));
    h.settle();
    model.exportTo(h.root / "demo.mp4");
    h.settle();
    EXPECT_EQ(model.errorMessage(), "Export failed: No exporter is available.");
    EXPECT_FALSE(model.isExporting());
}

TEST_F(ExportTest, StoppingTheWorkEndsARunningExportAndLeavesNothing) {
    // Stopping from inside the render puts the stop after the frames have begun and before the
    // mux, so the mux must not be called and the output folder must end up empty.
    h.exporter->onRender = [&] { h.model->stopWork(); };  // a quit while the frames are written
    bool done = false;
    h.model->exportTo(out / "demo.mp4", [&] { done = true; });
    h.settle();
    // The callback also runs for a stopped export, so a caller waiting on it is not left hanging.
    ASSERT_TRUE(done);
    EXPECT_TRUE(h.exporter->muxes.empty());
    EXPECT_EQ(h.model->errorMessage(), "Export failed: The export was stopped.");
    EXPECT_TRUE(namesIn(out).empty());
    EXPECT_FALSE(h.model->isExporting());
}

// Without a bundle the call is no error: the exporter is not reached and no banner appears, but
// the callback still runs.
TEST_F(ExportTest, WithoutAnOpenBundleNothingHappens) {
    h.model->close();
    bool done = false;
    h.model->exportTo(out / "demo.mp4", [&] { done = true; });
    h.settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(h.model->isExporting());
    EXPECT_TRUE(h.exporter->renders.empty());
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace klipo
