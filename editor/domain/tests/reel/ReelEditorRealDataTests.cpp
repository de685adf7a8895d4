#include <gtest/gtest.h>

#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/domain/export/ReelExportService.hpp"
#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/reel/ReelServices.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"
#include "render/services/RenderServices.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// A project as the recorder leaves it: a 180 × 320, 30 fps recording of 3 s
// with the sync flash at 0.5 s, its timeline with one tap, and an
// effects.json that does not parse. Everything below the model is real.
class ReelEditorRealData : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing::makeTemporaryFolder("reel-real");
        bundle = root / "Demo.klipoproj";
        testing::writeRecording(bundle / "raw.mov", width, height, 30, 90, 15, 3);
        timeline.video = {width, height, 30};
        timeline.events.push_back(Timeline::Event(1, "tap", 1.5, PixelRect{40, 120, 100, 40}, "Start", 1.55, 1.7));
        writeJSON(timeline, bundle / "timeline.json");
        testing::writeText(bundle / "effects.json", "{ \"output\": ");

        // Real services over the harness's fakes.
        RenderServices::registerAll(h.services);
        ReelServices::registerAll(h.services);
        h.services.add(EditorServices::reelExportService, [] { return std::make_shared<ReelExportServiceImpl>(); });
    }
    void TearDown() override {
        h.model.reset();
        fs::remove_all(root);
    }

    static constexpr int width = 180, height = 320;
    fs::path root, bundle;
    Timeline timeline;
    testing::ReelEditorHarness h{std::make_shared<EffectsCompositionBuilder>()};
    std::unique_ptr<EditorModel>& model = h.model;
    FakePreviewPlayer* player = h.player.get();
};

TEST_F(ReelEditorRealData, LoadsPreviewsSavesAndExportsAProject) {
    h.open(bundle);
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    ASSERT_TRUE(model->isLoaded());
    EXPECT_EQ(model->probe()->widthPx, width);
    EXPECT_NEAR(*model->probe()->syncSeconds, 0.5, 1e-6);
    EXPECT_NEAR(model->trimStart(), 0.5 + 0.06 + 0.05, 1e-6);
    EXPECT_NEAR(model->rawDuration(), 3, 0.05);
    EXPECT_EQ(model->timeline(), timeline);
    EffectsSpec authored = ReelProjectServiceImpl::authored(timeline, *model->probe());
    authored.output.fps = 30;
    EXPECT_EQ(model->spec(), authored) << "the invalid effects.json gives an authored document";
    EXPECT_EQ(readFile(bundle / "effects.json"), "{ \"output\": ");
    EXPECT_EQ(model->statusMessage(), "180\u00D7320 @ 30.0fps \u2014 " +
                                          std::to_string(authored.cameraTrack.size()) + " keyframe(s), " +
                                          std::to_string(authored.cuts.size()) + " cut(s).");

    // The preview is the reel itself: a frame of the output size.
    ASSERT_TRUE(model->preview().frameProvider());
    EXPECT_GT(model->outputDuration(), 1.5);
    const auto frame = model->preview().frameProvider()->image(1.0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, authored.output.widthPx);
    EXPECT_EQ(frame->height, authored.output.heightPx);
    ASSERT_TRUE(player->currentItem());
    EXPECT_EQ(player->currentItem()->videoComposition(), model->preview().built()->videoComposition);

    // The standard padding leaves a 180-pixel canvas no room for the phone;
    // with a thin one the light recording fills the middle of the frame.
    model->update([](EffectsSpec& spec) { spec.background.padding = 12; });
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_EQ(model->rebuildGeneration(), 2);
    const auto padded = model->preview().frameProvider()->image(1.0);
    const std::uint32_t middle = padded->at(width / 2, height / 2);
    const std::uint32_t corner = padded->at(2, 2);
    for (int shift : {0, 8, 16}) {
        EXPECT_GT((middle >> shift) & 0xFF, 200u) << std::hex << middle;
        EXPECT_LT((corner >> shift) & 0xFF, 160u) << std::hex << corner;
    }

    model->saveSpec();
    EXPECT_EQ(model->statusMessage(), "Saved effects.json.");
    EXPECT_EQ(decode<EffectsSpec>(readFile(bundle / "effects.json")), model->spec());
    EXPECT_EQ(testing::namesIn(bundle), (std::set<std::string>{"effects.json", "raw.mov", "timeline.json"}));

    const fs::path movie = root / "My Reel.mp4";
    model->exportTo(movie);
    EXPECT_TRUE(model->isExporting());
    h.settle();
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    EXPECT_EQ(model->statusMessage(), "Exported My Reel.mp4.");
    EXPECT_FALSE(model->isExporting());
    EXPECT_EQ(model->exportProgress(), 1.0);
    EXPECT_EQ(h.revealer->revealed, (std::vector<fs::path>{movie}));
    const testing::VideoFileInfo info = testing::inspectVideo(movie);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, model->spec().output.widthPx);
    EXPECT_EQ(info.height, model->spec().output.heightPx);
    EXPECT_NEAR(double(info.pts.size()), (model->trimEnd() - model->trimStart()) * 30, 2);
}

TEST_F(ReelEditorRealData, AnEditSessionSavedAndReopenedGivesTheSameDocument) {
    h.open(bundle);
    ASSERT_TRUE(model->isLoaded());
    player->advanceTo(MediaTime::fromSeconds(0.8));
    model->addCard(TitleCardAnchor::afterStep(1));
    model->setCardHeadlineText("Try it now", 0);
    model->setCardSublineText("free today", 0);
    model->setCardEmphasis({{1, EmphasisToken::accent}}, false, 0);
    model->setCardDuration(3, 0);
    model->addCaptionAtPlayhead();
    model->setCaptionText("Tap start to begin", 0);
    model->setCaptionEmphasis(0, {{0, EmphasisToken::scalePop}, {1, EmphasisToken::accent}});
    model->updateCaptionEmphasisStyle(0, [](EmphasisStyle& style) { style.scale = 1.2; });
    model->setCaptionOverrideFont(0, FontCatalog::standardOptions().front());
    model->addCutAtPlayhead();
    model->addRetimeAtPlayhead();
    model->setRetimeSpeed(0, 2);
    model->addTransitionAtPlayhead();
    model->setTransitionStyle(0, TransitionStyle::fade);
    model->addKeyframeAtPlayhead();
    model->setCanvasFormat(LookEditorModel::CanvasFormat::horizontal);
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    const EffectsSpec edited = model->spec();
    ASSERT_EQ(edited.titleCards.size(), 1u);
    ASSERT_TRUE(edited.narration);

    model->saveSpec();
    model->close();
    h.open(bundle);
    ASSERT_TRUE(model->isLoaded());
    EXPECT_EQ(model->spec(), edited);
}

}  // namespace
}  // namespace klipo
