/*
 * Drives the inspector column with synthetic clicks, keys and directly sent signals against a
 * composition held in memory, and checks both what the controls show and what lands in the model's
 * spec. The fixture's tests mostly take one path: select a scene or layer in the model, settle,
 * fetch the shown section by type, act on a control, settle again and read the spec. A signal spy
 * shared through the fixture counts the edits, which tells one edit from several or from none. A
 * section has to be fetched after the selection has settled, because the column changes sections
 * in answer to the model. The last two tests work on file fields without the fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/FillEditors.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/inspector/MotionEditors.hpp"
#include "editor/app/tests/support/AppTesting.hpp"
#include "editor/app/tests/support/FileDialogAnswer.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/SystemAppearance.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/design/Typography.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/tests/support/PictureFixtures.hpp"

namespace klipo {
namespace {

// Wraps one content in a layer that is otherwise left at its defaults, so a test that edits such a
// layer starts with no enter or exit phase.
CompositionLayer layerOf(LayerContent content) {
    CompositionLayer layer;
    layer.content = std::move(content);
    return layer;
}

// One scene with a layer of every kind, one plain scene.
CompositionSpec everyKind() {
    CompositionSpec spec;
    ImageContent image;
    image.path = "/shots/home.png";
    VideoContent video;
    video.clip = VideoClip{"/clips/demo.mov", 1, 3, std::nullopt};
    DeviceContent device;
    device.screen = ScreenSource::still("/shots/screen.png");
    CompositionScene first = testing::scene(4);
    // Tests address these layers by position: 0 text, 1 image, 2 video, 3 device, 4 shape. A
    // change of order would make calls such as selectLayer(0, 4) reach another kind.
    first.layers = {testing::textLayer("Hello"), layerOf({image}), layerOf({video}), layerOf({device}),
                    layerOf({ShapeContent{}})};
    spec.scenes = {first, testing::scene(3)};
    // The gain of 1.2 differs from the 0.7 that unmuting writes, so the mute test can tell the two
    // apart. The bed is the only audio here, which is why clearing the track later leaves the spec
    // with no audio at all.
    spec.audio = CompositionAudio{MusicBed("/music/bed.m4a", 1.2, 0, 0, 1.5, std::nullopt, 0), {}};
    return spec;
}

// Shows the inspector for a freshly loaded composition with nothing selected, so each test starts
// at the General section with an edit count of zero.
struct InspectorFixture : ::testing::Test {
    InspectorFixture() {
        // The harness's folder is given as the bundle's place, so relative picture paths in the
        // spec are looked up there.
        harness.model->loadInMemory(everyKind(), harness.root);
        harness.settle();
        view = std::make_unique<CompositionInspectorView>(model(), ControlTheme::theme());
        view->resize(330, 900);
        view->show();
        // The spy is made after the load and the first showing of the view, so whatever these
        // signal is not counted as an edit.
        edits = std::make_unique<QSignalSpy>(&model(), &CompositionEditorModel::specChanged);
    }
    CompositionEditorModel& model() { return *harness.model; }
    // Lets the column take the model's last change.
    void settle() {
        // Events are handled on both sides of the harness's own settling: the first pass delivers
        // what a control or the model has queued, the second what the settling itself queued.
        QApplication::processEvents();
        harness.settle();
        QApplication::processEvents();
    }
    // Lets the pictures being checked be read, and their answers land.
    void answered() {
        // Waiting for the pool is only half of it: a finished read hands its answer over through
        // the event loop, so settle() has to come second.
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
    template <class T>
    T* section() {
        // Gives null when the column shows a section of another type, so a wrong selection shows
        // up as a failed check on the pointer.
        return dynamic_cast<T*>(view->currentSection());
    }

    // Members are destroyed from the last to the first, so the spy and the view go while the
    // harness still holds the model they refer to.
    testing::EditorHarness harness;
    std::unique_ptr<CompositionInspectorView> view;
    std::unique_ptr<QSignalSpy> edits;
};

// Filling a control from the model can fire the same change signals as a user's input. This walks
// through the ways the column gets refilled and expects none of them to come back as an edit.
TEST_F(InspectorFixture, SelectionPlaybackAndRefreshMakeNoEdit) {
    ASSERT_FALSE(model().hasUnsavedChanges());
    // The explicit refresh after settling fills the same section a second time with unchanged
    // values, which must be as silent as the first fill.
    for (std::int64_t layer = 0; layer < 5; ++layer) {
        model().selectLayer(0, layer);
        settle();
        view->refresh();
    }
    model().selectScene(1, true);
    settle();
    model().clearSelection();
    settle();
    // Playing, ticking and seeking move the playhead, which is not part of the spec, so the
    // document must stay unmodified even though the column is told about them.
    model().togglePlay();
    harness.player->tick();
    model().seek(2.5);
    settle();
    view->refresh();
    EXPECT_EQ(edits->count(), 0);
    EXPECT_FALSE(model().hasUnsavedChanges());
}

TEST_F(InspectorFixture, SectionsFollowTheSelectionAndAreBuiltOncePerKind) {
    EXPECT_EQ(view->header()->title(), "General");
    EXPECT_FALSE(view->header()->closeButton()->isVisibleTo(view.get()));
    model().selectLayer(0, 0);
    settle();
    EXPECT_EQ(view->header()->title(), "\u201CHello\u201D");
    // Kept to compare by address: after a visit to the image layer, the text layer must get this
    // same widget back and not a new one with equal content.
    auto* text = view->currentSection();
    model().selectLayer(0, 1);
    settle();
    EXPECT_EQ(view->header()->title(), "image \u2014 home.png");
    model().selectLayer(0, 0);
    settle();
    EXPECT_EQ(view->currentSection(), text);
    model().selectScene(1, false);
    // Selecting a scene or layer brings the close button up, and its click must clear the
    // selection in the model, which then turns the title back to General.
    settle();
    EXPECT_EQ(view->header()->subtitle(), "Scene \u00B7 Esc for General");
    EXPECT_TRUE(view->header()->closeButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->header()->closeButton()->accessibleName(), "Back to General");
    QTest::mouseClick(view->header()->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->header()->title(), "General");
    EXPECT_EQ(edits->count(), 0);
}

// Each key has to reach the model at once, and the model's answer must not rewrite the field,
// since setting the text anew would throw the cursor back to the start.
TEST_F(InspectorFixture, TypingInTheCopyFieldIsOneEditPerKeyAndKeepsTheCursor) {
    model().selectLayer(0, 0);
    settle();
    auto* layer = section<BasicLayerInspector>();
    ASSERT_NE(layer, nullptr);
    QPlainTextEdit* copy = layer->copyField();
    copy->setFocus();
    copy->moveCursor(QTextCursor::End);
    // Five keys make five edits: Space, y, o, u and Backspace. "Hello" grows to "Hello you", loses
    // its last letter and ends as "Hello yo", eight characters with the cursor behind the eighth.
    QTest::keyClick(copy, Qt::Key_Space);
    QTest::keyClicks(copy, "you");
    QTest::keyClick(copy, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(edits->count(), 5);
    EXPECT_EQ(model().spec().scenes[0].layers[0].content.asText()->text, "Hello yo");
    EXPECT_EQ(copy->toPlainText(), "Hello yo");
    EXPECT_EQ(copy->textCursor().position(), 8);
    EXPECT_EQ(view->header()->title(), "\u201CHello yo\u201D");
}

// The copy field is as high as the selected layer's copy, one to five lines,
// when it is shown as well as while typing.
TEST_F(InspectorFixture, TheCopyFieldFitsTheSelectedLayersLines) {
    // The first copy has three lines and the third has one, both within the limits, while the
    // second has seven and must be held at five.
    model().update([](CompositionSpec& spec) {
        auto& layers = spec.scenes[1].layers;
        layers = {testing::textLayer("One\nTwo\nThree"), testing::textLayer("1\n2\n3\n4\n5\n6\n7"),
                  testing::textLayer("Single")};
    });
    // Works the shown line count back from the pixels: the fixed height less 14, divided by the
    // line spacing in whole numbers. Equal minimum and maximum heights mean that the layout cannot
    // stretch or squeeze the field.
    auto heightFor = [&](std::int64_t layer) {
        model().selectLayer(1, layer);
        settle();
        QPlainTextEdit* copy = section<BasicLayerInspector>()->copyField();
        EXPECT_EQ(copy->minimumHeight(), copy->maximumHeight());
        return (copy->maximumHeight() - 14) / copy->fontMetrics().lineSpacing();
    };
    EXPECT_EQ(heightFor(0), 3);
    EXPECT_EQ(heightFor(1), 5);
    EXPECT_EQ(heightFor(2), 1);
    // The same layer again after a one-line copy, so the height has to grow back and cannot be
    // left over from the previous layer.
    EXPECT_EQ(heightFor(0), 3);
}

// Copy and file names come from the document and may look like markup. They have to appear letter
// for letter in the title, the copy field and the file name.
TEST_F(InspectorFixture, DocumentTextIsShownAsPlainText) {
    model().updateText(0, 0, [](TextContent& t) { t.text = "<img src=x><b>bold</b>"; });
    model().selectLayer(0, 0);
    settle();
    EXPECT_EQ(view->header()->title(), "\u201C<img src=x><b>bold</b>\u201D");
    auto* layer = section<BasicLayerInspector>();
    EXPECT_EQ(layer->copyField()->toPlainText(), "<img src=x><b>bold</b>");
    model().selectLayer(0, 1);
    model().updateImage(0, 1, [](ImageContent& c) { c.path = "/a/<b>x.png"; });
    settle();
    auto* image = section<BasicLayerInspector>();
    EXPECT_EQ(image->fileField()->shownName(), "<b>x.png");
    // A QLabel left at its default guesses the format from the text and would render the tags, so
    // the format itself is checked besides the name.
    EXPECT_EQ(image->fileField()->findChild<QLabel*>()->textFormat(), Qt::PlainText);
}

TEST_F(InspectorFixture, PictureFieldsOfferEveryReadableFormatAndSayWhenAFileCannotBeRead) {
    const auto& root = harness.root;
    testing::writeSolidPicture(root / "good.heic", testing::PictureFormat::heic, 16, 16, {40, 120, 200, 255});
    // The damaged copy keeps the .heic ending, so the file passes the filter by name and fails
    // only when its content is decoded.
    testing::writeDamagedCopy(root / "good.heic", root / "bad.heic");
    const QStringList offered = {"png", "jpg", "jpeg", "heic", "heif", "gif", "tif", "tiff", "webp", "pdf"};
    // Waits for the background read before looking, as the label would otherwise still show the
    // state from before the file was set. The tooltip is compared only by its beginning.
    auto expectProblem = [this](FilePathField* field, bool shown) {
        answered();
        EXPECT_EQ(field->problemLabel()->isVisible(), shown) << field->path().toStdString();
        if (shown) {
            EXPECT_TRUE(field->problemLabel()->toolTip().startsWith("HEIC data could not be decoded"));
        }
    };
    // Puts a function in place of the file dialog, which checks the offered endings, order
    // included, and answers with the given file. The button is still really clicked, so the
    // field's own handling of a choice is run.
    auto choose = [this](FilePathField* field, const QStringList& expected, const std::string& file) {
        field->setChooser([expected, file](const QStringList& allowed, QWidget*) {
            EXPECT_EQ(allowed, expected);
            return QString::fromStdString(file);
        });
        QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
        settle();
    };

    // A relative path is found in the bundle, as the renderer finds it.
    model().selectLayer(0, 1);
    model().updateImage(0, 1, [](ImageContent& c) { c.path = "bad.heic"; });
    settle();
    FilePathField* image = section<BasicLayerInspector>()->fileField();
    expectProblem(image, true);
    // Going from a bad file to a good one shows that the earlier problem is taken back and does
    // not stay beside the new path.
    choose(image, offered, (root / "good.heic").string());
    expectProblem(image, false);

    model().selectLayer(0, 3);
    settle();
    FilePathField* screen = section<BasicLayerInspector>()->fileField();
    choose(screen, offered, (root / "bad.heic").string());
    expectProblem(screen, true);

    // The background is edited in the General section, which is shown only while nothing is
    // selected.
    model().clearSelection();
    model().update([](CompositionSpec& spec) {
        spec.background = BackgroundFill::image(BackgroundImage{"bad.heic", std::nullopt});
    });
    settle();
    FilePathField* fill = section<GeneralCompositionInspector>()->fillEditor()->imageEditor()->fileField();
    expectProblem(fill, true);
    choose(fill, offered, (root / "good.heic").string());
    expectProblem(fill, false);
    // A missing file is never reported.
    choose(fill, offered, (root / "gone.heic").string());
    expectProblem(fill, false);
}

// A picture is read away from the window: right after a file is chosen the
// field shows no answer yet, and the window goes on handling events until
// the reason arrives, here after the reader's time limit.
TEST_F(InspectorFixture, PictureFieldsReadTheirFileAwayFromTheWindow) {
    // Pairs a name for failure messages with a function that brings the field on screen and
    // returns it. The functions run one by one in the loop, because each changes the selection and
    // with it the shown section.
    struct Field {
        const char* name;
        std::function<FilePathField*()> select;
    };
    const std::vector<Field> fields = {
        {"background",
         [this] {
             model().clearSelection();
             // The image editor belongs to an image background, so the solid fill is replaced
             // first. No good.png is written here, and a missing file raises no problem label that
             // could disturb the check.
             model().update([](CompositionSpec& spec) {
                 spec.background = BackgroundFill::image(BackgroundImage{"good.png", std::nullopt});
             });
             settle();
             return section<GeneralCompositionInspector>()->fillEditor()->imageEditor()->fileField();
         }},
        {"image layer",
         [this] {
             model().selectLayer(0, 1);
             settle();
             return section<BasicLayerInspector>()->fileField();
         }},
        {"phone screen",
         [this] {
             model().selectLayer(0, 3);
             settle();
             return section<BasicLayerInspector>()->fileField();
         }},
    };
    for (const Field& f : fields) {
        // A file of its own each: a file once stuck is not read again.
        const auto stuck = harness.root / (std::string(f.name) + ".pdf");
        testing::writeStuckPdf(stuck);
        FilePathField* field = f.select();
        // The path is captured by copy, because the field keeps this function beyond the turn of
        // the loop in which the path lives.
        field->setChooser([stuck](const QStringList&, QWidget*) { return QString::fromStdString(stuck.string()); });
        QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
        // No events have been handled since the click, so an answer from another thread could not
        // have arrived yet. A visible label here can only mean that the click itself did the
        // reading.
        EXPECT_FALSE(field->problemLabel()->isVisible()) << f.name << ": read on the window's thread";
        // The model's fakes build the preview, which reads the file too, here.
        settle();
        // Sixty seconds is far above the reader's five, so a slow machine does not fail the test,
        // and the tooltip proves that the time limit gave the answer.
        EXPECT_TRUE(testing::waitUntil([&] { return field->problemLabel()->isVisible(); }, std::chrono::seconds(60)))
            << f.name;
        EXPECT_EQ(field->problemLabel()->toolTip(),
                  "reading it took longer than 5 seconds")
            << f.name;
    }
}

TEST_F(InspectorFixture, ThemePickerAndFillEditorWriteOneEditEach) {
    auto* general = section<GeneralCompositionInspector>();
    ASSERT_NE(general, nullptr);
    // The picker has a Custom row only while the background matches no preset: five rows at first,
    // four once a preset is chosen.
    Picker* theme = general->themePicker();
    // Black solid: no preset, so "Custom" is the selected last row.
    ASSERT_EQ(theme->count(), 5);
    EXPECT_EQ(theme->selection().toString(), "custom");
    // Sends the signal a user's choice would send, without opening the popup. The argument is the
    // row, counted from zero.
    theme->box()->activated(1);  // Deep Blue
    settle();
    EXPECT_EQ(edits->count(), 1);
    EXPECT_EQ(selectedTheme(model().spec().background), "ocean");
    EXPECT_EQ(theme->count(), 4);

    GradientEditor* gradient = general->fillEditor()->gradientEditor();
    ASSERT_TRUE(gradient->isVisibleTo(view.get()));
    // With two stops neither may go, so the button is off. The added third stop turns it on and
    // also makes the gradient differ from its preset, which returns the picker to custom.
    EXPECT_FALSE(gradient->removeButton(0)->isEnabled());
    QTest::mouseClick(gradient->addButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(edits->count(), 2);  // one action, one edit
    // Points into the model's spec, so it is read before the next edit replaces the background.
    const auto* stops = model().spec().background.asGradient();
    ASSERT_EQ(stops->stops.size(), 3u);
    EXPECT_EQ(stops->stops[2].color, RGBAColor::white);
    EXPECT_TRUE(gradient->removeButton(0)->isEnabled());
    EXPECT_EQ(theme->selection().toString(), "custom");

    // Clicking the kind that is already set must not write, or the gradient just edited could be
    // reset; the edit count stays at two.
    general->fillEditor()->kindSwitch()->segment(1)->click();  // already a gradient
    settle();
    EXPECT_EQ(edits->count(), 2);
    general->fillEditor()->kindSwitch()->segment(0)->click();
    settle();
    EXPECT_EQ(model().spec().background, BackgroundFill::solid({0.03, 0.16, 0.31, 1}));
}

TEST_F(InspectorFixture, MuteAndTrackGoThroughTheModel) {
    auto* general = section<GeneralCompositionInspector>();
    ThemedToggle* mute = general->muteToggle();
    EXPECT_TRUE(mute->isEnabled());
    EXPECT_TRUE(general->volumeField()->isEnabled());
    mute->switchButton()->click();
    settle();
    // Muting is stored as a gain of zero and not as a flag of its own, so the earlier gain is gone
    // from the spec and unmuting writes the fixed value 0.7.
    EXPECT_EQ(model().spec().audio->music->gain, 0);
    EXPECT_FALSE(general->volumeField()->isEnabled());
    mute->switchButton()->click();
    settle();
    EXPECT_EQ(model().spec().audio->music->gain, 0.7);  // not the 1.2 before the mute

    general->trackField()->setChooser([](const QStringList& allowed, QWidget*) {
        EXPECT_EQ(allowed, (QStringList{"m4a", "mp3", "wav", "aif", "aiff", "caf"}));
        // The umlaut and the spaces check that the path survives the way from QString to the
        // spec's UTF-8 string unchanged.
        return QStringLiteral("/music/Bände und Lieder.mp3");
    });
    QTest::mouseClick(general->trackField()->chooseButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().spec().audio->music->path, "/music/Bände und Lieder.mp3");
    EXPECT_EQ(general->trackField()->clearButton()->accessibleName(), "Clear file");
    QTest::mouseClick(general->trackField()->clearButton(), Qt::LeftButton);
    settle();
    // Clearing the path removes the audio as a whole instead of leaving a bed with an empty path,
    // and the mute switch then has nothing to act on.
    EXPECT_FALSE(model().spec().audio);
    EXPECT_FALSE(general->muteToggle()->isEnabled());
    EXPECT_EQ(general->trackField()->shownName(), "\u2014");
    // Mute, unmute, choose and clear make one edit each.
    EXPECT_EQ(edits->count(), 4);
}

TEST_F(InspectorFixture, PhaseSwitchStoresTheSeedAndCustomEaseShowsItsFields) {
    model().selectLayer(0, 4);  // a shape: notice and motion card only
    settle();
    auto* layer = section<BasicLayerInspector>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kinetics(), nullptr);
    PhaseEditor* enter = layer->enterEditor();
    EXPECT_FALSE(enter->body()->isVisibleTo(view.get()));
    enter->toggle()->switchButton()->click();
    settle();
    // Switching a phase on writes a whole seed phase into the layer, so the fields that appear
    // have values to show from the start.
    EXPECT_EQ(model().spec().scenes[0].layers[4].enter, LayerCard::enterSeed());
    EXPECT_TRUE(enter->body()->isVisibleTo(view.get()));
    EXPECT_EQ(enter->ease()->menuButton()->text(), "Ease Out");
    EXPECT_FALSE(enter->ease()->bezierRows()->isVisibleTo(view.get()));

    // Custom is the last entry of the ease menu. Choosing it has to store a real curve at once,
    // because the four fields show the curve's own numbers.
    QAction* custom = enter->ease()->menuButton()->menu()->actions().back();
    custom->trigger();
    settle();
    EXPECT_EQ(model().spec().scenes[0].layers[4].enter->curve, TimingCurve::bezier(0.5, 0, 0.5, 1));
    EXPECT_EQ(enter->ease()->menuButton()->text(), "Custom");
    const char* shown[] = {"0.50", "0.00", "0.50", "1.00"};
    // The four curve values are the ease control's fields 2 to 5, shown with two decimals.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(enter->ease()->field(2 + i)->textField()->text(), shown[i]);

    // Rotation edits only z.
    model().setEnterPhase(0, 4, [] {
        KineticPhase p = LayerCard::enterSeed();
        p.rotationDeg = {10, 20, 0};
        p.skewXDeg = 4;
        return p;
    }());
    settle();
    enter->field(5)->valueEdited(45);
    settle();
    const KineticPhase& phase = *model().spec().scenes[0].layers[4].enter;
    EXPECT_EQ(phase.rotationDeg, (Vector3{10, 20, 45}));
    EXPECT_EQ(phase.skewXDeg, 4);

    // On and off again without settling in between: the second click has to act on the state left
    // by the first, so no exit phase may remain.
    layer->exitEditor()->toggle()->switchButton()->click();
    layer->exitEditor()->toggle()->switchButton()->click();
    settle();
    EXPECT_FALSE(model().spec().scenes[0].layers[4].exit);
}

// The spec stores the rectangle's top left corner in fractions, while the fields show its centre
// in pixels. On a 1920 by 1080 output a full rectangle has its centre at 960 and 540.
TEST_F(InspectorFixture, VideoFieldsShowTheCentreAndResizeAboutIt) {
    model().selectLayer(0, 2);
    settle();
    auto* video = section<BasicLayerInspector>();
    const char* titles[] = {"X", "Y", "W", "H"};
    const char* shown[] = {"960", "540", "1.00", "1.00"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(video->field(titles[i])->textField()->text(), shown[i]);
    // Halving the width keeps the centre at 0.5, so the left edge moves to 0.5 - 0.25 = 0.25.
    emit video->field("W")->valueEdited(0.5);
    settle();
    EXPECT_EQ(model().spec().scenes[0].layers[2].content.asVideo()->rect, (NormalizedRect{0.25, 0, 0.5, 1}));
    EXPECT_EQ(video->field("X")->textField()->text(), "960");
    // 480 of 1920 pixels is a centre of 0.25. Less half the width of 0.5, the left edge lands on
    // 0.
    emit video->field("X")->valueEdited(480);
    settle();
    EXPECT_EQ(model().spec().scenes[0].layers[2].content.asVideo()->rect, (NormalizedRect{0, 0, 0.5, 1}));
}

TEST_F(InspectorFixture, TextSizeShowsPixelsOfTheOutputHeight) {
    model().selectLayer(0, 0);
    settle();
    auto* text = section<BasicLayerInspector>();
    ScrubField* size = text->field("Size");
    EXPECT_EQ(size->textField()->text(), "49");
    // The limits are fractions of the height of 1080 as well: 0.017 gives 18.36 and 0.2 gives 216.
    // The 54 entered below is stored as 54 / 1080 = 0.05.
    EXPECT_DOUBLE_EQ(size->range().lower, 18.36);
    EXPECT_DOUBLE_EQ(size->range().upper, 216);
    emit size->valueEdited(54);
    settle();
    EXPECT_DOUBLE_EQ(model().spec().scenes[0].layers[0].content.asText()->sizeFraction, 0.05);
    // The font picker offers the system font selected; choosing it writes no name.
    EXPECT_EQ(text->fontPicker()->selection().toString(), "system");
    text->fontPicker()->box()->activated(0);
    settle();
    EXPECT_FALSE(model().spec().scenes[0].layers[0].content.asText()->font);
}

TEST_F(InspectorFixture, DeviceThreeDSwitchShowsTheFinish) {
    model().selectLayer(0, 3);
    settle();
    auto* device = section<BasicLayerInspector>();
    EXPECT_FALSE(device->finishPicker()->isVisibleTo(view.get()));
    EXPECT_EQ(device->framePicker()->selection().toString(), "iphone-16-pro");
    // The switch creates the scene3D value that holds the finish, so the finish picker is of use
    // only after it and stays hidden before.
    device->toggle3D()->switchButton()->click();
    settle();
    ASSERT_TRUE(model().spec().scenes[0].layers[3].content.asDevice()->scene3D);
    EXPECT_TRUE(device->finishPicker()->isVisibleTo(view.get()));
    device->finishPicker()->box()->activated(2);
    settle();
    EXPECT_EQ(model().spec().scenes[0].layers[3].content.asDevice()->scene3D->finish, DeviceFinish::deepBlue);
}

TEST_F(InspectorFixture, SceneDurationNeverGoesBelowTheMinimum) {
    model().selectScene(0, false);
    settle();
    auto* scene = section<BasicSceneInspector>();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->deleteButton()->isEnabled());
    EXPECT_TRUE(PlatformLook::isDestructive(scene->deleteButton()));
    EXPECT_FALSE(PlatformLook::isDestructive(scene->duplicateButton()));
    // Half a second is less than the scene's layers need. The model raises the value, and the
    // check asks the same function for the limit instead of repeating a number.
    emit scene->durationField()->valueEdited(0.5);
    settle();
    EXPECT_DOUBLE_EQ(model().spec().scenes[0].durationSec, minimumDuration(model().spec(), 0));
}

// After a delete the focus rests on nothing destructive, so a Space bar press
// that follows deletes nothing more: no Delete button keeps it, and a
// layer's section leaving with it hands it on likewise.
TEST_F(InspectorFixture, AfterADeleteSpaceDeletesNothingMore) {
    // A widget gets the keyboard focus only in the active window, so without this wait
    // focusWidget() would say nothing about the inspector.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // A third scene leaves two after the delete, so the Delete button stays enabled and a stray
    // Space would really remove another one.
    model().update([](CompositionSpec& spec) { spec.scenes.push_back(testing::scene(2)); });
    // Presses Space where a user's key would go: on the focused widget, or on the view when
    // nothing has the focus.
    auto spaceOnTheFocus = [&] {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_FALSE(focused && PlatformLook::isDestructive(focused));
        QTest::keyClick(focused ? focused : view.get(), Qt::Key_Space);
        settle();
    };

    model().selectScene(0, false);
    settle();
    auto* scene = section<BasicSceneInspector>();
    ASSERT_NE(scene, nullptr);
    QTest::mouseClick(scene->deleteButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model().spec().scenes.size(), 2u);
    EXPECT_TRUE(scene->deleteButton()->isEnabled());
    spaceOnTheFocus();
    EXPECT_EQ(model().spec().scenes.size(), 2u);

    // Two layers, so that one is left after the delete for a stray Space to remove.
    model().update([](CompositionSpec& spec) {
        spec.scenes[0].layers = {testing::textLayer("One"), testing::textLayer("Two")};
    });
    model().selectLayer(0, 0);
    settle();
    auto* layer = section<BasicLayerInspector>();
    ASSERT_NE(layer, nullptr);
    // Puts the focus inside the layer's section, which is about to leave the column, to see where
    // the focus goes from there.
    layer->fontPicker()->box()->setFocus();
    ASSERT_TRUE(layer->fontPicker()->box()->hasFocus());
    model().deleteLayer(0, 0);  // as the timeline's Delete key does
    settle();
    ASSERT_EQ(section<BasicSceneInspector>(), scene);
    spaceOnTheFocus();
    EXPECT_EQ(model().spec().scenes.size(), 2u);
    EXPECT_EQ(model().spec().scenes[0].layers.size(), 1u);
}

// Return keeps the focus in the field; what it shows at once is the length
// the model stored, raised to what the scene's layers need.
TEST_F(InspectorFixture, SceneDurationShowsTheStoredLengthAfterReturn) {
    // The layer starts at 1 and lasts 2.4 seconds, so the scene cannot be shorter than 3.4,
    // whatever is typed.
    model().update([](CompositionSpec& spec) { spec.scenes[1].layers = {testing::textLayer("Late", 1, 2.4)}; });
    model().selectScene(1, false);
    settle();
    auto* scene = section<BasicSceneInspector>();
    ASSERT_NE(scene, nullptr);
    QLineEdit* field = scene->durationField()->textField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "0.2");
    QTest::keyClick(field, Qt::Key_Return);
    // Read before any settling on purpose: both the stored length and the field's text must be
    // right as soon as Return has been handled.
    const double stored = model().spec().scenes[1].durationSec;
    EXPECT_DOUBLE_EQ(stored, minimumDuration(model().spec(), 1));
    EXPECT_EQ(field->text(), "3.4");
    settle();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "3.4");
}

// Where the content of each card of the shown section starts, in column
// coordinates.
std::vector<QPoint> cardInsets(CompositionInspectorView& view) {
    // Hidden cards are left out, as they have no place in the layout. The rest come in child
    // order, so two lists taken from the same section can be compared entry by entry.
    std::vector<QPoint> insets;
    for (ThemedCard* card : view.currentSection()->findChildren<ThemedCard*>())
        if (card->isVisibleTo(&view)) insets.push_back(card->content()->mapTo(&view, QPoint(0, 0)));
    return insets;
}

TEST_F(InspectorFixture, SectionsKeepTheColumnsCardInsetAcrossALightDarkSwitch) {
    // The -1 stands for no selection and checks the General section; 0 checks a layer's section.
    for (std::int64_t layer : {-1, 0}) {
        if (layer >= 0) model().selectLayer(0, layer);
        settle();
        const int padding = int(CompositionInspectorView::columnTheme(ControlTheme::theme()).card.padding);
        const std::vector<QPoint> before = cardInsets(*view);
        ASSERT_FALSE(before.empty());
        for (ThemedCard* card : view->currentSection()->findChildren<ThemedCard*>())
            EXPECT_EQ(card->layout()->contentsMargins(), QMargins(padding, padding, padding, padding));
        // The appearance is one object for the whole process, so the test also has to switch back
        // to light, or later tests would run in dark.
        SystemAppearance::instance().setScheme(ColorScheme::dark);
        settle();
        EXPECT_EQ(cardInsets(*view), before);
        SystemAppearance::instance().setScheme(ColorScheme::light);
        settle();
        EXPECT_EQ(cardInsets(*view), before) << "layer " << layer;
    }
}

// The font picker shows the whole name of the system font at the column's
// ideal width, in the font the program draws its controls in.
TEST_F(InspectorFixture, TheFontPickerShowsTheWholeSystemFontNameAtTheIdealWidth) {
    // Restores the application's font when the test ends, also when an ASSERT leaves it early. The
    // old font is saved by the member's initializer, which runs before the constructor sets the
    // new one.
    struct ProgramFont {
        QFont saved = QApplication::font();
        ProgramFont() { QApplication::setFont(Typography::font(TextStyle::body)); }
        ~ProgramFont() { QApplication::setFont(saved); }
    } programFont;
    model().selectLayer(0, 0);
    settle();
    view->resize(view->sizeHint().width(), 900);
    settle();
    QComboBox* box = section<BasicLayerInspector>()->fontPicker()->box();
    ASSERT_EQ(box->currentText(), "System (SF Pro)");
    // The combo box fills in its own style option in a protected method, so the parts the style
    // needs to place the text field are set here by hand.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    option.frame = box->hasFrame();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // The label is drawn a pixel in from each side of the field.
    EXPECT_GE(field.width() - 2, box->fontMetrics().horizontalAdvance(box->currentText())) << "box " << box->width();
}

// Each ending appears in lower and upper case, because file name patterns can be case sensitive.
TEST(FilePathField, FiltersMatchBothCasesAndAnEmptyListAllowsAll) {
    EXPECT_EQ(FilePathField::filter({"jpg", "png"}), "Files (*.jpg *.JPG *.png *.PNG)");
    EXPECT_EQ(FilePathField::filter({}), "");
    FilePathField field(QStringLiteral("Replace"), {"mov"});
    field.setPath(QStringLiteral("/any/folder/clip final.mov"));
    EXPECT_EQ(field.shownName(), "clip final.mov");
    // An empty answer means that the dialog was cancelled: the path stays and no edit is reported.
    field.setChooser([](const QStringList&, QWidget*) { return QString(); });
    QSignalSpy edited(&field, &FilePathField::pathEdited);
    field.chooseButton()->click();
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(field.path(), "/any/folder/clip final.mov");
}

// The file dialog opens beside the composition, not in the program's working
// folder, and after a choice where the user last chose a file.
TEST(FilePathField, TheDialogOpensBesideTheCompositionThenWhereAFileWasLastChosen) {
    namespace fs = std::filesystem;
    // Uses a harness of its own instead of the fixture, because the bundle has to lie in a real
    // folder whose parent can be told apart from the other folders.
    testing::EditorHarness harness;
    const fs::path bundle = harness.root / "Movies" / "Demo.klipocomp";
    const fs::path pictures = harness.root / "Pictures";
    fs::create_directories(bundle);
    fs::create_directories(pictures);
    // The real dialog is used here, not a chooser function, so the file to pick has to exist.
    testing::writeText(pictures / "shot.png", "");
    harness.model->loadInMemory(everyKind(), bundle);
    harness.settle();
    CompositionInspectorView view(*harness.model, ControlTheme::theme());
    view.show();
    harness.model->selectLayer(0, 1);
    QApplication::processEvents();
    auto* section = dynamic_cast<BasicLayerInspector*>(view.currentSection());
    ASSERT_NE(section, nullptr);

    // Clicks the button, lets the dialog be answered with the file or with none, and returns the
    // folder in which it opened.
    auto openedIn = [&](const std::optional<fs::path>& file) {
        return testing::answerNextFileDialog(
            [&] { QTest::mouseClick(section->fileField()->chooseButton(), Qt::LeftButton); }, file);
    };
    EXPECT_EQ(openedIn(pictures / "shot.png"), (harness.root / "Movies").string());
    EXPECT_EQ(section->fileField()->path().toStdString(), (pictures / "shot.png").string());
    // Answering with no file is enough here, since only the folder left by the previous choice is
    // being read.
    EXPECT_EQ(openedIn(std::nullopt), pictures.string());
}

}  // namespace
}  // namespace klipo
