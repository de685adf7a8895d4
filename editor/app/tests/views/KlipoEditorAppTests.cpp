#include <gtest/gtest.h>

#include <QToolBar>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "core/project/CompositionProjectBundle.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/tests/support/AppTesting.hpp"
#include "editor/app/tests/support/FileDialogAnswer.hpp"
#include "editor/app/views/AgentPickerSheet.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/views/WelcomeCards.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/design/ErrorBubble.hpp"
#include "editor/app/gallery/PresetGalleryView.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The application over the Demo fixture copied into a private folder, with
// the settings there too, a fake installer and the questions answered from
// a script (or asked by the real alerts when `realAlerts`).
struct AppHarness {
    explicit AppHarness(bool realAlerts = false) {
        useSettingsFolder(root / "settings");
        fs::copy(fs::path(KLIPO_FIXTURES_DIR) / "Demo.klipocomp", demo, fs::copy_options::recursive);
        KlipoEditorApp::Options options;
        options.socketPath = socket.filePath("klipo-editor");
        if (!realAlerts)
            options.ask = [this](const UnsavedChangesQuestion& question) {
                questions.push_back(question.message);
                return answer;
            };
        auto tools = std::make_unique<FakeToolSetup>();
        setup = tools.get();
        options.tools = std::move(tools);
        options.updateFeed = QString();
        options.quit = [this] { ++quits; };
        if (!realAlerts)
            options.askStopExport = [this] {
                ++exportQuestions;
                return stopExport;
            };
        // The application's own assembly, with pictures on the steady clock.
        EditorRuntime::Options runtime;
        runtime.sound = false;
        runtime.carrier = root / "carrier.mov";
        options.editor = EditorRuntime::make(runtime);
        app = std::make_unique<KlipoEditorApp>(std::move(options));
    }
    ~AppHarness() {
        app.reset();
        fs::remove_all(root);
    }

    void show() {
        bool handed = false;
        QObject::connect(app.get(), &KlipoEditorApp::handedOff, [&] { handed = true; });
        app->showWindow();
        EXPECT_TRUE(waitUntil([&] { return handed && app->content().hostWindow() != nullptr; }));
    }
    // The first preview build makes its carrier clip: give a busy machine time.
    bool waitForLoaded(bool loaded) {
        return waitUntil([&] { return app->model().isLoaded() == loaded && !app->model().statusMessage().empty(); },
                         std::chrono::seconds(60));
    }
    void openEdited() {
        app->openFiles({demo});
        ASSERT_TRUE(waitForLoaded(true));
        app->model().update([](CompositionSpec& spec) { spec.scenes.front().durationSec = 5; });
    }
    double savedFirstSceneSec() const { return CompositionProjectBundle::read(demo).scenes.front().durationSec; }

    fs::path root = makeTemporaryFolder("klipo-app");
    fs::path demo = root / "Demo.klipocomp";
    QTemporaryDir socket;
    FakeToolSetup* setup = nullptr;
    UnsavedChangesAnswer answer = UnsavedChangesAnswer::cancel;
    std::vector<std::string> questions;
    int quits = 0;
    bool stopExport = false;
    int exportQuestions = 0;
    std::unique_ptr<KlipoEditorApp> app;
};

TEST(KlipoEditorApp, TheWindowFollowsTheModelsTwoModes) {
    AppHarness h;
    h.show();
    EditorWindow& window = h.app->window();
    EXPECT_EQ(window.objectName(), "editor");
    EXPECT_EQ(window.windowTitle(), "Klipo");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(780, 500));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.menuBar()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return h.setup->autoUpdates == 1; }));  // the launch refresh

    h.app->openFiles({h.demo});
    ASSERT_TRUE(h.waitForLoaded(true));
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.minimumSize(), QSize(1000, 680));
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_TRUE(window.isVisible());
    auto* editor = qobject_cast<CompositionEditorView*>(h.app->content().editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toolbar()->parentWidget(), &window);
    EXPECT_TRUE(editor->toolbar()->isVisible());

    h.app->model().close();
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(780, 500));
    EXPECT_EQ(h.app->content().editor(), nullptr);
    // The editor's toolbar leaves with it.
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<QToolBar*>().isEmpty(); }));
}

