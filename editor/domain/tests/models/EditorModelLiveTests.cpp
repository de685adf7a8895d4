/*
 * Drives live edits of devices in a composition: drags of a 3D phone, a change of its rest tilt
 * and zooming of the preview, with a fake preview and scheduler in place of real rendering. A drag
 * step is held beside the document and applied to the preview in live mode; the end of the drag,
 * or commitLiveEdits() for a tilt, writes the hold into the spec and brings one refresh. The clock
 * moves when a test advances it, and h.settle() lets queued work finish, so a test must do both
 * before it counts refreshes.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/image/Raster.hpp"

namespace klipo {
namespace {

using namespace testing;
using Model = CompositionEditorModel;

// Scene 0: 4 s of text. Scene 1 (starts at 4 s, 4 s long): a 3D phone "phone"
// from 1 s with pose keys and a placement, and a 2D device.
CompositionSpec document(double offsetX = 0.1) {
    DeviceScene3D scene3D;
    // The tilt changes between its two keys, but both placement keys hold the same offset and
    // scale, so that a difference in placement can only come from a drag.
    scene3D.poseTrack = {{0, {0, 5, 0}}, {2, {0, 10, 0}}};
    CompositionLayer phone =
        deviceLayer(scene3D, DevicePlacementSpec({{0, {offsetX, 0}, 1}, {2, {offsetX, 0}, 1}}, 0.9, 0.85), 1);
    phone.id = "phone";
    return composition({scene(4), scene(4, std::nullopt, {phone, deviceLayer(std::nullopt, std::nullopt)})});
}

// Opens the two-scene document and lets the clock run a second past its first refresh, so that a
// test starts with a built preview and no error. The expected 8 s are two scenes of 4 s without a
// transition.
struct LiveTest : public ::testing::Test {
    void SetUp() override {
        h.openBundle(h.writeBundle(document()));
        h.scheduler->advance(1s);
        h.settle();
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
        ASSERT_EQ(h.model->outputDuration(), 8);
    }
    // Adds swapped frame sources and rebuilt previews, as either one counts as a refresh.
    int refreshes() const { return h.previews->frameSources + h.previews->rebuilds; }
    FakePreview& preview() const { return *h.previews->built.back(); }
    // Reads the document itself, so edits still held by a drag do not show here.
    const DeviceContent& phone() const { return *h.model->spec().scenes[1].layers[0].content.asDevice(); }
    bool inFlight() const { return CompositionEditorModelTestAccess::liveRenderInFlight(*h.model); }

    EditorHarness h;
};

TEST_F(LiveTest, ADragKeysAtItsStartTimeAndChangesTheDocumentOnceAtTheEnd) {
    const CompositionSpec before = h.model->spec();
    QSignalSpy specChanges(h.model.get(), &Model::specChanged);
    h.model->seek(6);  // 2 s into scene 1, 1 s into the phone's layer
    h.model->beginDeviceDrag(1, 0);

    h.model->dragDeviceMove(100, 0, 500, DeviceMoveAxis::free);
    // The step marks the document as edited while the spec stays as it was: the new offset lives
    // in a hold, which unifiedState() reads, until the drag ends.
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.model->spec(), before);
    ASSERT_FALSE(h.previews->liveApplies.empty());
    EXPECT_EQ(h.previews->liveApplies.back().key, "1.phone");
    EXPECT_EQ(h.previews->liveModes.back(), true);
    EXPECT_NEAR(h.model->unifiedState(1, 0, 1)->offset.x, 0.3, 1e-12) << "0.1 + 100 × 1 / 500";

    // Later steps are absolute to the start and keyed at its time.
    h.model->seek(7);
    // The playhead is now at layer time 2 s, where a key already stands; the checks at the end
    // show that the drag still wrote to 1 s.
    h.model->dragDeviceMove(200, 50, 500, DeviceMoveAxis::x);
    h.model->dragDeviceScale(-100);
    h.model->dragDeviceRotate({0, 0}, {10, 0}, {0, 0}, 100);
    h.settle();
    EXPECT_EQ(h.model->spec(), before);
    EXPECT_EQ(specChanges.count(), 0);

    const int refreshesBefore = refreshes();
    h.model->endDeviceDrag();
    EXPECT_EQ(specChanges.count(), 1);
    EXPECT_EQ(h.previews->liveModes.back(), false);
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(refreshes(), refreshesBefore + 1);

    const auto& keys = phone().placement->track;
    // The document's two keys and the new one between them.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].tSec, 1);
    // The rotation was the last step: offset and scale are the start's.
    EXPECT_NEAR(keys[1].offset.x, 0.1, 1e-12);
    EXPECT_EQ(keys[1].scale, 1);
    const auto& pose = phone().scene3D->poseTrack;
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_EQ(pose[1].tSec, 1);
    // 7.5 is the tilt halfway between the keys of 5 and 10, where the drag began.
    EXPECT_EQ(pose[1].tiltDegrees,
              DeviceGizmoMath::arcballTilt({0, 7.5, 0}, {0, 0}, {10, 0}, {0, 0}, 100));
}

TEST_F(LiveTest, ScaleDragsAreBoundedAndMovesFollowTheHeight) {
    h.model->seek(5);  // the phone's layer time 0
    h.model->beginDeviceDrag(1, 0);
    h.model->dragDeviceScale(-100);
    // Dragging by -100 enlarges by exp(100 × 0.006) = exp(0.6), about 1.82.
    EXPECT_NEAR(h.model->unifiedState(1, 0, 0)->scale, std::exp(0.6), 1e-12);
    h.model->dragDeviceScale(1000);
    // exp(-1000 × 0.006) is about 0.0025, far below the floor of 0.05.
    EXPECT_EQ(h.model->unifiedState(1, 0, 0)->scale, 0.05);
    // A move is measured against the height, so a height of 0 gives no offset and the hold of the
    // step before stays.
    h.model->dragDeviceMove(100, 0, 0, DeviceMoveAxis::free);
    EXPECT_EQ(h.model->unifiedState(1, 0, 0)->scale, 0.05) << "a zero height does nothing";
    h.model->dragDeviceMove(0, 100, 500, DeviceMoveAxis::y);
    // 100 / 500 = 0.2, added to a starting offset of 0.
    EXPECT_NEAR(h.model->unifiedState(1, 0, 0)->offset.y, 0.2, 1e-12);
    EXPECT_EQ(h.model->unifiedState(1, 0, 0)->scale, 1) << "each step starts from the drag's start";
}

TEST_F(LiveTest, EditsDuringARenderCollapseIntoOneMoreRender) {
    // Counted first, because opening a document with a 3D scene may already have rendered frames
    // ahead.
    const std::size_t rendersBefore = preview().liveRenders.size();
    preview().liveFrameWidth = 32;
    preview().liveFrameHeight = 18;
    h.model->seek(5);
    h.model->beginDeviceDrag(1, 0);
    h.model->dragDeviceMove(10, 0, 500, DeviceMoveAxis::free);
    EXPECT_TRUE(inFlight());
    h.model->dragDeviceMove(20, 0, 500, DeviceMoveAxis::free);
    h.model->dragDeviceMove(30, 0, 500, DeviceMoveAxis::free);
    h.settle();
    // The move to 10 starts a render; 20 and 30 arrive while it runs and share the one after it,
    // so three steps make two renders.
    EXPECT_EQ(preview().liveRenders.size(), rendersBefore + 2);
    EXPECT_FALSE(inFlight());
    ASSERT_NE(h.model->liveFrame(), nullptr);
    EXPECT_EQ(h.model->liveFrame()->width, 32);
    EXPECT_EQ(h.model->liveFrame()->height, 18);
}

TEST_F(LiveTest, ALiveFrameHasTheRenderedSizeNotTheDocuments) {
    // A size the lint refuses: the preview keeps its own and so does the frame.
    h.model->update([](CompositionSpec& s) { s.output.widthPx = s.output.heightPx = 1 << 20; });
    h.scheduler->advance(1s);
    h.settle();
    ASSERT_TRUE(h.model->errorMessage());
    // The refused size leaves the first preview standing, so the drag still has something to
    // render with.
    h.model->beginDeviceDrag(1, 0);
    h.model->dragDeviceMove(10, 0, 500, DeviceMoveAxis::free);
    h.settle();
    ASSERT_NE(h.model->liveFrame(), nullptr);
    // 16 × 9 is what the fake preview renders when a test sets no size; the spec's sides of
    // 1,048,576 pixels do not reach the frame.
    EXPECT_EQ(h.model->liveFrame()->width, 16);
    EXPECT_EQ(h.model->liveFrame()->height, 9);
}

TEST_F(LiveTest, CommittingWithoutHoldsStillMarksAndRefreshes) {
    const int before = refreshes();
    h.model->commitLiveEdits();
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(refreshes(), before + 1);
}

TEST_F(LiveTest, A2DDeviceDoesNotDragYetItsEndMarks) {
    // Layer 1 of this scene has neither a 3D scene nor a placement, so no drag begins and the move
    // finds nothing to change.
    h.model->beginDeviceDrag(1, 1);
    h.model->dragDeviceMove(100, 0, 500, DeviceMoveAxis::free);
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    EXPECT_TRUE(h.previews->liveApplies.empty());
    EXPECT_EQ(h.model->deviceRestTilt(1, 1), (Vector3{0, 0, 0}));
    h.model->endDeviceDrag();
    EXPECT_TRUE(h.model->hasUnsavedChanges());
}

TEST_F(LiveTest, TheRestTiltShiftsThePoseTrack) {
    // The rest tilt is that of the last pose key. Setting it to 20 moves the whole track by 20 -
    // 10 = 10, so the first key goes from 5 to 15 and the motion between them is kept.
    EXPECT_EQ(h.model->deviceRestTilt(1, 0), (Vector3{0, 10, 0}));
    h.model->liveSetRestTilt(1, 0, &Vector3::y, 20);
    EXPECT_EQ(phone().scene3D->poseTrack[1].tiltDegrees.y, 10) << "held, not yet written";
    h.model->commitLiveEdits();
    EXPECT_EQ(phone().scene3D->poseTrack[0].tiltDegrees.y, 15);
    EXPECT_EQ(phone().scene3D->poseTrack[1].tiltDegrees.y, 20);
}

TEST_F(LiveTest, ZoomingRendersLiveAndRebuildsOnce250msAfterTheLastStep) {
    const int before = refreshes();
    h.model->zoomPreview(0.5);
    EXPECT_EQ(h.model->previewOverscan(), 0.5);
    ASSERT_EQ(h.previews->liveApplies.size(), 1u) << "the 3D phone only";
    EXPECT_EQ(h.previews->liveApplies[0].key, "1.phone");
    // 0.1 × 0.5: the zoom scales the placement handed to the preview, not the one in the document.
    EXPECT_EQ(h.previews->liveApplies[0].placement->track[0].offset.x, 0.05);
    h.scheduler->advance(200ms);
    // This step restarts the wait. The first step's 250 ms would have run out 50 ms later, within
    // the 249 ms below.
    h.model->zoomPreview(0.5);
    EXPECT_EQ(h.model->previewOverscan(), 0.25);
    h.scheduler->advance(249ms);
    h.settle();
    EXPECT_EQ(refreshes(), before);
    EXPECT_EQ(h.previews->liveModes.back(), true);
    h.scheduler->advance(1ms);
    h.settle();
    EXPECT_EQ(h.previews->liveModes.back(), false);
    EXPECT_EQ(refreshes(), before + 1);
    EXPECT_FALSE(h.model->hasUnsavedChanges()) << "the view is not the document";

    std::vector<double> steps;
    for (int i = 0; i < 3; ++i) {
        h.model->zoomPreview(0.5);
        steps.push_back(h.model->previewOverscan());
    }
    // 0.25 halves to 0.125, then 0.0625 is held at the floor of 0.1, where the third step leaves
    // it.
    EXPECT_EQ(steps, (std::vector<double>{0.125, 0.1, 0.1}));
    // Two applies from before the loop and one for each of its first two steps.
    EXPECT_EQ(h.previews->liveApplies.size(), 4u) << "the last step changed nothing";

    // Values outside 0.1 to 1.0 are held at the nearer bound.
    h.model->setPreviewOverscan(2);
    EXPECT_EQ(h.model->previewOverscan(), 1.0);
    h.model->setPreviewOverscan(0);
    EXPECT_EQ(h.model->previewOverscan(), 0.1);
    h.model->setPreviewPan(0.2, 0.1);
    h.model->resetPreviewView();
    EXPECT_EQ(h.model->previewOverscan(), 1.0);
    EXPECT_EQ(h.model->previewPan(), NormalizedVec2::zero());
}

TEST_F(LiveTest, OpeningAnotherDocumentMidDragLeavesItUntouched) {
    h.model->seek(6);
    h.model->beginDeviceDrag(1, 0);
    // No settle follows, so the render is still under way when the other document is opened.
    h.model->dragDeviceMove(100, 0, 500, DeviceMoveAxis::free);
    // The render of the old document finishes after the open.
    h.openBundle(h.writeBundle(document(-0.3), "Other.klipocomp"));
    ASSERT_FALSE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.previews->liveModes.back(), false) << "the pool leaves live mode";
    EXPECT_EQ(h.model->liveFrame(), nullptr) << "the old document's frame is dropped";
    EXPECT_FALSE(inFlight());
    // The old drag must not reach the new document, neither by its late end nor by a further step.
    // Both documents have a layer "phone" at the same place, so a stale hold would find something
    // to land on.
    const CompositionSpec opened = h.model->spec();
    EXPECT_NEAR(h.model->unifiedState(1, 0, 1)->offset.x, -0.3, 1e-12) << "no hold is read";

    h.model->endDeviceDrag();
    EXPECT_EQ(h.model->spec(), opened);
    h.model->dragDeviceMove(100, 0, 500, DeviceMoveAxis::free);
    EXPECT_EQ(h.model->unifiedState(1, 0, 1)->offset.x, -0.3) << "no drag is left";
}

}  // namespace
}  // namespace klipo
