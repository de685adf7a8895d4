/*
 * Checks how a composition's scenes and layers sit on one time axis, and how selecting, moving,
 * trimming and deleting them changes the document, the selection and the playhead. The fixture
 * writes a two-scene bundle and opens it in a harness, and the tests then drive the model and read
 * the result back from its spec, its selection, its current time or the seeks the player recorded.
 * Scene times run along the whole composition, while a layer's window counts from the start of its
 * own scene. Recorded seeks pile up, so a test clears them before it asserts that none happened.
 */
#include <gtest/gtest.h>

#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

using namespace testing;
using Span = CompositionEditorModel::SceneSpan;

// Two scenes of 4 s and 3 s, the first with a 0.5 s transition; scene 0's
// layers: 0 runs 1…3 s, 1 to the scene's end from 1 s, 2 runs 1…1.05 s.
struct TimelineTest : public ::testing::Test {
    void SetUp() override {
        CompositionScene first = scene(4, 0.5, {textLayer("a", 1, 2), textLayer("b", 1), textLayer("c", 1, 0.05)});
        first.id = "intro";
        h.openBundle(h.writeBundle(composition({first, scene(3)})));
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
        // Drops whatever opening the bundle recorded, so an empty list later means the test itself
        // caused no seek.
        h.player->seeks.clear();
    }
    // Looks the layer up in the model's current spec on each call. The indexes are not checked, so
    // they must exist; call it again after an edit rather than keep the reference.
    const CompositionLayer& layer(int s, int l) const {
        return h.model->spec().scenes[std::size_t(s)].layers[std::size_t(l)];
    }
    // Puts the playhead at t, lets work due within a second run, then forgets the seeks. What is
    // recorded afterwards comes from the step under test.
    void seekAndSettle(double t) {
        h.model->seek(t);
        h.scheduler->advance(1s);
        h.player->seeks.clear();
    }

    EditorHarness h;
};

TEST_F(TimelineTest, SpansAbutAtEachSceneStart) {
    // Scene 0 lasts 4 s but shares its last 0.5 s with the transition, so scene 1 starts at 4 −
    // 0.5 = 3.5 s and ends at 3.5 + 3 = 6.5 s.
    const std::vector<Span> spans{{0, "intro", 0, 3.5}, {1, "scene-1", 3.5, 6.5}};
    EXPECT_EQ(h.model->sceneSpans(), spans);
    // A transition on the last scene overlaps nothing.
    h.model->update([](CompositionSpec& s) { s.scenes[1] = scene(3, 0.25, s.scenes[1].layers); });
    EXPECT_EQ(h.model->sceneSpans(), spans);
    // With no bundle open there are no scenes, so index 0 is already out of range: selecting it
    // must neither select nor seek.
    EditorHarness empty;
    EXPECT_TRUE(empty.model->sceneSpans().empty());
    empty.model->selectScene(0, true);
    EXPECT_EQ(empty.model->selectedSceneIndex(), std::nullopt);
    EXPECT_TRUE(empty.player->seeks.empty());
}

TEST_F(TimelineTest, SelectingASceneSeeksJustPastItsStart) {
    h.model->selectLayer(0, 0);
    // Choosing a scene drops the layer selected before it. The true asks for the playhead to move
    // as well.
    h.model->selectScene(1, true);
    EXPECT_EQ(h.model->selectedSceneIndex(), 1);
    EXPECT_EQ(h.model->selectedLayerIndex(), std::nullopt);
    // The scene's 3.5 s start plus 0.02 s.
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 3.52);
    h.player->seeks.clear();
    h.model->selectScene(0, false);
    EXPECT_TRUE(h.player->seeks.empty());
    // There is no scene 2, so the call is ignored and scene 0 stays selected.
    h.model->selectScene(2, true);
    EXPECT_EQ(h.model->selectedSceneIndex(), 0);
}