TEST(KlipoEditorApp, PresetsOpensOneGalleryWindow) {
    AppHarness h;
    h.show();
    QPushButton& presets = h.app->content().welcome().presetsButton();
    ASSERT_TRUE(presets.isEnabled());
    auto galleries = [] {
        std::vector<PresetGalleryView*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* gallery = qobject_cast<PresetGalleryView*>(top)) found.push_back(gallery);
        return found;
    };
    QTest::mouseClick(&presets, Qt::LeftButton);
    QTest::mouseClick(&presets, Qt::LeftButton);
    const auto opened = galleries();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front()->objectName(), "preset-gallery");
    EXPECT_TRUE(opened.front()->isVisible());
    EXPECT_FALSE(opened.front()->model().selectedID());
    delete opened.front();
}

TEST(KlipoEditorApp, TheErrorBubbleStandsTwelvePointsAboveTheBottom) {
    AppHarness h;
    h.show();
    h.app->openFiles({h.root / "notes.txt"});
    ErrorBubble& bubble = h.app->content().bubble();
    ASSERT_TRUE(waitUntil([&] { return bubble.isVisible(); }));
    EXPECT_EQ(bubble.message(), "Not a Klipo composition \u2014 open a .klipocomp bundle.");
    const QRect welcome = h.app->content().welcome().rect();
    EXPECT_EQ(bubble.geometry().bottom(), welcome.bottom() - 12);
    EXPECT_EQ(bubble.geometry().center().x(), welcome.center().x());
    h.app->model().setErrorMessage(std::nullopt);
    EXPECT_FALSE(bubble.isVisible());
}

// How a user takes an entry of the Open dialog, all with real input.
enum class Pick { doubleClick, returnKey, selectAndOpen, typedName, typedPath, typedFolderPath };

// The dialog's file view (list or details), once it lists `folder`.
QAbstractItemView* fileViewListing(QFileDialog& dialog, const QString& folder) {
    if (dialog.directory().absolutePath() != folder) return nullptr;
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        if (view->isVisible() && qobject_cast<QFileSystemModel*>(view->model())) return view;
    return nullptr;
}

QModelIndex rowNamed(const QAbstractItemView& view, const QString& name) {
    const QModelIndex root = view.rootIndex();
    for (int row = 0; row < view.model()->rowCount(root); ++row) {
        const QModelIndex index = view.model()->index(row, 0, root);
        if (index.data().toString() == name) return index;
    }
    return {};
}

// Shows the Open dialog with `open`, points it at the folder of `entry` and,
// once the entry is listed there, takes it with `pick`. A dialog still open
// on the next tick is cancelled: the folder it showed then is returned.
QString pickInOpenDialog(const std::function<void()>& open, const fs::path& entry, Pick pick) {
    const QString folder = QString::fromStdString(entry.parent_path().string());
    const QString name = QString::fromStdString(entry.filename().string());
    bool picked = false;
    QString stayedIn;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (picked) {
            tick.stop();
            stayedIn = dialog->directory().absolutePath();
            return dialog->reject();
        }
        if (dialog->directory().absolutePath() != folder) return dialog->setDirectory(folder);
        QAbstractItemView* view = fileViewListing(*dialog, folder);
        const QModelIndex row = view ? rowNamed(*view, name) : QModelIndex();
        if (!row.isValid()) return;
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        picked = true;
        QLineEdit* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        switch (pick) {
            case Pick::doubleClick:
                // As a mouse sends it: the second press comes as the double-click.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
                break;
            case Pick::returnKey:
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::keyClick(view, Qt::Key_Return);
                break;
            case Pick::selectAndOpen:
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
                    if (button->text() == QStringLiteral("Open")) QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Pick::typedName:
            case Pick::typedPath:
            case Pick::typedFolderPath:
                QTest::mouseClick(typed, Qt::LeftButton);
                QTest::keyClicks(typed, pick == Pick::typedName ? name
                                        : pick == Pick::typedPath ? QString::fromStdString(entry.string())
                                                                  : QString::fromStdString(entry.string()) + "/");
                QTest::keyClick(typed, Qt::Key_Return);
                break;
        }
    });
    tick.start(20);
    open();
    tick.stop();
    return stayedIn;
}

