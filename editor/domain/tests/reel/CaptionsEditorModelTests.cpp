/*
 * Checks how captions are found, added, timed, dragged and deleted, through the caption editor
 * that the reel model hands out and through the model itself. Tests set up captions with
 * captionsAt(), act, then read the spec, the player's seeks or the preview. effectOf() counts the
 * notifications and rebuilds one action causes, which separates edits to the document from mere
 * refreshes.
 */
#include "editor/domain/reel/CaptionsEditorModel.hpp"

#include "editor/domain/tests/reel/ReelEditingTesting.hpp"

namespace klipo {
namespace {

struct CaptionsEditorFixture : testing::ReelEditingFixture {
    // Starts a new narration each time, so earlier captions are gone and a caption's index is its
    // place in the list.
    void captionsAt(std::vector<TimeRangeSec> windows) {
        model.update([&](EffectsSpec& s) {
            s.narration = Narration{};
            for (auto window : windows) {
                Caption caption;
                caption.text = "some words";
                caption.window = window;
                s.narration->captions.push_back(caption);
            }
        });
    }
};

TEST_F(CaptionsEditorFixture, TheVisibleCaptionFollowsThePlayhead) {
    captionsAt({{1, 3}, {3, 5}});
    auto& captions = model.captionsEditor();
    // Both windows touch 3 s. The caption that starts there wins over the one that ends there.
    playheadAt(3);
    EXPECT_EQ(captions.visibleCaptionIndex(), 1);
    playheadAt(0.5);
    EXPECT_EQ(captions.visibleCaptionIndex(), std::nullopt);
}

TEST_F(CaptionsEditorFixture, AddingAtThePlayheadMakesTheNarrationAndClampsTheWindow) {
    auto& captions = model.captionsEditor();
    playheadAt(9.5);
    // The spec has no narration yet, so the call has to create one. The window is cut off at the
    // reel's end, 10 s, and the new caption is not selected.
    captions.addCaptionAtPlayhead();
    ASSERT_TRUE(spec().narration);
    EXPECT_EQ(spec().narration->captions[0].window, (TimeRangeSec{9.5, 10}));
    EXPECT_TRUE(model.selectedCaptions().empty());
}

TEST_F(CaptionsEditorFixture, TimingUsesTheTrimWindow) {
    captionsAt({{2, 3}, {9.9, 10}});
    auto& captions = model.captionsEditor();
    // A start of 12 s lies past the 10 s end, so the window is pulled back to the last 0.1 s, 9.9
    // to 10 s.
    captions.setCaptionTiming(0, 12, 0.1);
    EXPECT_NEAR(spec().narration->captions[0].window.startSec, 9.9, 1e-12);
    EXPECT_EQ(spec().narration->captions[0].window.endSec, 10);
    // The caption starts at 9.9 s and gets an end 0.3 s later, at 10.2 s: here the minimum length
    // wins over the 10 s limit.
    captions.setCaptionEnd(1, 11);
    EXPECT_NEAR(spec().narration->captions[1].window.endSec, 10.2, 1e-12);
}

TEST_F(CaptionsEditorFixture, SeeksLandWhereTheCaptionHasFadedIn) {
    // The seek goes 0.3 s into a caption, or to its middle if that comes sooner: 2.2 s for the 0.4
    // s caption, 2.3 s for the 4 s one.
    captionsAt({{2, 2.4}, {2, 6}});
    auto& captions = model.captionsEditor();
    captions.seekToCaption(0);
    EXPECT_NEAR(h.player->seekTargets.back().seconds(), 2.2, 1.0 / 600);
    captions.seekToCaption(1);
    EXPECT_NEAR(h.player->seekTargets.back().seconds(), 2.3, 1.0 / 600);
    // Lets pending work finish before the count is taken, so a late seek is not blamed on the
    // missing caption.
    flush();
    auto seeks = h.player->seekTargets.size();
    captions.seekToCaption(2);
    EXPECT_EQ(h.player->seekTargets.size(), seeks) << "no caption 2";
}

TEST_F(CaptionsEditorFixture, DragsRebuildAtOnceAndOnlyTheEndWritesThePosition) {
    captionsAt({{1, 3}, {3, 5}});
    auto& captions = model.captionsEditor();
    // Beginning the same drag twice rebuilds only once.
    auto begin = effectOf([&] {
        captions.beginCaptionDrag(1);
        captions.beginCaptionDrag(1);
    });
    EXPECT_EQ(begin.rebuilds, 1);
    EXPECT_EQ(model.preview().excludedCaptionIndex(), 1);
    EXPECT_EQ(h.builder->makes.back().spec.narration->captions.size(), 1u) << "the dragged caption is left out";

    auto end = effectOf([&] { captions.endCaptionDrag(1, NormalizedPoint{0.3, 0.7}); });
    EXPECT_EQ(end.notifications, 1);
    EXPECT_EQ(end.rebuilds, 1) << "the commit cancels the scheduled rebuild";
    EXPECT_EQ(spec().narration->captions[1].position, (NormalizedPoint{0.3, 0.7}));
    EXPECT_FALSE(model.preview().excludedCaptionIndex());

    // With no drag running and no position to store, ending writes nothing but still rebuilds
    // once, while cancelling does not even do that.
    auto idleEnd = effectOf([&] { captions.endCaptionDrag(0, std::nullopt); });
    EXPECT_EQ(idleEnd.notifications, 0);
    EXPECT_EQ(idleEnd.rebuilds, 1);
    auto idleCancel = effectOf([&] { captions.cancelCaptionDrag(); });
    EXPECT_EQ(idleCancel.rebuilds, 0);
}

TEST_F(CaptionsEditorFixture, EmphasisOutOfRangeDoesNothingAndDeletesClearTheSelection) {
    captionsAt({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
    // Five captions have indexes 0 to 4, so 5 is the first one out of range.
    auto none = effectOf([&] { model.setCaptionEmphasis(5, {{0, EmphasisToken::accent}}); });
    EXPECT_EQ(none.notifications, 0);
    EXPECT_EQ(none.rebuilds, 0);
    model.setCaptionEmphasis(0, {{1, EmphasisToken::accent}});
    EXPECT_EQ(spec().narration->captions[0].emphasis.size(), 1u);

    model.setSelectedCaptions({4});
    // Both indexes refer to the list as it was before the call. The captions starting at 1, 3 and
    // 4 s remain; deleting 0 and then 2 in the shortened list would have removed the one at 3 s.
    // The selection is cleared even though the selected caption survives.
    model.deleteCaptions({0, 2});
    EXPECT_EQ(spec().narration->captions.size(), 3u);
    EXPECT_EQ(spec().narration->captions[0].window.startSec, 1);
    EXPECT_TRUE(model.selectedCaptions().empty());
    model.setCaptionOverrideFont(0, FontCatalog::standardOptions().front());
    EXPECT_EQ(spec().narration->captions[0].style->fontName, "system");
}

}  // namespace
}  // namespace klipo