// Layer 0 runs from 1 to 3 s. A 0.3 s entrance puts the playhead 0.05 s after its end, at 1.35 s;
// a 2 s entrance would reach the very end of the window, so the seek stops halfway, at 2 s. Layer
// 2 ends at 1.05 s, so its target is 1.05 − 0.02 = 1.03 s.
TEST_F(TimelineTest, SelectingALayerBringsItIntoView) {
    struct Case {
        const char* what;
        std::optional<double> enterSec;
        int layerIndex;
        double playhead;
        // Empty means the playhead already shows the layer and must stay where it is.
        std::optional<double> seeksTo;
    } cases[] = {
        {"short entrance", 0.3, 0, 0, 1.35},
        {"long entrance: half the window", 2.0, 0, 0, 2.0},
        {"no entrance, tiny window: end − 0.02", std::nullopt, 2, 0, 1.03},
        {"playhead already inside", 0.3, 0, 2.0, std::nullopt},
    };
    for (const Case& c : cases) {
        h.model->update([&](CompositionSpec& s) {
            auto& l = s.scenes[0].layers[std::size_t(c.layerIndex)];
            // Edits carry over from one case to the next in the same model, so the entrance is set
            // or cleared each time.
            l.enter = c.enterSec ? std::optional<KineticPhase>(KineticPhase{}) : std::nullopt;
            if (c.enterSec) l.enter->durationSec = *c.enterSec;
        });
        seekAndSettle(c.playhead);
        h.model->selectLayer(0, c.layerIndex);
        EXPECT_EQ(h.model->selectedLayerIndex(), c.layerIndex) << c.what;
        if (c.seeksTo) {
            // The target is a floating-point sum, hence the tolerance; where no seek happens, the
            // time must match exactly.
            EXPECT_NEAR(h.model->currentTime(), *c.seeksTo, 1e-12) << c.what;
        } else {
            EXPECT_TRUE(h.player->seeks.empty()) << c.what;
            EXPECT_EQ(h.model->currentTime(), c.playhead) << c.what;
        }
    }
    // Neither layer 3 nor scene −1 exists, so layer 0, chosen by the last case, stays selected.
    h.model->selectLayer(0, 3);
    h.model->selectLayer(-1, 0);
    EXPECT_EQ(h.model->selectedLayerIndex(), 0);
}

TEST_F(TimelineTest, MovingKeepsTheWindowInsideTheScene) {
    h.model->update([](CompositionSpec& s) { s.scenes[0].durationSec = 5; });
    struct Case {
        int layerIndex;
        // The start asked for, and the start the layer ends up with. In the 5 s scene, layer 0 is
        // 2 s long and can start no later than 3 s; layer 1 has no duration and only has to keep
        // 0.1 s, so it stops at 4.9 s. A negative start becomes 0.
        double to, from;
    } cases[] = {{0, 4.5, 3.0}, {1, 10, 4.9}, {0, -1, 0}};
    for (const Case& c : cases) {
        h.model->moveLayer(0, c.layerIndex, c.to);
        EXPECT_DOUBLE_EQ(layer(0, c.layerIndex).fromSec, c.from) << c.to;
    }
    // A move changes the start alone: the fixed length stays 2 s and the open end stays open.
    EXPECT_EQ(layer(0, 0).durationSec, 2);
    EXPECT_EQ(layer(0, 1).durationSec, std::nullopt);
}

TEST_F(TimelineTest, TrimsLeaveAtLeastATenthOfASecond) {
    h.model->update([](CompositionSpec& s) { s.scenes[0].durationSec = 5; });
    // Trimming the start holds the end at 3 s, so the start stops at 3 − 0.1 = 2.9 s and the
    // duration shrinks to 0.1 s.
    h.model->setLayerStart(0, 0, 2.95);  // 1…3 s
    EXPECT_NEAR(layer(0, 0).fromSec, 2.9, 1e-12);
    EXPECT_NEAR(*layer(0, 0).durationSec, 0.1, 1e-12);
    h.model->setLayerStart(0, 1, -2);  // runs to the end: stays so
    EXPECT_EQ(layer(0, 1).fromSec, 0);
    EXPECT_EQ(layer(0, 1).durationSec, std::nullopt);

    // Giving an open-ended layer an end stores a duration, here raised from 0.05 s to the minimum.
    h.model->setLayerEnd(0, 1, 0.05);  // 0…5 s → 0…0.1 s
    EXPECT_NEAR(*layer(0, 1).durationSec, 0.1, 1e-12);
    h.model->moveLayer(0, 1, 1);
    // An end before the start does not pull the start back: the layer stays at 1 s and keeps 0.1
    // s.
    h.model->setLayerEnd(0, 1, 0.5);  // starts at 1 s
    EXPECT_DOUBLE_EQ(layer(0, 1).fromSec, 1);
    EXPECT_NEAR(*layer(0, 1).durationSec, 0.1, 1e-12);
    // 4.99 s is within 0.01 s of the scene's end at 5 s, so the layer becomes open-ended again
    // instead of storing 3.99 s.
    h.model->setLayerEnd(0, 1, 4.99);
    EXPECT_EQ(layer(0, 1).durationSec, std::nullopt);
}