// Runs `open` from the welcome screen's "Open Project" card or the editor
// toolbar's Open button, with a click.
void clickOpen(AppHarness& h, bool fromEditor) {
    QWidget* button = nullptr;
    if (fromEditor) {
        auto* editor = qobject_cast<CompositionEditorView*>(h.app->content().editor());
        ASSERT_NE(editor, nullptr);
        button = editor->toolbar()->widgetForAction(editor->openAction());
    } else {
        for (ActionCard* card : h.app->content().welcome().cards())
            if (card->accessibleName() == "Open Project") button = card;
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every way of taking a bundle in the Open dialog opens it, from the welcome
// screen and from the editor alike: the dialog's own entering of a folder,
// which runs on after a double-click or Return has taken the bundle, must not
// turn the choice into the folder shown.
TEST(KlipoEditorApp, EveryWayOfTakingABundleInTheOpenDialogOpensIt) {
    struct Case {
        const char* name;
        Pick pick;
        bool fromEditor;
    };
    const Case cases[] = {
        {"double-click", Pick::doubleClick, false},  {"Return", Pick::returnKey, false},
        {"select, Open", Pick::selectAndOpen, false}, {"typed name", Pick::typedName, false},
        {"typed path", Pick::typedPath, false},       {"typed path of the folder", Pick::typedFolderPath, false},
        {"editor, double-click", Pick::doubleClick, true},
        {"editor, Return", Pick::returnKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.show();
        const fs::path launch = h.root / "Launch.klipocomp";
        fs::copy(h.demo, launch, fs::copy_options::recursive);
        fs::create_directories(h.root / "Footage");
        if (c.fromEditor) {
            h.app->openFiles({h.demo});
            ASSERT_TRUE(waitUntil([&] { return h.app->model().isLoaded(); }, std::chrono::seconds(30)));
        }
        CompositionEditorModel& model = h.app->model();
        EXPECT_EQ(pickInOpenDialog([&] { clickOpen(h, c.fromEditor); }, launch, c.pick), "");
        EXPECT_TRUE(waitUntil([&] { return model.bundleURL() == launch || model.errorMessage(); },
                              std::chrono::seconds(30)));
        EXPECT_EQ(model.bundleURL(), launch);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        // The next one opens beside the bundle, not inside it.
        EXPECT_EQ(answerNextFileDialog([&] { clickOpen(h, true); }, std::nullopt), h.root.string());
    }
}

// A folder that is no bundle is entered, however taken, and nothing is opened.
TEST(KlipoEditorApp, TheOpenDialogEntersAPlainFolder) {
    for (Pick pick : {Pick::doubleClick, Pick::returnKey, Pick::selectAndOpen, Pick::typedPath}) {
        SCOPED_TRACE(int(pick));
        AppHarness h;
        h.show();
        const fs::path footage = h.root / "Footage";
        fs::create_directories(footage);
        EXPECT_EQ(pickInOpenDialog([&] { clickOpen(h, false); }, footage, pick), QString::fromStdString(footage.string()));
        QApplication::processEvents();
        EXPECT_FALSE(h.app->model().isLoaded());
        EXPECT_EQ(h.app->model().errorMessage(), std::nullopt);
    }
}

TEST(KlipoEditorApp, PathsGivenBeforeTheWindowShowsOpenOnceItDoes) {
    AppHarness h;
    h.app->openFiles({h.root / "notes.txt", h.demo});
    EXPECT_EQ(h.app->delegate().pending().size(), 2u);
    h.show();
    ASSERT_TRUE(h.waitForLoaded(true));
    EXPECT_EQ(h.app->model().bundleURL(), h.demo);
}

TEST(KlipoEditorApp, ASecondLaunchsPathIsOpened) {
    AppHarness h;
    h.show();
    bool delivered = false;
    const QString socket = h.socket.filePath("klipo-editor");
    std::unique_ptr<QThread> launch(QThread::create(
        [&] { delivered = LaunchForwarding::forward(socket, {h.demo}) == LaunchForwarding::Handover::delivered; }));
    launch->start();
    ASSERT_TRUE(h.waitForLoaded(true));
    launch->wait();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(h.app->model().bundleURL(), h.demo);
}

TEST(KlipoEditorApp, QuitAndCloseAskAboutUnsavedEditsOnly) {
    AppHarness h;
    h.show();
    EXPECT_TRUE(h.app->requestQuit());  // nothing open: no question
    EXPECT_EQ(h.quits, 1);
    h.openEdited();

    h.answer = UnsavedChangesAnswer::cancel;
    EXPECT_FALSE(h.app->requestQuit());
    EXPECT_FALSE(h.app->window().close());
    EXPECT_TRUE(h.app->window().isVisible());
    EXPECT_EQ(h.quits, 1);
    EXPECT_EQ(h.questions.size(), 2u);
    EXPECT_EQ(h.questions[0], "Do you want to save the changes you made to \u201CDemo\u201D?");

    // A save that fails quits nothing.
    h.answer = UnsavedChangesAnswer::save;
    fs::rename(h.demo, h.root / "Moved.klipocomp");
    EXPECT_FALSE(h.app->requestQuit());
    EXPECT_EQ(h.quits, 1);
    fs::rename(h.root / "Moved.klipocomp", h.demo);

    h.answer = UnsavedChangesAnswer::dontSave;
    EXPECT_TRUE(h.app->window().close());
    EXPECT_FALSE(h.app->model().isLoaded());
    EXPECT_EQ(h.savedFirstSceneSec(), 2.5);
}

// The real alert: Return saves and quits, Escape cancels, Ctrl+D quits
// without saving.
TEST(KlipoEditorApp, TheAlertsKeys) {
    struct Case {
        QKeySequence key;
        bool quits;
        double savedSec;
    };
    const Case cases[] = {
        {QKeySequence(Qt::Key_Return), true, 5},
        {QKeySequence(Qt::Key_Escape), false, 2.5},
        {QKeySequence(Qt::CTRL | Qt::Key_D), true, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        AppHarness h(true);
        h.show();
        h.openEdited();
        QString shown;
        bool pressed = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert) return;
            // Ctrl+D is a shortcut, and shortcuts reach only the active window:
            // under load the alert can be shown a tick before it is activated.
            if (!alert->isActiveWindow()) {
                alert->activateWindow();
                return;
            }
            if (pressed) {  // the key did nothing: end the question
                alert->reject();
                return;
            }
            pressed = true;
            shown = alert->text();
            QTest::keySequence(alert, c.key);
        });
        press.start(20);
        EXPECT_EQ(h.app->requestQuit(), c.quits);
        EXPECT_EQ(shown, "Do you want to save the changes you made to \u201CDemo\u201D?");
        EXPECT_EQ(h.quits, c.quits ? 1 : 0);
        EXPECT_EQ(h.savedFirstSceneSec(), c.savedSec);
    }
}

// Asked for again while it fades out, the overlay fades back in and stays:
// the fade-out that was running does not hide it when its time is up.
TEST(KlipoEditorApp, TheAgentOverlayReopenedWhileFadingOutStays) {
    AppHarness h;
    h.show();
    AgentSetupOverlay& overlay = h.app->agentOverlay();
    auto rested = [&](double opacity) { return overlay.opacity() == opacity && !overlay.graphicsEffect(); };
    overlay.present(true);
    ASSERT_TRUE(waitUntil([&] { return rested(1); }));
    overlay.present(false);
    overlay.present(true);
    ASSERT_TRUE(waitUntil([&] { return rested(1); }));
    EXPECT_TRUE(overlay.isVisible());

    overlay.present(false);
    ASSERT_TRUE(waitUntil([&] { return rested(0); }));
    EXPECT_FALSE(overlay.isVisible());
}

// Opens the Demo, makes it long enough that its export and preview build
// still run when the program ends (ten minutes, with a sound section) and
// starts its export to `out`/Demo.mp4. The Demo as it was opened.
CompositionSpec exportLongDemo(AppHarness& h, const fs::path& out) {
    fs::create_directories(out);
    h.show();
    h.app->openFiles({h.demo});
    EXPECT_TRUE(h.waitForLoaded(true));
    const CompositionSpec opened = h.app->model().spec();
    // The rebuild writes a carrier of ten minutes.
    h.app->model().update([](CompositionSpec& spec) {
        spec.scenes.front().durationSec = 600;
        spec.audio = CompositionAudio{};
    });
    h.app->model().exportTo(out / "Demo.mp4");
    EXPECT_TRUE(waitUntil([&] { return h.app->model().exportProgress() > 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(h.app->model().isExporting());
    return opened;
}

std::set<std::string> hiddenNamesIn(const fs::path& folder) {
    std::set<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) hidden.insert(entry.path().filename().string());
    return hidden;
}

TEST(KlipoEditorApp, EndingWhileAnExportAndAPreviewBuildRunStopsThemAndLeavesNothing) {
    AppHarness h;
    const fs::path out = h.root / "out";
    exportLongDemo(h, out);

    // Nothing the work still posts may reach what is gone.
    h.app.reset();
    EXPECT_TRUE(hiddenNamesIn(out).empty());
    EXPECT_FALSE(fs::exists(out / "Demo.mp4"));
    EXPECT_TRUE(hiddenNamesIn(h.root).empty()) << "the carrier clip's hidden file";
}

TEST(KlipoEditorApp, QuitDuringAnExportAsksFirstAndStopsItWhenTold) {
    AppHarness h;
    const fs::path out = h.root / "out";
    const CompositionSpec demo = exportLongDemo(h, out);

    h.stopExport = false;  // Keep Working
    h.answer = UnsavedChangesAnswer::dontSave;
    EXPECT_FALSE(h.app->requestQuit());
    EXPECT_EQ(h.exportQuestions, 1);
    EXPECT_EQ(h.quits, 0);
    EXPECT_TRUE(h.app->model().isExporting());

    h.stopExport = true;
    EXPECT_TRUE(h.app->requestQuit());
    EXPECT_EQ(h.exportQuestions, 2);
    EXPECT_EQ(h.quits, 1);
    EXPECT_TRUE(waitUntil([&] { return !h.app->model().isExporting(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(hiddenNamesIn(out).empty());
    EXPECT_FALSE(fs::exists(out / "Demo.mp4"));

    // The next export to that name goes ahead (the Demo, small and silent).
    CompositionExport::Job job{demo, out / "Demo.mp4", h.demo};
    job.spec.output = {180, 320, 10};
    job.spec.audio = CompositionAudio{};
    RendererExportEngine engine;
    CompositionExport::run(job, engine, {});
    EXPECT_EQ(namesIn(out), std::set<std::string>{"Demo.mp4"});
}

// Opens the Demo made small (180 × 320 at 10 fps, saved) and starts its
// export to `destination`, which takes a moment.
void startSmallExport(AppHarness& h, const fs::path& destination) {
    h.show();
    h.app->openFiles({h.demo});
    ASSERT_TRUE(h.waitForLoaded(true));
    h.app->model().update([](CompositionSpec& spec) { spec.output = {180, 320, 10}; });
    h.app->model().save();
    ASSERT_FALSE(h.app->model().hasUnsavedChanges());
    h.app->model().exportTo(destination);
    ASSERT_TRUE(h.app->model().isExporting());
}

// What the quit question asked while an export runs showed as it was answered.
struct ExportQuestion {
    QString text, informative;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Quits, answering the question about the running export with the button
// titled `press` once `ready` holds (the alert's loop turns meanwhile).
bool quitAnswering(AppHarness& h, const std::function<bool()>& ready, const QString& press, ExportQuestion& seen) {
    bool answered = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) return;
        if (answered) {  // no such button: end the question
            alert->reject();
            return;
        }
        if (!ready()) return;
        answered = true;
        seen.text = alert->text();
        seen.informative = alert->informativeText();
        seen.icon = alert->icon();
        for (QAbstractButton* button : alert->buttons()) seen.buttons << button->text();
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == press) return button->click();
    });
    tick.start(20);
    return h.app->requestQuit();
}

// An export that ends while the quit question is asked leaves nothing to
// stop: the question says so, with the export's result as the window shows
// it, and offers a plain Quit, which keeps the file the export wrote.
TEST(KlipoEditorApp, TheQuitQuestionFollowsAnExportThatEndsWhileItIsAsked) {
    struct Case {
        const char* name;
        bool folderGone;  // the export fails
    };
    for (const Case& c : {Case{"finished", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.name);
        AppHarness h(true);
        const fs::path out = h.root / "out";
        fs::create_directories(out);
        const fs::path destination = (c.folderGone ? h.root / "gone" : out) / "Demo.mp4";
        startSmallExport(h, destination);
        CompositionEditorModel& model = h.app->model();

        ExportQuestion seen;
        EXPECT_TRUE(quitAnswering(h, [&] { return !model.isExporting(); }, "Quit", seen));
        EXPECT_EQ(h.quits, 1);
        EXPECT_EQ(seen.text, "The export has ended.");
        EXPECT_EQ(seen.buttons, (QStringList{"Keep Working", "Quit"}));
        if (c.folderGone) {
            EXPECT_TRUE(seen.informative.startsWith("Export failed: ")) << seen.informative.toStdString();
            EXPECT_EQ(seen.informative.toStdString(), model.errorMessage().value_or(""));
            EXPECT_EQ(seen.icon, QMessageBox::Warning);
        } else {
            EXPECT_EQ(seen.informative, "Exported Demo.mp4.");
            EXPECT_EQ(seen.icon, QMessageBox::Information);
            EXPECT_EQ(namesIn(out), std::set<std::string>{"Demo.mp4"});
        }
    }
}

// The export can end on its thread after the question came and before the
// window has heard of it: Stop Export and Quit then finds nothing left to
// stop, and the finished file stays.
TEST(KlipoEditorApp, StopExportAndQuitAsTheExportEndsKeepsItsFile) {
    AppHarness h(true);
    const fs::path out = h.root / "out";
    fs::create_directories(out);
    startSmallExport(h, out / "Demo.mp4");
    CompositionEditorModel& model = h.app->model();

    ExportQuestion seen;
    const auto exportEnded = [&] {
        model.waitForWork();  // the export's result waits in the event queue
        return true;
    };
    EXPECT_TRUE(quitAnswering(h, exportEnded, "Stop Export and Quit", seen));
    EXPECT_EQ(seen.text, "An export is running.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(h.quits, 1);
    ASSERT_TRUE(waitUntil([&] { return !model.isExporting(); }, std::chrono::seconds(30)));
    EXPECT_EQ(model.statusMessage(), "Exported Demo.mp4.");
    EXPECT_EQ(namesIn(out), std::set<std::string>{"Demo.mp4"});
}

// The welcome screen hides the menu bar; a button on the screen opens the
// menu bar's own items, so the update check and the agent setup stay in
// reach once the setup card has gone.
TEST(KlipoEditorApp, TheWelcomeScreensMenuButtonOffersTheMenuBarsItems) {
    AppHarness h;
    h.show();
    EditorWindow& window = h.app->window();
    ASSERT_FALSE(window.menuBar()->isVisible());
    QMenu* menu = nullptr;
    for (QMenu* candidate : h.app->content().welcome().findChildren<QMenu*>())
        if (candidate->actions().contains(&h.app->checkForUpdatesAction())) menu = candidate;
    ASSERT_NE(menu, nullptr) << "no menu on the welcome screen holds \"Check for Updates\u2026\"";
    auto* button = qobject_cast<QPushButton*>(menu->parent());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());

    QStringList barItems, buttonItems;
    for (QAction* top : window.menuBar()->actions())
        for (QAction* item : top->menu()->actions())
            if (!item->isSeparator()) {
                barItems << item->text();
                EXPECT_TRUE(menu->actions().contains(item)) << item->text().toStdString() << ": the same action";
            }
    for (QAction* item : menu->actions())
        if (!item->isSeparator()) buttonItems << item->text();
    EXPECT_EQ(buttonItems, (QStringList{"Open\u2026", "About Klipo", "Check for Updates\u2026",
                                        "Set up Agents\u2026", "Quit"}));
    barItems.sort();
    buttonItems.sort();
    EXPECT_EQ(buttonItems, barItems);

    button->click();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QAction* agents = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == "Set up Agents\u2026") agents = item;
    ASSERT_NE(agents, nullptr);
    menu->hide();
    agents->trigger();
    EXPECT_TRUE(waitUntil([&] { return h.app->agentOverlay().isVisible(); }));
}

// The export save panel opens beside the composition, not in the program's
// working folder, and after an export where the user sent the last one.
TEST(KlipoEditorApp, TheExportPanelOpensBesideTheCompositionThenWhereTheLastExportWent) {
    AppHarness h;
    h.show();
    h.app->openFiles({h.demo});
    ASSERT_TRUE(h.waitForLoaded(true));
    CompositionEditorModel& model = h.app->model();
    const fs::path exports = h.root / "Exports";
    fs::create_directories(exports);

    auto openedIn = [&](const std::optional<fs::path>& file) {
        const std::string folder = testing::answerNextFileDialog([&] { model.setExportPanelPresented(true); }, file);
        EXPECT_TRUE(waitUntil([&] { return !model.exportPanelPresented(); }, std::chrono::seconds(30)));
        return folder;
    };
    EXPECT_EQ(openedIn(exports / "Demo.mp4"), h.root.string());
    // Its export is not needed here (finished, it would show the file).
    model.stopWork();
    ASSERT_TRUE(waitUntil([&] { return !model.isExporting(); }, std::chrono::seconds(60)));
    EXPECT_EQ(openedIn(std::nullopt), exports.string());
}

TEST(KlipoEditorApp, TheUpdateItemFollowsWhetherTheUpdaterCanCheck) {
    AppHarness h;
    EXPECT_TRUE(h.app->updater().canCheckForUpdates());
    EXPECT_TRUE(h.app->checkForUpdatesAction().isEnabled());
    EXPECT_EQ(h.app->checkForUpdatesAction().text(), "Check for Updates\u2026");
}

}  // namespace
}  // namespace klipo
