/*
 * Drives the timeline view with synthetic mouse and key events in a real window and checks what
 * the editor model ends up with. Gestures go to the canvas viewport, the canvas turns them into
 * model calls, and the tests read the spec, selection and playhead back from the model. The
 * fixture loads the same two scenes before each test and pins the scale at 100 points a second, so
 * expected times follow from pointer distances: 4 points are 0.04 s.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "editor/design/PlatformLook.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "editor/timeline/views/CompositionTimelineView.hpp"
#include "editor/timeline/views/TimelineCanvas.hpp"

namespace klipo {
namespace {

using testing::EditorHarness;
using testing::scene;
using testing::textLayer;

// Two scenes, 9.8 s in all: at 1000 points wide, 100 points a second.
// Rows: scene 0's layers "A" (1…2 s) and "B" (3…4 s), scene 1's "C".
CompositionSpec twoScenes() {
    return testing::composition({scene(5, std::nullopt, {textLayer("A", 1, 1), textLayer("B", 3, 1)}),
                                 scene(4.8, std::nullopt, {textLayer("C", 0.5, 2)})});
}

// Delivered synchronously, so the effects can be checked as soon as this returns. button is the
// one that changed and buttons the set held afterwards: a move in a drag passes NoButton and
// LeftButton, a release the reverse.
void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Press, `steps` moves along the way, release.
void drag(QWidget* w, QPointF from, QPointF to, int steps = 4) {
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The cast avoids integer division, which would leave every move but the last at the start
    // point. With zero steps the loop is skipped and nothing is divided.
    for (int i = 1; i <= steps; ++i)
        send(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void click(QWidget* w, QPointF at) { drag(w, at, at, 0); }

struct TimelineTest : ::testing::Test {
    void SetUp() override {
        model().loadInMemory(twoScenes(), harness.root);
        harness.settle();
        ASSERT_FALSE(model().errorMessage());
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(field);
        column->addWidget(view);
        // The view's side margins of 6 leave the canvas 1000 points. The 9.8 s take 980 of them at
        // 100 points a second, and time 0 lies at x = 10.
        view->setFixedSize(1012, 240);
        window.show();
        window.activateWindow();
        // Shortcuts and keyboard focus work only in an active window, so the key tests depend on
        // this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The distances and times in the tests below assume this scale; a fatal failure here keeps
        // the test body from running.
        ASSERT_DOUBLE_EQ(canvas()->geometry().pps, 100);
    }

    CompositionEditorModel& model() { return *harness.model; }
    TimelineCanvas* canvas() { return view->canvas(); }
    QWidget* surface() { return canvas()->viewport(); }
    // Looked up anew at each call, so a check made after a gesture reads the spec as it then
    // stands.
    const CompositionLayer& layer(std::size_t s, std::size_t l) { return model().spec().scenes[s].layers[l]; }
    std::size_t layerCount(std::size_t s) { return model().spec().scenes[s].layers.size(); }

    // Must stay the first member: view is built from its model, and members are destroyed in
    // reverse, so the window goes before the model does.
    EditorHarness harness;
    QWidget window;
    // SetUp's layout hands this field and the view to the window, which deletes them as its
    // children.
    QLineEdit* field = new QLineEdit(QStringLiteral("Copy"));
    CompositionTimelineView* view = new CompositionTimelineView(*harness.model);
};

TEST_F(TimelineTest, APressWithinThreePointsSelectsWithoutMoving) {
    const QPointF at = *canvas()->barCenter(0);
    // The pointer ends 3.16 points away in a straight line, which still counts as a click.
    drag(surface(), at, at + QPointF(3, 1));
    EXPECT_EQ(model().selectedSceneIndex(), 0);
    EXPECT_EQ(model().selectedLayerIndex(), 0);
    EXPECT_DOUBLE_EQ(layer(0, 0).fromSec, 1);
    EXPECT_FALSE(canvas()->barDragAnchor());
}

TEST_F(TimelineTest, AFourPointDragMovesAndSelectsAtOnce) {
    model().seek(1.5);  // inside the layer: selecting it keeps the playhead
    const QPointF at = *canvas()->barCenter(0);
    send(surface(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The move is sent without a release so that the state can be checked in the middle of the
    // drag. 4 points are 0.04 s, hence 1.04.
    send(surface(), QEvent::MouseMove, at + QPointF(4, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(model().selectedLayerIndex(), 0);
    EXPECT_NEAR(layer(0, 0).fromSec, 1.04, 1e-9);
    ASSERT_TRUE(canvas()->barDragAnchor());
    // Back within three points of the press, the bar still follows.
    send(surface(), QEvent::MouseMove, at + QPointF(1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(layer(0, 0).fromSec, 1.01, 1e-9);
    send(surface(), QEvent::MouseButtonRelease, at + QPointF(1, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(canvas()->barDragAnchor());
    EXPECT_DOUBLE_EQ(layer(0, 0).durationSec.value(), 1);
}

TEST_F(TimelineTest, DragsPastEitherEndOfTheSceneClamp) {
    const QPointF at = *canvas()->barCenter(0);
    // 600 points would put the start at -5 s, so it stops at 0.
    drag(surface(), at, at - QPointF(600, 0));
    EXPECT_DOUBLE_EQ(layer(0, 0).fromSec, 0);
    // The bar has moved, so its centre has to be read again before the second drag. That one asks
    // for 9 s and stops at 4, the scene's 5 s less the layer's 1 s.
    const QPointF again = *canvas()->barCenter(0);
    drag(surface(), again, again + QPointF(900, 0));
    EXPECT_DOUBLE_EQ(layer(0, 0).fromSec, 4);  // its end meets the scene's
    EXPECT_EQ(layerCount(0), 2u);
}

TEST_F(TimelineTest, EndHandlePastTheSceneEndClearsTheDuration) {
    const QPointF at = *canvas()->endHandleCenter(0);
    drag(surface(), at, at + QPointF(700, 0));
    // A layer without a duration runs to the end of its scene. The handle's centre lies 4 points
    // inside the bar's end, which is why the position check below adds 4.
    EXPECT_FALSE(layer(0, 0).durationSec);
    EXPECT_DOUBLE_EQ(layer(0, 0).fromSec, 1);
    // The bar now reaches the scene's end.
    EXPECT_NEAR(canvas()->endHandleCenter(0)->x() + 4, 10 + 5 * 100, 1e-9);
    EXPECT_FALSE(model().selectedLayerIndex());  // trimming does not select
}

TEST_F(TimelineTest, StartHandlePastTheEndStopsATenthBeforeIt) {
    // The drag asks for a start at 5 s, but the layer's end stays at 2 s and a tenth of a second
    // must remain, so the start stops at 1.9.
    const QPointF at = *canvas()->startHandleCenter(0);
    drag(surface(), at, at + QPointF(400, 0));
    EXPECT_NEAR(layer(0, 0).fromSec, 1.9, 1e-9);
    EXPECT_NEAR(*layer(0, 0).durationSec, 0.1, 1e-9);
}

TEST_F(TimelineTest, APressOnAHandleNeverMovesTheBar) {
    const QPointF at = *canvas()->startHandleCenter(1);
    // 9 points are enough to move a bar, which starts at 4, so an unchanged layer shows that the
    // handle kept the press to itself.
    drag(surface(), at, at + QPointF(9, 0));  // under the trim's ten points
    EXPECT_DOUBLE_EQ(layer(0, 1).fromSec, 3);
    EXPECT_DOUBLE_EQ(*layer(0, 1).durationSec, 1);
    EXPECT_FALSE(model().selectedLayerIndex());
}

TEST_F(TimelineTest, HandlesShowTheHorizontalResizeCursor) {
    // No button is held: the cursor has to follow plain hovering.
    send(surface(), QEvent::MouseMove, *canvas()->endHandleCenter(0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(surface()->cursor().shape(), Qt::SizeHorCursor);
    send(surface(), QEvent::MouseMove, *canvas()->barCenter(0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(surface()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TimelineTest, AChevronCollapsesAndRestoresItsRows) {
    ASSERT_EQ(canvas()->rows().size(), 3u);
    click(surface(), *canvas()->chevronCenter(0));
    EXPECT_EQ(canvas()->collapsed(), (std::set<std::int64_t>{0}));
    ASSERT_EQ(canvas()->rows().size(), 1u);
    EXPECT_EQ(canvas()->rows()[0].scene, 1);
    EXPECT_FALSE(model().selectedSceneIndex());  // the chevron does not select
    // The chevron can still be found while its scene is collapsed, as only the layer rows are
    // gone.
    click(surface(), *canvas()->chevronCenter(0));
    EXPECT_EQ(canvas()->rows().size(), 3u);
}

TEST_F(TimelineTest, ABlockClickSelectsTheSceneAloneAndKeepsThePlayhead) {
    model().selectLayer(0, 1);
    // Read after the selection, since selecting a layer may itself move the playhead.
    const double playhead = model().currentTime();
    const QPointF chevron = *canvas()->chevronCenter(1);
    click(surface(), chevron + QPointF(60, 0));
    EXPECT_EQ(model().selectedSceneIndex(), 1);
    EXPECT_FALSE(model().selectedLayerIndex());
    EXPECT_DOUBLE_EQ(model().currentTime(), playhead);
    EXPECT_EQ(view->selectionSummary(), QStringLiteral("scene-1"));
}

TEST_F(TimelineTest, TheRulerAndThePlayheadSeekWithinTheComposition) {
    // (260 - 10) / 100 gives 2.5 s. The next click, at x = 4, lies left of time 0 and clamps to
    // it, which also puts the playhead at x = 10 for the drag to grab.
    click(surface(), {260, 8});
    EXPECT_DOUBLE_EQ(model().currentTime(), 2.5);
    click(surface(), {4, 8});
    EXPECT_DOUBLE_EQ(model().currentTime(), 0);
    drag(surface(), {10, 5}, {2000, 5});  // the playhead's handle, dragged past the end
    EXPECT_DOUBLE_EQ(model().currentTime(), 9.8);
}

// While the pointer drags the playhead, the player playing on moves the
// model's playhead but not the one drawn: it stays under the pointer, and
// follows the model again once let go.
TEST_F(TimelineTest, ThePlayheadDraggedStaysUnderThePointerWhileThePlayerPlaysOn) {
    model().togglePlay();
    send(surface(), QEvent::MouseButtonPress, {10, 5}, Qt::LeftButton, Qt::LeftButton);
    // (410 - 10) / 100 gives 4 s.
    send(surface(), QEvent::MouseMove, {410, 5}, Qt::NoButton, Qt::LeftButton);
    const double held = model().currentTime();
    ASSERT_NEAR(held, 4.0, 0.1);
    EXPECT_DOUBLE_EQ(canvas()->playheadTime(), held);

    harness.scheduler->advance(std::chrono::milliseconds(400));  // the pointer rests
    harness.player->time = held + 0.5;                            // the player plays on
    harness.player->tick();
    // Shows that the model really moved on; otherwise the next check would prove nothing about the
    // drawn playhead.
    ASSERT_DOUBLE_EQ(model().currentTime(), held + 0.5);
    EXPECT_DOUBLE_EQ(canvas()->playheadTime(), held) << "under the pointer";

    send(surface(), QEvent::MouseButtonRelease, {410, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(canvas()->playheadTime(), held + 0.5) << "let go, it follows the model";
}

TEST_F(TimelineTest, DeleteWithOnlyASceneSelectedDoesNothing) {
    model().selectScene(0, false);
    // A focused text field would take both keys before the shortcuts saw them.
    field->clearFocus();
    view->setFocus();
    QTest::keyClick(&window, Qt::Key_Delete);
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(layerCount(0), 2u);
    EXPECT_EQ(model().selectedSceneIndex(), 0);
}

TEST_F(TimelineTest, DeleteAndBackspaceDeleteTheSelectedLayer) {
    view->setFocus();
    model().selectLayer(0, 0);
    // Sent to the window, not the view, as the shortcuts are window-wide.
    QTest::keyClick(&window, Qt::Key_Delete);
    ASSERT_EQ(layerCount(0), 1u);
    // The remaining layer moves down to index 0, so the selection has to be cleared or it would
    // now mean "B".
    EXPECT_EQ(layer(0, 0).content.asText()->text, "B");
    EXPECT_FALSE(model().selectedLayerIndex());
    model().selectLayer(1, 0);
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(layerCount(1), 0u);
}

TEST_F(TimelineTest, BackspaceInATextFieldLeavesTheLayersAlone) {
    auto* notes = new QPlainTextEdit(QStringLiteral("Notes"));
    window.layout()->addWidget(notes);
    // With a layer selected, a key that slipped past the text fields would delete it and the count
    // below would show it.
    model().selectLayer(0, 0);
    field->setFocus();
    field->end(false);
    // Copy loses its last letter to Backspace, then its first to Delete, which leaves "op".
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("op"));
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(notes, Qt::Key_Backspace);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Note"));
    EXPECT_EQ(layerCount(0), 2u);
    EXPECT_EQ(model().selectedLayerIndex(), 0);
}

TEST_F(TimelineTest, TheLayerMenuActsOnlyOnTheLayerItWasOpenedOn) {
    // The menu remembers the layer as it was when opened, not just its indices. Once the layer has
    // changed, both actions do nothing.
    const TimelineCanvas::LayerMenu stale(model(), 0, 0);
    model().moveLayer(0, 0, 1.5);
    stale.extendToSceneEnd();
    stale.deleteLayer();
    EXPECT_EQ(layerCount(0), 2u);
    EXPECT_TRUE(layer(0, 0).durationSec);

    const TimelineCanvas::LayerMenu fresh(model(), 0, 0);
    fresh.extendToSceneEnd();
    EXPECT_FALSE(layer(0, 0).durationSec);
    EXPECT_DOUBLE_EQ(layer(0, 0).fromSec, 1.5);

    const TimelineCanvas::LayerMenu first(model(), 0, 0);
    first.deleteLayer();
    ASSERT_EQ(layerCount(0), 1u);
    first.deleteLayer();  // index 0 now names "B"
    EXPECT_EQ(layerCount(0), 1u);

    // Made without a parent, so the test owns it. Row 0 is now "B", the scene's last layer.
    std::unique_ptr<QMenu> menu(canvas()->makeLayerMenu(0, nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Extend to Scene End"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Delete Layer"));
    EXPECT_FALSE(PlatformLook::isDestructive(menu->actions()[0]));
    EXPECT_TRUE(PlatformLook::isDestructive(menu->actions()[1]));
    menu->actions()[1]->trigger();
    EXPECT_EQ(layerCount(0), 0u);
}

TEST_F(TimelineTest, ZoomKeepsTheTimeAtTheLeftEdge) {
    canvas()->setZoom(4);
    EXPECT_DOUBLE_EQ(canvas()->geometry().pps, 400);
    // 10 + 3 × 400 = 1210. At zoom 8 the same time lies at 2410; scroll bars hold whole numbers,
    // hence the tolerance of one point.
    canvas()->horizontalScrollBar()->setValue(1210);  // 3 s at the left edge
    canvas()->setZoom(8);
    EXPECT_DOUBLE_EQ(canvas()->geometry().pps, 800);
    EXPECT_NEAR(canvas()->geometry().time(canvas()->horizontalScrollBar()->value()), 3, 1.0 / 800);
    // 12 is over the limit, so the zoom stays at 8.
    canvas()->setZoom(12);
    EXPECT_DOUBLE_EQ(canvas()->zoom(), 8);
}

// Records the regions the canvas repaints.
struct PaintSpy : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        // Returning false lets the event go on to the canvas, which still paints as usual.
        return false;
    }
    std::vector<QRegion> regions;
};

TEST_F(TimelineTest, APlayheadStepRepaintsTwoThinStrips) {
    model().seek(2);
    // Flushes the repaints already pending from the first seek before the spy starts listening.
    QApplication::processEvents();
    PaintSpy spy;
    surface()->installEventFilter(&spy);
    model().seek(2.1);
    QApplication::processEvents();
    ASSERT_FALSE(spy.regions.empty());
    for (const QRegion& region : spy.regions)
        for (const QRect& rect : region) EXPECT_LE(rect.width(), 41);
    // The step of 0.1 s is 10 points, so the old and new strips together may span only that much
    // more than one strip.
    EXPECT_LE(spy.regions.back().boundingRect().width(), 41 + 10);
}

TEST_F(TimelineTest, TheSummaryDescribesTheSelection) {
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Timeline"));
    model().selectLayer(1, 0);
    EXPECT_EQ(view->selectionSummary(), QStringLiteral("scene-1 · text layer 0"));
    EXPECT_EQ(view->accessibleDescription(), view->selectionSummary());
}

}  // namespace
}  // namespace klipo