TEST_F(TimelineTest, WindowEditsAreEditsEvenWhenNothingChanges) {
    h.model->save();
    ASSERT_FALSE(h.model->hasUnsavedChanges());
    const int refreshes = h.previews->frameSources;
    // A move to the same place still marks the document as changed and refreshes the preview once.
    // That refresh is delayed, so the scheduler has to advance and the work has to settle before
    // it is counted.
    h.model->moveLayer(0, 0, 1);  // already there
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.previews->frameSources, refreshes + 1);

    h.model->save();
    // Here the layer or scene does not exist, and such calls must leave the saved document
    // untouched, unlike a move that changes nothing.
    h.model->moveLayer(0, 9, 1);
    h.model->setLayerEnd(5, 0, 1);
    h.model->deleteLayer(0, -1);
    EXPECT_FALSE(h.model->hasUnsavedChanges());
}

TEST_F(TimelineTest, DeletingALayerKeepsTheSelectionOnTheSameLayer) {
    h.model->selectLayer(0, 2);
    // Removing layer 1 shifts the selected layer from index 2 to 1, and the selection follows it.
    h.model->deleteLayer(0, 1);
    EXPECT_EQ(h.model->selectedLayerIndex(), 1);
    EXPECT_EQ(h.model->spec().scenes[0].layers.size(), 2u);
    // This time the selected layer itself goes: the layer selection is cleared, but its scene
    // stays selected.
    h.model->deleteLayer(0, 1);
    EXPECT_EQ(h.model->selectedSceneIndex(), 0);
    EXPECT_EQ(h.model->selectedLayerIndex(), std::nullopt);

    h.model->selectLayer(0, 0);
    h.model->update([](CompositionSpec& s) { s.scenes[1].layers.push_back(textLayer("x")); });
    // A deletion in scene 1 must not shift an index that belongs to scene 0.
    h.model->deleteLayer(1, 0);
    EXPECT_EQ(h.model->selectedLayerIndex(), 0);
}

TEST_F(TimelineTest, TheBeatGridComesFromAPositiveTempo) {
    EXPECT_EQ(h.model->beatGrid(), std::nullopt);
    h.model->update([](CompositionSpec& s) {
        s.audio = CompositionAudio{};
        s.audio->music = MusicBed("m.m4a", 0.7, 0.2, 0, 1.5, 120, 0.5);
    });
    ASSERT_TRUE(h.model->beatGrid());
    EXPECT_EQ(h.model->beatGrid()->bpm, 120);
    EXPECT_DOUBLE_EQ(h.model->beatGrid()->offsetSec, 0.3);
    // A tempo of 0 gives no beat length, so the grid disappears although the music is still there.
    h.model->update([](CompositionSpec& s) { s.audio->music->bpm = 0; });
    EXPECT_EQ(h.model->beatGrid(), std::nullopt);
}

TEST_F(TimelineTest, StartsAreSummedWithoutATimeline) {
    EXPECT_EQ(h.model->sceneStartSec(0), 0);
    EXPECT_EQ(h.model->sceneStartSec(1), 3.5);
    // Index 5 lies past both scenes, so the sum covers them all: 3.5 + 3 = 6.5 s.
    EXPECT_EQ(h.model->sceneStartSec(5), 3.5 + 3);
    // Past the end every scene counts, the last one's transition too.
    h.model->update([](CompositionSpec& s) { s.scenes[1] = scene(3, 0.25, s.scenes[1].layers); });
    EXPECT_EQ(h.model->sceneStartSec(5), 3.5 + 2.75);
    EXPECT_EQ(h.model->layerStartSec(1, 0), 3.5);
    // A missing layer or scene gives 0 instead of failing, so a caller cannot tell it from a real
    // start at 0; layerIfPresent() can, as it returns nothing.
    EXPECT_EQ(h.model->layerStartSec(0, 7), 0);
    EXPECT_EQ(h.model->layerStartSec(9, 0), 0);
    EXPECT_EQ(h.model->layerIfPresent(0, 0), h.model->spec().scenes[0].layers[0]);
    EXPECT_EQ(h.model->layerIfPresent(0, 3), std::nullopt);
}

}  // namespace
}  // namespace klipo
