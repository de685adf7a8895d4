/*
 * Exercises the editor window and its export sheet against an in-memory composition, with a fake
 * player, previews and scheduler behind the model. One fixture puts the whole editor view in a
 * real, active window, because focus, shortcuts and dragging need one; the other builds the sheet
 * alone over the model. Input goes in as key, mouse or widget signals, and the results are read
 * from the model, the player's record or the widgets. Work in the window is partly deferred, so
 * its tests settle between an action and its check, and some leave that out on purpose to look at
 * the state in between.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolBar>

#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/window/CompositionExportModal.hpp"
#include "editor/app/window/CompositionTransportBar.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/ErrorBubble.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

// The harness is declared before the window, so the window and the view inside it are destroyed
// first, while the model they refer to still exists.
struct WindowFixture : ::testing::Test {
    explicit WindowFixture(CompositionOutput output = {1920, 1080, 60}) {
        CompositionSpec spec;
        spec.output = output;
        spec.scenes = {testing::scene(4), testing::scene(3)};
        harness.model->loadInMemory(spec, harness.root);
        harness.settle();
        // The settle above has to come first: it lets the preview be built, and back() needs at
        // least one. The total of 7 matches the scenes of 4 and 3 seconds.
        harness.previews->built.back()->total = 7;
        view = new CompositionEditorView(
            model(), [this] { ++opens; }, nullptr, nullptr, ControlTheme::theme());
        // The window takes ownership of the view, so the raw pointer is never deleted here.
        window.setCentralWidget(view);
        window.addToolBar(view->toolbar());
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        // Key shortcuts and keyboard focus work only in an active window, so the tests must not
        // start before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    CompositionEditorModel& model() { return *harness.model; }
    // Qt events can queue model work, and that work can post new events. Alternating the two three
    // times lets such a chain run through, where a single pass could stop halfway.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            harness.settle();
        }
    }

    testing::EditorHarness harness;
    QMainWindow window;
    CompositionEditorView* view;
    int opens = 0;
};

TEST_F(WindowFixture, SaveFollowsUnsavedChangesAndCommandSOnlySavesThen) {
    EXPECT_FALSE(view->saveAction()->isEnabled());
    EXPECT_EQ(view->saveAction()->toolTip(), "No changes to save");
    // Pressed with nothing to save, the shortcut must leave the document unchanged. Qt maps
    // ControlModifier to the Command key on macOS.
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(model().hasUnsavedChanges());
    model().update([](CompositionSpec& s) { s.seed = 3; });
    settle();
    EXPECT_TRUE(view->saveAction()->isEnabled());
    EXPECT_EQ(view->saveAction()->toolTip(), "Save changes to the composition");
    // Open calls its callback directly, even though the composition has unsaved changes at this
    // point.
    view->openAction()->trigger();
    EXPECT_EQ(opens, 1);
}

TEST_F(WindowFixture, SpaceTypesInTheCopyFieldAndPlaysElsewhere) {
    model().update([](CompositionSpec& s) { s.scenes[0].layers = {testing::textLayer("Hi")}; });
    model().selectLayer(0, 0);
    settle();
    // The inspector swaps its section with the selection, so the cast gives null unless the
    // layer's section is the one showing.
    auto* layer = dynamic_cast<BasicLayerInspector*>(view->inspector()->currentSection());
    ASSERT_NE(layer, nullptr);
    QPlainTextEdit* copy = layer->copyField();
    copy->setFocus();
    copy->moveCursor(QTextCursor::End);
    // With the cursor at the end, Space makes "Hi " and the two backspaces leave "H". A Space
    // taken by the play shortcut would leave "" instead of "H", and would show in the play rate
    // too.
    QTest::keyClick(copy, Qt::Key_Space);
    QTest::keyClick(copy, Qt::Key_Backspace);
    QTest::keyClick(copy, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(model().spec().scenes[0].layers[0].content.asText()->text, "H");
    EXPECT_EQ(harness.player->playRate, 0);

    // Escape leaves the field first, then clears the selection.
    QTest::keyClick(copy, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(copy->hasFocus());
    EXPECT_EQ(model().selectedLayerIndex(), 0);
    // One press clears the layer and its scene together; it does not step back from the layer to
    // the scene.
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model().selectedSceneIndex());
    EXPECT_FALSE(model().selectedLayerIndex());

    // No text field has the focus now, so the same key starts the player.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(harness.player->playRate, 1);
}

// After a delete the focus goes to the timeline, where Space plays, and
// never stays on a Delete button.
TEST_F(WindowFixture, AfterADeleteTheFocusGoesToTheTimeline) {
    auto* timeline = new QWidget;
    view = new CompositionEditorView(
        model(), [] {}, nullptr, timeline, ControlTheme::theme());
    // Setting a new central widget makes the window dispose of the fixture's view, so from here on
    // only the new one, which has a timeline widget, may be used.
    window.setCentralWidget(view);
    model().update([](CompositionSpec& s) {
        // The third scene leaves two after the delete, enough for a second, accidental delete to
        // show in the count.
        s.scenes.push_back(testing::scene(2));
        s.scenes[0].layers = {testing::textLayer("One"), testing::textLayer("Two")};
    });
    model().selectScene(0, false);
    settle();
    auto* scene = dynamic_cast<BasicSceneInspector*>(view->inspector()->currentSection());
    ASSERT_NE(scene, nullptr);
    QTest::mouseClick(scene->deleteButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model().spec().scenes.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), timeline);
    // Space presses a focused button. Had the focus stayed on a Delete button, this would remove
    // another scene; instead the count stays at 2 and the player starts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(model().spec().scenes.size(), 2u);
    EXPECT_EQ(harness.player->playRate, 1);

    model().selectLayer(1, 0);
    settle();
    auto* layer = dynamic_cast<BasicLayerInspector*>(view->inspector()->currentSection());
    ASSERT_NE(layer, nullptr);
    // The focus is put inside the section that the delete is about to take away. Qt would
    // otherwise be free to pass it to some neighbouring control, which might be a button.
    layer->fontPicker()->box()->setFocus();
    model().deleteLayer(1, 0);  // as the timeline's Delete key does
    settle();
    EXPECT_EQ(QApplication::focusWidget(), timeline);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(model().spec().scenes.size(), 2u);
    EXPECT_EQ(model().spec().scenes[1].layers.size(), 0u);
}

TEST_F(WindowFixture, TheTransportFollowsThePlayheadWithoutSeeking) {
    CompositionTransportBar* bar = view->transport();
    EXPECT_EQ(bar->playButton()->accessibleName(), "Play");
    // Loading may have made seeks of its own, so the checks count from here.
    const auto seeks = harness.player->seeks.size();
    model().seek(3.25);
    settle();
    EXPECT_EQ(harness.player->seeks.size(), seeks + 1);
    // The label shows tenths, and the half rounds up: 3.25 becomes 3.3, where printf's
    // round-to-even would give 3.2.
    EXPECT_EQ(bar->playheadLabel()->text(), "0:03.3");
    // The slider counts milliseconds, so 3.25 seconds is 3250.
    EXPECT_EQ(bar->slider()->value(), 3250);
    EXPECT_EQ(harness.player->seeks.size(), seeks + 1);  // the slider's follow made no seek
    // A value set from outside the bar's own following counts as a user's move: it makes one seek,
    // to 1000 / 1000 = 1.0 second. This is the other half of the rule that following must not
    // seek, or the two would feed each other.
    bar->slider()->setValue(1000);
    EXPECT_EQ(harness.player->seeks.size(), seeks + 2);
    EXPECT_DOUBLE_EQ(model().currentTime(), 1.0);
}

// While the pointer holds the knob, the player playing on from the seek
// the drag made moves the playhead but not the knob; let go, the knob
// follows the playhead again.
TEST_F(WindowFixture, TheTransportKnobStaysUnderThePointerThatHoldsIt) {
    QSlider* slider = view->transport()->slider();
    ASSERT_EQ(slider->value(), 0);
    model().togglePlay();
    settle();
    // The option is filled by hand because QSlider's own initStyleOption is protected. The style
    // needs the range and position to tell where it draws the knob.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    const QPoint knob =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // The press has to land on the knob itself. A press on the groove may only step or jump the
    // slider, without holding it down.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, knob);
    QTest::mouseMove(slider, knob + QPoint(slider->width() / 2, 0));
    settle();
    ASSERT_TRUE(slider->isSliderDown());
    const int held = slider->value();
    // Makes sure the drag really moved the knob, since the checks below would mean little with it
    // still near 0.
    ASSERT_GT(held, 1000);
    EXPECT_DOUBLE_EQ(model().currentTime(), held / 1000.0);

    harness.scheduler->advance(std::chrono::milliseconds(400));  // the pointer rests
    // The fake player's clock is moved half a second past the drag, and tick reports it to the
    // model. The playhead then reads held + 500 milliseconds while the knob stays at held.
    harness.player->time = held / 1000.0 + 0.5;                   // the player plays on
    harness.player->tick();
    settle();
    EXPECT_DOUBLE_EQ(model().currentTime(), held / 1000.0 + 0.5);
    EXPECT_EQ(slider->value(), held) << "under the pointer";

    // Released at the point of the last move, so the release adds no drag of its own. The jump of
    // 500 comes only from the knob catching up with the playhead.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, knob + QPoint(slider->width() / 2, 0));
    settle();
    EXPECT_EQ(slider->value(), held + 500) << "let go, it follows the playhead";
}

TEST_F(WindowFixture, TheSheetsReturnExportsOnceThenExactlyOneSavePanel) {
    // The spy is in place before the sheet opens, so it sees each change of the flag. A count of 1
    // means that the panel was asked for once and the flag was not taken back.
    QSignalSpy panels(&model(), &CompositionEditorModel::exportPanelPresentedChanged);
    view->exportAction()->trigger();
    settle();
    CompositionExportModal* sheet = view->exportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(430, 500));
    // Both presses arrive before anything settles, while the sheet still exists. The second must
    // find the export already requested and add nothing.
    QTest::keyClick(sheet, Qt::Key_Return);
    QTest::keyClick(sheet, Qt::Key_Return);
    // Not before the sheet has gone.
    EXPECT_FALSE(model().exportPanelPresented());
    settle();
    EXPECT_TRUE(model().exportPanelPresented());
    EXPECT_FALSE(model().exportRequested());
    EXPECT_FALSE(model().exportSheetPresented());
    EXPECT_EQ(panels.count(), 1);
    // The view drops its pointer when the sheet has gone, so the local sheet pointer must not be
    // used after the settle.
    EXPECT_EQ(view->exportSheet(), nullptr);
}

TEST_F(WindowFixture, CancellingTheSheetAsksForNoPanel) {
    view->exportAction()->trigger();
    settle();
    ASSERT_NE(view->exportSheet(), nullptr);
    QTest::keyClick(view->exportSheet(), Qt::Key_Escape);
    // Settling first gives deferred work its chance to run, so a panel that was due later would be
    // caught here.
    settle();
    EXPECT_FALSE(model().exportPanelPresented());
    EXPECT_FALSE(model().exportSheetPresented());
}

TEST_F(WindowFixture, TheErrorBannerShowsTheMessageAsPlainText) {
    ErrorBubble* banner = view->errorBanner();
    EXPECT_FALSE(banner->isVisible());
    model().setErrorMessage(std::string("Export failed: <b>disk</b> full"));
    settle();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), "Export failed: <b>disk</b> full");
    // Plain text: the tags take room as characters.
    const QFontMetrics metrics(banner->font());
    // Read as rich text, the seven characters of <b> and </b> would take no room and the banner
    // would come out narrower. The 16 is the padding of both sides together.
    EXPECT_EQ(banner->width(), metrics.boundingRect("Export failed: <b>disk</b> full").width() + 16);
    // A click near the top middle, where the banner sits, does not dismiss it. It goes when the
    // model's message is cleared.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(600, 20));
    EXPECT_TRUE(banner->isVisible());
    model().setErrorMessage(std::nullopt);
    settle();
    EXPECT_FALSE(banner->isVisible());
}

// The banner is as wide as its message, centred 8 points below the top, and
// wraps a long one within the window less 24 points each side.
TEST_F(WindowFixture, TheErrorBannerIsSizedToItsText) {
    ErrorBubble* banner = view->errorBanner();
    model().setErrorMessage(std::string("Save failed: read-only"));
    settle();
    const QFontMetrics metrics(banner->font());
    EXPECT_EQ(banner->width(), metrics.boundingRect("Save failed: read-only").width() + 16);
    EXPECT_EQ(banner->height(), metrics.height() + 16);
    EXPECT_EQ(banner->y(), 8);
    // Centres are whole pixels, so an odd width inside an even one can be off by one.
    EXPECT_LE(std::abs(banner->geometry().center().x() - view->rect().center().x()), 1);

    // Each replace swaps one character for a space and keeps the length at 400, which gives a word
    // of 100 letters and three of 99. The spaces are the places where the line may break.
    model().setErrorMessage(std::string(400, 'x').replace(100, 1, " ").replace(200, 1, " ").replace(300, 1, " "));
    settle();
    EXPECT_LE(banner->width(), view->width() - 48);
    // More than two line heights proves that the text wrapped, since one line gives only its
    // height plus 16.
    EXPECT_GT(banner->height(), 2 * metrics.height());
}

TEST_F(WindowFixture, TheResizeHandleFollowsTheDragWithinItsLimits) {
    QWidget* handle = view->resizeHandle();
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Built by hand so that the move carries the left button as held. A move of 6 pixels is too
    // small to count as a drag, and the height stays at 240.
    QMouseEvent small(QEvent::MouseMove, start + QPoint(0, -6), handle->mapToGlobal(start + QPoint(0, -6)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &small);
    EXPECT_EQ(view->timelineHeight(), 240);
    // Offsets are from the press point, and dragging up makes the timeline taller. The last one,
    // 300 down, would take 240 to -60, so the height stops at its lower limit of 120.
    for (int dy : {-100, -400, 300}) {
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, dy), handle->mapToGlobal(start + QPoint(0, dy)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
    }
    EXPECT_EQ(view->timelineHeight(), 120);
    // Letting go back at the starting point does not restore 240; the last dragged height stays
    // and the panel takes it.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start);
    EXPECT_EQ(view->timelinePanel()->height(), 120);
}

// A test has to call open() first, since the sheet and the spy are null until then. Both are
// declared after the harness and so destroyed before the model they use.
struct SheetFixture : ::testing::Test {
    void open(CompositionOutput output) {
        CompositionSpec spec;
        spec.output = output;
        spec.scenes = {testing::scene(2)};
        harness.model->loadInMemory(spec, harness.root);
        harness.settle();
        sheet = std::make_unique<CompositionExportModal>(*harness.model);
        // Made after the load, so it counts only the changes a test makes itself.
        edits = std::make_unique<QSignalSpy>(harness.model.get(), &CompositionEditorModel::specChanged);
    }
    testing::EditorHarness harness;
    std::unique_ptr<CompositionExportModal> sheet;
    std::unique_ptr<QSignalSpy> edits;
};

TEST_F(SheetFixture, CanvasPickerShowsCustomOnlyForOtherSizes) {
    open({1920, 1080, 60});
    EXPECT_EQ(sheet->canvasPicker()->count(), 4);
    EXPECT_EQ(sheet->canvasPicker()->box()->currentText(), "16:9 · 1920×1080");
    // Emitting activated is what a user's pick does; setting the index from code would not send
    // it. Width and height change in a single update, hence one edit.
    sheet->canvasPicker()->box()->activated(1);
    EXPECT_EQ(edits->count(), 1);
    EXPECT_EQ(harness.model->spec().output.widthPx, 1080);
    EXPECT_EQ(harness.model->spec().output.heightPx, 1920);
    EXPECT_EQ(sheet->widthField()->textField()->text(), "1080");

    // The fields are edited one at a time, taking 1080×1920 to 1080×720 and then to 1280×720. That
    // matches none of the four presets, so a fifth entry appears.
    emit sheet->heightField()->valueEdited(720);
    emit sheet->widthField()->valueEdited(1280);
    EXPECT_EQ(sheet->canvasPicker()->count(), 5);
    EXPECT_EQ(sheet->canvasPicker()->box()->itemText(4), "Custom");
    EXPECT_EQ(sheet->canvasPicker()->selection().toString(), "custom");
    const int before = edits->count();
    // Custom only describes the current size. Picking it has no size to apply, so it makes no
    // edit.
    sheet->canvasPicker()->box()->activated(4);
    EXPECT_EQ(edits->count(), before);
}

TEST_F(SheetFixture, ProResForcesMovOnlyWhenTheUserPicksIt) {
    open({1920, 1080, 25});
    harness.model->setExportVideoCodec(VideoCodec::proRes422HQ);
    // Built anew over a codec that is already chosen, because opening the sheet must not apply the
    // container rule by itself.
    sheet = std::make_unique<CompositionExportModal>(*harness.model);
    // Opening over ProRes with MP4 keeps MP4, shown disabled.
    EXPECT_EQ(harness.model->exportContainer(), OutputConfig::Container::mp4);
    EXPECT_FALSE(sheet->containerSwitch()->isEnabled());
    // 25 is none of the offered rates, so no segment is selected and the document's rate is not
    // changed to fit.
    EXPECT_EQ(sheet->fpsSwitch()->selectedIndex(), -1);
    sheet->codecPicker()->box()->activated(2);  // ProRes 422 HQ again: no change, no rule
    EXPECT_EQ(harness.model->exportContainer(), OutputConfig::Container::mp4);

    sheet->codecPicker()->box()->activated(3);  // ProRes 4444
    EXPECT_EQ(harness.model->exportContainer(), OutputConfig::Container::mov);
    // Leaving ProRes frees the container switch but does not bring MP4 back; MOV stays until the
    // user changes it.
    sheet->codecPicker()->box()->activated(0);  // H.264
    EXPECT_EQ(harness.model->exportContainer(), OutputConfig::Container::mov);
    EXPECT_TRUE(sheet->containerSwitch()->isEnabled());

    sheet->fpsSwitch()->segment(1)->click();
    EXPECT_EQ(harness.model->spec().output.fps, 30);
}

TEST_F(SheetFixture, GifHidesTheCodecRowsAndShowsTheCappedSize) {
    open({1920, 1080, 60});
    // isVisible is false for any child of a window that isn't shown, so the row checks need the
    // sheet on screen.
    sheet->show();
    sheet->formatSwitch()->segment(1)->click();
    EXPECT_EQ(harness.model->exportFormat(), ExportFormat::gif);
    EXPECT_FALSE(sheet->codecPicker()->isVisible());
    EXPECT_TRUE(sheet->gifNote()->isVisible());
    // The cap is 720 wide: 1920 × 0.375 = 720 and 1080 × 0.375 = 405, which comes out as the even
    // 404.
    EXPECT_EQ(sheet->sizeLabel()->text(), "720 × 404");
    sheet->formatSwitch()->segment(0)->click();
    EXPECT_TRUE(sheet->codecPicker()->isVisible());
}

// The FPS picker shows the rate the export will use: a GIF's cap, and the
// document's own rate, kept for video, on the way back.
TEST_F(SheetFixture, GifShowsTheFrameRateItExportsAt) {
    open({1920, 1080, 30});
    sheet->show();
    auto shownRates = [&] {
        std::vector<std::string> rates;
        for (int i = 0; i < sheet->fpsSwitch()->count(); ++i)
            rates.push_back(sheet->fpsSwitch()->segment(i)->text().toStdString());
        return rates;
    };
    auto chosenRate = [&] {
        const int index = sheet->fpsSwitch()->selectedIndex();
        // With no segment selected the index is -1, and the empty string keeps it from being used
        // as a position.
        return index < 0 ? std::string() : sheet->fpsSwitch()->segment(index)->text().toStdString();
    };
    EXPECT_EQ(chosenRate(), "30");
    sheet->formatSwitch()->segment(1)->click();
    // 30 is above the GIF's cap of 18, so the switch holds that one rate in place of the three for
    // video.
    EXPECT_EQ(shownRates(), std::vector<std::string>{"18"});
    EXPECT_EQ(chosenRate(), "18");
    EXPECT_TRUE(sheet->fpsSwitch()->isVisible());
    // Choosing what shows changes nothing.
    const int before = edits->count();
    sheet->fpsSwitch()->segment(0)->click();
    EXPECT_EQ(edits->count(), before);
    EXPECT_EQ(harness.model->spec().output.fps, 30);

    sheet->formatSwitch()->segment(0)->click();
    EXPECT_EQ(shownRates(), (std::vector<std::string>{"24", "30", "60"}));
    EXPECT_EQ(chosenRate(), "30");
    sheet->fpsSwitch()->segment(2)->click();
    EXPECT_EQ(harness.model->spec().output.fps, 60);
}

// The Resolution picker names the size the Size row shows: a GIF's width cap
// applied to the chosen preset, while the preset chosen for video is kept
// and shown again on the way back.
TEST_F(SheetFixture, GifShowsTheResolutionItExportsAt) {
    open({1080, 1920, 30});
    // The sheet already exists here, so it has to take the new preset from the model's change and
    // not from its construction.
    harness.model->setExportResolution(ResolutionPreset::p1080);
    sheet->show();
    auto shownResolutions = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < sheet->resolutionPicker()->count(); ++i)
            names.push_back(sheet->resolutionPicker()->box()->itemText(i).toStdString());
        return names;
    };
    auto chosen = [&] { return sheet->resolutionPicker()->box()->currentText().toStdString(); };
    EXPECT_EQ(chosen(), "1080p");
    EXPECT_EQ(sheet->sizeLabel()->text(), "1080 × 1920");

    sheet->formatSwitch()->segment(1)->click();
    // Width 1080 is capped to 720, a factor of 2/3, and 1920 becomes 1280. The shorter side, 720,
    // names the entry.
    EXPECT_EQ(sheet->sizeLabel()->text(), "720 × 1280");
    EXPECT_EQ(shownResolutions(), std::vector<std::string>{"720p"});
    EXPECT_EQ(chosen(), "720p");
    EXPECT_TRUE(sheet->resolutionPicker()->isVisible());
    // Choosing what shows keeps the preset chosen for video.
    sheet->resolutionPicker()->box()->activated(0);
    EXPECT_EQ(harness.model->exportResolution(), ResolutionPreset::p1080);
    // A landscape canvas: the capped size's shorter side, as the presets count.
    harness.model->update([](CompositionSpec& s) {
        s.output.widthPx = 1920;
        s.output.heightPx = 1080;
    });
    EXPECT_EQ(sheet->sizeLabel()->text(), "720 × 404");
    EXPECT_EQ(chosen(), "404p");

    sheet->formatSwitch()->segment(0)->click();
    EXPECT_EQ(shownResolutions(), (std::vector<std::string>{"Native", "1080p", "4K"}));
    EXPECT_EQ(chosen(), "1080p");
    EXPECT_EQ(sheet->sizeLabel()->text(), "1920 × 1080");
    // Index 0 is Native again now that the video list is back. The same index changed nothing
    // while the GIF's single entry was showing.
    sheet->resolutionPicker()->box()->activated(0);
    EXPECT_EQ(harness.model->exportResolution(), ResolutionPreset::native);
}

// A GIF the width cap leaves whole exports at the chosen preset itself.
TEST_F(SheetFixture, AGifTheCapLeavesWholeKeepsItsPresetsName) {
    // 640 is under the cap of 720, so nothing is scaled and the entry keeps the preset's name
    // instead of reading 360p.
    open({640, 360, 30});
    sheet->formatSwitch()->segment(1)->click();
    EXPECT_EQ(sheet->sizeLabel()->text(), "640 × 360");
    EXPECT_EQ(sheet->resolutionPicker()->box()->currentText(), "Native");
    EXPECT_EQ(sheet->resolutionPicker()->count(), 1);
}

// Each codec's name shows whole in its box.
TEST_F(SheetFixture, EveryCodecNameFitsItsBox) {
    open({1920, 1080, 30});
    sheet->show();
    QComboBox* box = sheet->codecPicker()->box();
    for (int i = 0; i < box->count(); ++i) {
        // Changes only what the box displays: setCurrentIndex does not emit activated, the signal
        // that stands for a user's pick.
        box->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->currentText();
        // The style gives the room left for text once the frame and arrow are taken off. The sheet
        // must be shown first, so that the layout has given the box its real width.
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(text.width(), box->fontMetrics().horizontalAdvance(box->currentText())) << box->currentText().toStdString();
    }
}

TEST_F(SheetFixture, ExportIsDisabledWhileAnExportRuns) {
    open({1920, 1080, 60});
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    // Closing the model is what turns the button off here, and the open sheet follows at once
    // without being rebuilt.
    harness.model->close();
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    sheet->show();
    // Return is a second way to start an export, so it is tried separately: it must obey the same
    // condition as the button.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(harness.model->exportRequested());
}

}  // namespace
}  // namespace klipo
