// The editor program as a user meets it: main's own assembly in a home of
// its own, driven through its windows, sheets and dialogs. Each test function
// runs in a process of its own (ctest starts one per function), so settings,
// recent projects and the launch socket start empty every time.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <mutex>

#include "core/composition/CompositionTimeline.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/tests/program/ProgramHarness.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/window/CompositionExportModal.hpp"
#include "editor/app/window/CompositionTransportBar.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

using namespace testing;
namespace fs = std::filesystem;

namespace {

// The lines that reach Qt's "klipo.scrub" category while it lives.
class ScrubLines {
public:
    ScrubLines() {
        QLoggingCategory::setFilterRules(QStringLiteral("klipo.scrub.info=true"));
        previous_ = qInstallMessageHandler(&ScrubLines::record);
    }
    ~ScrubLines() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static bool contains(const QString& line) {
        std::lock_guard guard(lock());
        return lines().contains(line);
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtInfoMsg || qstrcmp(context.category, "klipo.scrub") != 0) return;
        std::lock_guard guard(lock());
        lines().append(message);
    }
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static QStringList& lines() {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous_ = nullptr;
};

double aspect(const QRectF& rect) { return rect.height() > 0 ? rect.width() / rect.height() : 0; }

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace

class EditorProgramTests : public QObject {
    Q_OBJECT

private slots:
    // Open, play, edit, save, open another, export it and keep it open when
    // asked about its unsaved changes.
    void aUsersSession() {
        ProgramSession session;
        const ScrubLines scrub;
        const fs::path launch = session.copyExample("Launch");
        QVERIFY(session.open(launch));
        VideoPreviewView* preview = session.preview();
        QCOMPARE(aspect(preview->videoRect()), 1080.0 / 1920);

        // A seek shows its frame and writes its timing line.
        session.model().seek(1.5);
        QVERIFY(session.waitForFrames(1));
        QVERIFY(ScrubLines::contains(QStringLiteral("[model] seek t=1.50")));

        // A second of playing shows frame after frame. A busy machine drops
        // late ones: only some are asked for, and it plays on (at most to the
        // end, where it stops) until they have shown.
        CompositionTransportBar* transport = session.editor()->transport();
        const int before = preview->framesPresented();
        QTest::mouseClick(transport->playButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return session.model().isPlaying(); }));
        QVERIFY(waitFor([&] {
            const bool played = session.model().currentTime() >= 2.5 && preview->framesPresented() - before >= 5;
            return played || !session.model().isPlaying();
        }));
        if (session.model().isPlaying()) QTest::mouseClick(transport->playButton(), Qt::LeftButton);
        QVERIFY(!session.model().isPlaying());
        QVERIFY2(preview->framesPresented() - before >= 5,
                 qPrintable(QStringLiteral("%1 frames").arg(preview->framesPresented() - before)));

        // The headline's copy, typed in the inspector, shows in the preview.
        session.model().selectLayer(0, 0);
        session.model().seek(1.5);
        QVERIFY(session.waitForFrames(1));
        const QImage shown = preview->grab().toImage();
        auto* layer = qobject_cast<BasicLayerInspector*>(session.editor()->inspector()->currentSection());
        QVERIFY(layer && layer->copyField());
        QPlainTextEdit* copy = layer->copyField();
        copy->setFocus();
        copy->selectAll();
        QTest::keyClicks(copy, QStringLiteral("Streaks that last"));
        QVERIFY(session.waitForFrames(1));
        QVERIFY(waitFor([&] { return preview->grab().toImage() != shown; }));

        // Saved, the bundle reads back with the new copy.
        session.editor()->saveAction()->trigger();
        QVERIFY(!session.model().hasUnsavedChanges());
        const CompositionSpec saved = CompositionProjectBundle::read(launch);
        QCOMPARE(saved.scenes[0].layers[0].content.asText()->text, std::string("Streaks that last"));

        // Another composition opened over this one plays in the new editor.
        const fs::path kinetic = session.copyExample("Kinetic");
        QVERIFY(session.open(kinetic));
        preview = session.preview();
        QCOMPARE(aspect(preview->videoRect()), 1.0);
        QTest::mouseClick(session.editor()->transport()->playButton(), Qt::LeftButton);
        QVERIFY(session.waitForFrames(3));
        QTest::mouseClick(session.editor()->transport()->playButton(), Qt::LeftButton);
        QCOMPARE(aspect(preview->videoRect()), 1.0);

