/*
 * Checks how the editor model writes effects.json, re-authors a spec from the recording's taps and
 * generates captions, with projects served by a fake loader while the project folder is real. A
 * test opens a project through the harness, edits the spec with update(), calls a model operation
 * and then reads the file, the spec or the status text. Caption generation finishes later than its
 * call, so those tests settle the harness before looking, or first close or open another project
 * to see the result dropped.
 */
#include <gtest/gtest.h>

#include "core/authoring/EffectsAuthor.hpp"
#include "core/camera/MotionSpec.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// A recording with three taps on located targets, far enough apart to push in.
Timeline tappingTimeline() {
    Timeline timeline;
    timeline.video = {1179, 2556, 59.94};
    const char* labels[] = {"Start trial", "Save photo", "Share album"};
    // Taps start at 3, 7 and 11 s, and the second rect value steps through 400, 700 and 1000,
    // inside the 2556 px height.
    for (int i = 0; i < 3; ++i)
        timeline.events.push_back(Timeline::Event(i + 1, "tap", 3.0 + 4 * i, PixelRect{200, 400.0 + 300 * i, 300, 120},
                                                  labels[i], 3.1 + 4 * i, 3.3 + 4 * i));
    return timeline;
}

struct SavingFixture : ::testing::Test {
    SavingFixture() {
        root = testing::makeTemporaryFolder("reel-save");
        bundle = root / "Demo.klipoproj";
        // Just the folder is created. raw.mov and bare.mov exist as paths in the fake project
        // table, so the directory listings in the tests show what a save wrote.
        fs::create_directories(bundle);
        LoadedReelProject loaded = testing::loadedProject(bundle / "raw.mov");
        loaded.bundleURL = bundle;
        loaded.timeline = tappingTimeline();
        h.projects->projects[bundle] = loaded;
        h.projects->projects[root / "bare.mov"] = testing::loadedProject(root / "bare.mov");
    }
    ~SavingFixture() override { fs::remove_all(root); }

    testing::ReelEditorHarness h;
    // Refers into h, so h has to be declared first; members are initialised in declaration order.
    EditorModel& model = *h.model;
    fs::path root, bundle;
};

TEST_F(SavingFixture, SaveWritesTheDocumentIntoTheProjectFolder) {
    h.open(bundle);
    model.update([](EffectsSpec& spec) { spec.output.widthPx = 1080; });
    model.saveSpec();
    EXPECT_EQ(model.statusMessage(), "Saved effects.json.");
    EXPECT_EQ(readFile(bundle / "effects.json"), encodedJSON(model.spec()));
    EXPECT_EQ(decode<EffectsSpec>(readFile(bundle / "effects.json")), model.spec());
    EXPECT_EQ(testing::namesIn(bundle), (std::set<std::string>{"effects.json"})) << "no temporary left behind";

    // Closing keeps the document, so a save still writes it.
    model.close();
    // 720 differs from the 1080 saved above, so the value read back can come only from this second
    // save.
    model.update([](EffectsSpec& spec) { spec.output.widthPx = 720; });
    model.saveSpec();
    EXPECT_EQ(decode<EffectsSpec>(readFile(bundle / "effects.json")).output.widthPx, 720);
}

TEST_F(SavingFixture, ABareMovieIsNeverWritten) {
    model.saveSpec();
    EXPECT_EQ(model.statusMessage(), "Open a reel to begin.");
    h.open(root / "bare.mov");
    const std::string status = model.statusMessage();
    model.saveSpec();
    EXPECT_EQ(model.statusMessage(), status);
    // bare.mov is not on disk, so the project folder is the sole name expected; an effects.json
    // written beside the movie would show up here.
    EXPECT_EQ(testing::namesIn(root), (std::set<std::string>{"Demo.klipoproj"}));
}