        // Exported as H.264 through the sheet, at a small canvas typed there,
        // to where the save dialog is told.
        session.editor()->exportAction()->trigger();
        QVERIFY(waitFor([&] { return session.editor()->exportSheet() && session.editor()->exportSheet()->isVisible(); }));
        CompositionExportModal* sheet = session.editor()->exportSheet();
        QCOMPARE(sheet->codecPicker()->box()->currentText(), QStringLiteral("H.264"));
        typeInto(sheet->widthField()->textField(), QStringLiteral("320"));
        typeInto(sheet->heightField()->textField(), QStringLiteral("320"));
        const fs::path destination = ProgramHome::current().root() / "home" / "Movies" / "Kinetic.mp4";
        session.dialogs().next<QFileDialog>([&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(destination.string()));
            static_cast<QDialog&>(dialog).accept();
        });
        QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
        const bool exported = waitFor([&] { return session.model().statusMessage() == "Exported Kinetic.mp4."; },
                                      std::chrono::minutes(3));
        QVERIFY2(exported, qPrintable(QStringLiteral("status \"%1\", error \"%2\", %3 dialogs unanswered")
                                          .arg(QString::fromStdString(session.model().statusMessage()),
                                               QString::fromStdString(session.model().errorMessage().value_or("")))
                                          .arg(session.dialogs().pending())));
        QCOMPARE(session.dialogs().pending(), std::size_t(0));
        QVERIFY(!session.model().errorMessage());
        const ProbedMovie movie = probeMovie(destination);
        QCOMPARE(movie.codec, std::string("h264"));
        QCOMPARE(movie.width, 320);
        QCOMPARE(movie.height, 320);
        const CompositionSpec& spec = session.model().spec();
        QCOMPARE(movie.frames, std::lround(CompositionTimeline(spec).totalSec() * double(spec.output.fps)));
        QVERIFY(waitFor([&] { return !ProgramHome::current().revealed().empty(); }));
        QCOMPARE(ProgramHome::current().revealed().back(), destination.parent_path().string());

        // The canvas typed in the sheet is unsaved: closing asks, and Cancel
        // keeps the window and the composition.
        QVERIFY(session.model().hasUnsavedChanges());
        session.dialogs().next<QMessageBox>([](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QStringLiteral("Cancel")) button->click();
        });
        QVERIFY(!session.app().window().close());
        QCOMPARE(session.dialogs().shown().back(),
                 QStringLiteral("Do you want to save the changes you made to \u201CKinetic\u201D?"));
        QVERIFY(session.app().window().isVisible());
        QVERIFY(session.model().isLoaded());
        QVERIFY(session.model().hasUnsavedChanges());
    }

    // Back on the welcome screen after one composition, the next one a later
    // launch hands over plays in the editor.
    void aCompositionAfterTheWelcomeScreen() {
        ProgramSession session;
        QVERIFY(session.open(session.copyExample("Kinetic")));
        QVERIFY(session.app().window().close());
        QVERIFY(!session.model().isLoaded());

        const fs::path launch = session.copyExample("Launch");
        bool delivered = false;
        std::unique_ptr<QThread> secondLaunch(QThread::create(
            [&] { delivered = LaunchForwarding::forward(session.socket(), {launch}); }));
        secondLaunch->start();
        QVERIFY(session.waitUntilOpen(launch));
        secondLaunch->wait();
        QVERIFY(delivered);
        QVERIFY(session.app().window().isVisible());
        QTest::mouseClick(session.editor()->transport()->playButton(), Qt::LeftButton);
        QVERIFY(session.waitForFrames(3));
        QCOMPARE(aspect(session.preview()->videoRect()), 1080.0 / 1920);
    }
};

}  // namespace klipo

int main(int argc, char** argv) {
    // Before the application object, which reads the environment.
    const klipo::testing::ProgramHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    klipo::EditorProgram::prepare(app);
    klipo::EditorProgramTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "ProgramTests.moc"