TEST_F(SavingFixture, AFailedSaveLeavesTheFileAndSaysSo) {
    h.open(bundle);
    testing::writeText(bundle / "effects.json", "{}");
    fs::permissions(bundle / "effects.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string status = model.statusMessage();
    model.saveSpec();
    // Replacing a file by rename needs write access to the folder, not to the file, so the
    // permission alone would not stop it. The old text and the missing write bit together show the
    // file was not replaced.
    EXPECT_EQ(readFile(bundle / "effects.json"), "{}");
    EXPECT_EQ(fs::status(bundle / "effects.json").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(model.statusMessage(), status);
    EXPECT_EQ(model.errorMessage(), "Save failed: \"effects.json\" is read-only.");

    // A document the writer refuses (a number JSON cannot hold) writes nothing.
    fs::remove(bundle / "effects.json");
    // Clears the read-only message, so the error checked below must come from the second failure.
    model.setErrorMessage(std::nullopt);
    model.update([](EffectsSpec& spec) { spec.background.padding = std::nan(""); });
    model.saveSpec();
    EXPECT_FALSE(fs::exists(bundle / "effects.json"));
    ASSERT_TRUE(model.errorMessage());
    // rfind with position 0 matches at the start or not at all, which makes this a prefix test
    // that leaves the writer's own wording free.
    EXPECT_EQ(model.errorMessage()->rfind("Save failed: ", 0), 0u);
}

TEST_F(SavingFixture, ReAuthoringKeepsOnlyTheOutput) {
    model.reAutoAuthor();
    EXPECT_EQ(model.spec(), EditorDocument::placeholderSpec()) << "nothing before a load";

    h.open(bundle);
    model.update([](EffectsSpec& spec) {
        spec.output = {1080, 1920, 30, OutputConfig::Aspect::vertical};
        spec.titleCards.resize(1);
    });
    // Re-authoring leaves the selection alone, unlike generateCaptions(), which empties it.
    model.setSelectedCaptions({4});
    model.reAutoAuthor();
    EffectsSpec expected = EffectsAuthor::author(tappingTimeline(), Background::standard(), MotionSpec::screenStudio(),
                                                 ReelFormat::deviceNative);
    expected.output = {1080, 1920, 30, OutputConfig::Aspect::vertical};
    EXPECT_EQ(model.spec(), expected);
    EXPECT_EQ(model.selectedCaptions(), (std::set<std::int64_t>{4}));

    // Without a timeline the probe's size and rate stand in.
    h.projects->projects[root / "bare.mov"].timeline.reset();
    h.open(root / "bare.mov");
    model.reAutoAuthor();
    expected = EffectsAuthor::author(Timeline{{1179, 2556, 59.94}, {}}, Background::standard(),
                                     MotionSpec::screenStudio(), ReelFormat::deviceNative);
    // Opening snaps the output rate to 30 or 60, so this equality holds only while the fake
    // project's rate is already one of the two.
    expected.output = h.projects->projects[root / "bare.mov"].spec.output;
    EXPECT_EQ(model.spec(), expected);
}

TEST_F(SavingFixture, GeneratedCaptionsReplaceTheNarrationAndKeepItsStyle) {
    const std::size_t beats = EffectsAuthor::heroBeats(tappingTimeline(), MotionSpec::screenStudio()).size();
    ASSERT_GE(beats, 2u);
    h.open(bundle);
    CaptionStyle style = CaptionStyle::standard();
    style.fontSizeFraction = 0.04;
    model.update([&](EffectsSpec& spec) {
        Narration narration;
        narration.style = style;
        narration.captions.resize(5);
        spec.narration = narration;
    });
    model.setSelectedCaptions({2});
    model.generateCaptions();
    // The load summary still stands because the captions are not written until the harness
    // settles.
    EXPECT_EQ(model.statusMessage(), "1179\u00D72556 @ 59.9fps \u2014 12 keyframe(s), 3 cut(s).");
    h.settle();
    ASSERT_TRUE(model.spec().narration);
    EXPECT_EQ(model.captions().size(), beats);
    EXPECT_EQ(model.spec().narration->style, style);
    // Index 2 pointed into the five captions that were just replaced, so it must not carry over to
    // the new list.
    EXPECT_TRUE(model.selectedCaptions().empty());
    EXPECT_EQ(model.statusMessage(), "Generated " + std::to_string(beats) + " caption(s).");

    // Without a narration the standard style is used.
    model.update([](EffectsSpec& spec) { spec.narration.reset(); });
    model.generateCaptions();
    h.settle();
    EXPECT_EQ(model.spec().narration->style, CaptionStyle::standard());
}

TEST_F(SavingFixture, NoHeroBeatsLeaveTheNarration) {
    h.projects->projects[root / "bare.mov"].timeline.reset();
    h.open(root / "bare.mov");
    // An empty narration, not a missing one, lets the comparison notice if it were removed.
    model.update([](EffectsSpec& spec) { spec.narration = Narration{}; });
    const EffectsSpec before = model.spec();
    model.generateCaptions();
    h.settle();
    EXPECT_EQ(model.statusMessage(), "No hero beats to caption.");
    EXPECT_EQ(model.spec(), before);
}

TEST_F(SavingFixture, CaptionsArrivingAfterACloseOrAnotherLoadAreDropped) {
    h.open(bundle);
    model.generateCaptions();
    model.close();
    h.settle();
    // Closing keeps the spec, so captions written late would be visible here.
    EXPECT_FALSE(model.spec().narration);
    EXPECT_EQ(model.statusMessage().rfind("Generated", 0), std::string::npos);

    h.open(bundle);
    model.generateCaptions();
    // Gives the second project taps of its own, so a missing narration cannot be put down to a
    // missing timeline.
    h.projects->projects[root / "bare.mov"].timeline = tappingTimeline();
    model.open(root / "bare.mov");
    h.background->runNewest();  // the other project loads before the captions are written
    h.scheduler->runPosted();
    h.settle();
    EXPECT_EQ(model.rawVideoURL(), root / "bare.mov");
    EXPECT_FALSE(model.spec().narration) << "another project's captions never reach this one";
}

}  // namespace
}  // namespace klipo
