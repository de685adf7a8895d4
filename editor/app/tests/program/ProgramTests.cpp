// The editor program as a user meets it: main's own assembly in a home of
// its own, driven through its windows, sheets and dialogs. Each test function
// runs in a process of its own (ctest starts one per function), so settings,
// recent projects and the launch socket start empty every time.
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "core/composition/CompositionTimeline.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Files.hpp"
#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/FillEditors.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/app/shell/GraphicalSession.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/shell/TerminationSignal.hpp"
#include "editor/app/tests/program/ProgramHarness.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/window/CompositionExportModal.hpp"
#include "editor/app/window/CompositionTransportBar.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/preview/VideoComposition.hpp"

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

// A task that keeps the GL thread busy until released, as a long frame does.
class GLHold {
public:
    void start(GLRenderThread& gl) {
        if (std::exchange(started_, true)) return;
        gl.post([state = state_] {
            state->running = true;
            std::unique_lock lock(state->mutex);
            state->ranOut = !state->changed.wait_for(lock, std::chrono::minutes(2), [&] { return state->released; });
        });
    }
    bool started() const { return started_; }
    // The GL thread runs it: one that is only queued is dropped as the
    // thread stops.
    bool running() const { return state_->running; }
    // False when the hold had already run out.
    bool release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
        return !state_->ranOut;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool ranOut = false;
        std::atomic<bool> running = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool started_ = false;
};

// What a held task waits for: its release, or two minutes (then it ran out).
class Release {
public:
    // False when it ran out.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// Returns once `stop` is requested, or two minutes on.
void waitForStop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, stop, std::chrono::minutes(2), [] { return false; });
}

// Work on the model's background work, as an export or a preview build is:
// the size read of a picture shown by an image layer added to the first
// scene runs `body`, given the model's stop. True once it runs.
bool holdModelWork(ProgramSession& session, std::function<void(std::stop_token)> body) {
    auto running = std::make_shared<std::atomic<bool>>(false);
    CompositionEditorModel& model = session.model();
    model.setPictureSizeReader(
        [running, body = std::move(body)](const fs::path&, std::stop_token stop) -> std::optional<LogicalSize> {
            if (!running->exchange(true)) body(std::move(stop));
            return std::nullopt;
        });
    model.addLayer(0, ContentKind::image);
    const auto layer = std::int64_t(model.spec().scenes.at(0).layers.size()) - 1;
    model.updateImage(0, layer, [](ImageContent& image) { image.path = "held.png"; });
    model.layerContentSize(0, layer);
    return waitFor([running] { return running->load(); });
}

// Whether process `pid` has a handler of its own in place for SIGTERM.
bool catchesTermination(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Whether the main thread of process `pid` waits for good: blocked writing
// to its standard error, or in its event loop with nothing due for a second
// or more.
bool waitsForGood(pid_t pid) {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    std::vector<std::string> fields;
    for (std::string field; call >> field;) fields.push_back(field);
    if (fields.size() < 4) return false;
    const auto number = [&](std::size_t i) { return std::stoull(fields[i], nullptr, 16); };
    if (fields[0] == std::to_string(SYS_write)) return number(1) == STDERR_FILENO;
    if (fields[0] == std::to_string(SYS_poll)) {
        const auto timeout = std::int32_t(std::uint32_t(number(3)));
        return timeout < 0 || timeout >= 1000;
    }
    return fields[0] == std::to_string(SYS_ppoll);
}

// The editor program itself, started as a user starts it, in a home of its
// own under `root` (this process's settings and launch socket stay its own),
// with `bundle`, standard output going nowhere and standard error to
// `errors`, without the variables named in `unset`. Ended and reaped when
// it goes, should it still run.
class EditorProcess {
public:
    EditorProcess(const fs::path& root, const fs::path& bundle, int errors, const std::string& loggingRules,
                  const std::vector<std::string>& unset = {}) {
        for (const char* folder : {"home/.config", "home/.cache", "home/.local/share", "run"})
            fs::create_directories(root / folder);
        ::chmod((root / "run").c_str(), 0700);
        std::vector<std::string> environment = {
            "HOME=" + (root / "home").string(),
            "XDG_CONFIG_HOME=" + (root / "home" / ".config").string(),
            "XDG_CACHE_HOME=" + (root / "home" / ".cache").string(),
            "XDG_DATA_HOME=" + (root / "home" / ".local/share").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "QT_LOGGING_RULES=" + loggingRules,
        };
        const std::size_t own = environment.size();
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view entry(*variable);
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            if (std::any_of(unset.begin(), unset.end(), [&](const std::string& u) { return name == u + "="; }))
                continue;
            if (std::none_of(environment.begin(), environment.begin() + std::ptrdiff_t(own),
                             [&](const std::string& set) { return set.starts_with(name); }))
                environment.emplace_back(entry);
        }
        std::erase_if(environment, [&](const std::string& entry) {
            return std::any_of(unset.begin(), unset.end(), [&](const std::string& u) { return entry.starts_with(u + "="); });
        });
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = KLIPO_EDITOR_PROGRAM;
        std::string path = bundle.string();
        char* argv[] = {program.data(), path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0) exited_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~EditorProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (exited_ >= 0) ::close(exited_);
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    bool started() const { return pid_ > 0 && exited_ >= 0; }
    pid_t pid() const { return pid_; }
    // Its wait status once it has ended within `limit`.
    std::optional<int> endWithin(std::chrono::milliseconds limit) {
        pollfd wanted{exited_, POLLIN, 0};
        if (!status_ && ::poll(&wanted, 1, int(limit.count())) == 1) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int exited_ = -1;
    std::optional<int> status_;
};

const char* nameOf(LaunchForwarding::Handover handover) {
    switch (handover) {
        case LaunchForwarding::Handover::delivered: return "delivered";
        case LaunchForwarding::Handover::noEditor: return "no editor";
        case LaunchForwarding::Handover::unanswered: return "unanswered";
    }
    return "?";
}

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

        // Playing shows frame after frame.
        int played = 0;
        QVERIFY2(session.playUntilShown(5, 1.5, &played), qPrintable(QStringLiteral("%1 frames").arg(played)));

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
        QVERIFY(session.playUntilShown(3, 0));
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
        const bool exported = waitFor([&] { return session.model().statusMessage() == "Exported Kinetic.mp4."; });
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
        std::unique_ptr<QThread> secondLaunch(QThread::create([&] {
            delivered = LaunchForwarding::forward(session.socket(), {launch}) == LaunchForwarding::Handover::delivered;
        }));
        secondLaunch->start();
        QVERIFY(session.waitUntilOpen(launch));
        secondLaunch->wait();
        QVERIFY(delivered);
        QVERIFY(session.app().window().isVisible());
        QVERIFY(session.playUntilShown(3, 0));
        QCOMPARE(aspect(session.preview()->videoRect()), 1080.0 / 1920);
    }

    // A second into an export, Quit asks first; Keep Working keeps it, Stop
    // Export and Quit ends the program with status 0 and leaves no hidden
    // file, and the next export to that name goes ahead.
    void quitDuringAnExport() {
        ProgramSession session;
        const fs::path launch = session.copyExample("Launch");
        QVERIFY(session.open(launch));
        const fs::path movies = launch.parent_path();
        const fs::path destination = movies / "Launch.mp4";
        // At 4K it still runs when the quit comes.
        session.model().setExportResolution(ResolutionPreset::k4);
        session.model().exportTo(destination);
        QVERIFY(waitFor([&] { return session.model().exportProgress() > 0; }));

        session.dialogs().next<QMessageBox>([](QMessageBox& box) { clickButton(box, "Keep Working"); });
        QVERIFY(!session.app().requestQuit());
        QCOMPARE(session.dialogs().shown().back(), QStringLiteral("An export is running."));
        QVERIFY(session.model().isExporting());

        session.dialogs().next<QMessageBox>([](QMessageBox& box) { clickButton(box, "Stop Export and Quit"); });
        QCOMPARE(exitStatusOf([&] { session.app().requestQuit(); }), 0);
        QVERIFY(waitFor([&] { return !session.model().isExporting(); }));
        QCOMPARE(hiddenNamesIn(movies), std::set<std::string>{});
        QVERIFY(!fs::exists(destination));

        session.model().setExportResolution(ResolutionPreset::native);
        session.model().update([](CompositionSpec& spec) { spec.output = {180, 320, 10}; });
        session.model().exportTo(destination);
        QVERIFY(waitFor([&] { return session.model().statusMessage() == "Exported Launch.mp4."; }));
        QCOMPARE(namesIn(movies), (std::set<std::string>{"Launch.klipocomp", "Launch.mp4"}));
    }

    // A SIGTERM during a 4K export ends the program as Quit does, before the
    // signal's deadline: the export is thrown away without the frames its
    // encoder holds being finished or waited for, and leaves no file.
    void terminatedDuringAnExport() {
        std::optional<ProgramSession> session(std::in_place);
        const fs::path launch = session->copyExample("Launch");
        QVERIFY(session->open(launch));
        const fs::path movies = launch.parent_path();
        session->model().setExportResolution(ResolutionPreset::k4);
        session->model().exportTo(movies / "Launch.mp4");
        QVERIFY(waitFor([&] { return session->model().exportProgress() > 0; }));
        auto* terminate = qApp->findChild<TerminationSignal*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(terminate);
        const auto deadline = std::make_shared<std::atomic<bool>>(false);
        terminate->setEndForTesting([deadline] { *deadline = true; });

        std::chrono::steady_clock::time_point signalled;
        QCOMPARE(exitStatusOf([&signalled] {
                     ::kill(::getpid(), SIGTERM);
                     signalled = std::chrono::steady_clock::now();
                 }),
                 0);
        KlipoEditorApp* editor = &session->app();
        const bool whole = EditorProgram::finish(session->release());
        const bool inTime = !*deadline;
        const auto took = std::chrono::steady_clock::now() - signalled;
        qInfo("from the signal to the end of the teardown: %lld ms",
              qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // What the process's end does for the editor left to it.
        if (!whole) delete editor;
        session.reset();
        QVERIFY2(inTime, "the teardown outlasted the signal's deadline");
        QCOMPARE(hiddenNamesIn(movies), std::set<std::string>{});
        QCOMPARE(namesIn(movies), std::set<std::string>{"Launch.klipocomp"});
    }

    // A SIGTERM that comes while the program is still starting (here before
    // the editor exists) ends it as Quit does, once its event loop runs.
    void terminatedBeforeTheWindowShows() {
        std::optional<ProgramSession> session;
        QCOMPARE(exitStatusOf([&] {
                     ::kill(::getpid(), SIGTERM);
                     session.emplace();
                 }),
                 0);
        QVERIFY(session);
    }

    // SIGTERM while the lit phone is warmed up ends the program without
    // waiting for a frame: the GL thread is held busy here until the session
    // has gone (or for two minutes, which then fails).
    void terminatedWhileThe3DSceneIsWarmedUp() {
        std::optional<ProgramSession> session(std::in_place);
        const std::shared_ptr<GLRenderThread> gl = GLRenderThread::shared();
        QVERIFY(gl);
        const auto hold = std::make_shared<GLHold>();
        // The open's own status line: the preview is built and its warm-up
        // has just been handed over.
        QObject::connect(&session->model(), &CompositionEditorModel::statusMessageChanged, [&] {
            if (session->model().statusMessage().find("fps") != std::string::npos) hold->start(*gl);
        });
        session->app().openFiles({session->copyExample("Launch")});
        QVERIFY(waitFor([&] { return hold->started(); }));

        QCOMPARE(exitStatusOf([] { ::kill(::getpid(), SIGTERM); }), 0);
        session.reset();
        QVERIFY2(hold->release(), "the editor went only once the GL thread was free again");
    }

    // SIGTERM (a log-out) while a ten-minute preview's carrier clip is being
    // written ends the program as Quit does: status 0, and neither a torn
    // clip nor a hidden file is left in the cache.
    void terminatedWhileThePreviewIsPrepared() {
        std::optional<ProgramSession> session(std::in_place);
        const fs::path launch = session->copyExample("Launch");
        QVERIFY(lengthen(launch));
        session->app().openFiles({launch});
        QVERIFY(waitFor([&] { return session->model().statusMessage() == "Preparing the preview\u2026"; }));
        const fs::path cache = ProgramHome::current().root() / "home" / ".cache" / "Klipo";
        QVERIFY(!hiddenNamesIn(cache).empty());

        QCOMPARE(exitStatusOf([] { ::kill(::getpid(), SIGTERM); }), 0);
        session.reset();
        QCOMPARE(hiddenNamesIn(cache), std::set<std::string>{});
        for (const auto& entry : fs::directory_iterator(cache))
            QVERIFY2(MediaProbe::probe(entry.path()).has_value(), entry.path().c_str());
    }

    // SIGTERM while the preview build reads twenty pictures, each of which
    // takes its reader's whole processor budget, ends the program within
    // seconds: the build stops, and the reads in progress end their readers.
    void terminatedWhilePicturesAreRead() {
        std::optional<ProgramSession> session(std::in_place);
        const fs::path launch = session->copyExample("Launch");
        const fs::path document = CompositionProjectBundle::specURL(launch);
        std::string text = readFile(document);
        const std::string layers = "\"layers\": [";
        const auto at = text.find(layers);
        QVERIFY(at != std::string::npos);
        std::string pictures;
        for (int i = 0; i < 20; ++i) {
            const std::string name = "stuck-" + std::to_string(i) + ".pdf";
            writeFileAtomically(launch / "assets" / name, stuckPdf);
            pictures += "{\"id\": \"picture-" + std::to_string(i) +
                        "\", \"kind\": \"image\", \"position\": {\"x\": 540, \"y\": 960}, \"image\": "
                        "{\"path\": \"assets/" + name + "\", \"heightFraction\": 0.2}},";
        }
        text.insert(at + layers.size(), pictures);
        writeFileAtomically(document, text);
        session->app().openFiles({launch});
        QVERIFY(waitFor([] { return readerChildren() > 0; }));

        // From the signal's arrival: the test library's own handler may
        // first take seconds to print where each thread stood.
        std::chrono::steady_clock::time_point signalled;
        QCOMPARE(exitStatusOf([&signalled] {
                     ::kill(::getpid(), SIGTERM);
                     signalled = std::chrono::steady_clock::now();
                 }),
                 0);
        session.reset();
        const auto took = std::chrono::steady_clock::now() - signalled;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        QVERIFY2(took < std::chrono::seconds(5), qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(readerChildren(), 0);
    }

    // The program as a user starts it with every debug line of Qt's asked
    // for and its standard error a pipe nobody reads (once SIGTERM is
    // caught): a SIGTERM ends it with status 0, whether its window is then
    // blocked writing a line or waiting in its event loop.
    void terminatedWithItsStandardErrorStalled() {
        int stalled[2];
        QCOMPARE(::pipe2(stalled, O_CLOEXEC), 0);
        // One page: the lines of the window's first moments fill it.
        ::fcntl(stalled[1], F_SETPIPE_SZ, 4096);
        ::fcntl(stalled[0], F_SETFL, O_NONBLOCK);
        const fs::path root = ProgramHome::current().root() / "stalled";
        fs::create_directories(root / "home");
        const fs::path bundle = root / "home" / "Launch.klipocomp";
        fs::copy(fs::path(KLIPO_EXAMPLES_DIR) / "Launch.klipocomp", bundle, fs::copy_options::recursive);
        bool caught = false;
        bool waiting = false;
        std::optional<int> ended;
        {
            EditorProcess editor(root, bundle, stalled[1], "*.debug=true");
            QVERIFY(editor.started());
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            const auto going = [&] {
                return std::chrono::steady_clock::now() < limit && !editor.endWithin(std::chrono::milliseconds(20));
            };
            // Read until the handler is in place: a line written before must
            // not keep the program from getting there.
            while (!(caught = catchesTermination(editor.pid())) && going()) {
                char lines[4096];
                while (::read(stalled[0], lines, sizeof lines) > 0) {
                }
            }
            while (caught && !(waiting = waitsForGood(editor.pid())) && going()) {
            }
            if (waiting) {
                ::kill(editor.pid(), SIGTERM);
                ended = editor.endWithin(std::chrono::minutes(1));
            }
        }
        ::close(stalled[0]);
        ::close(stalled[1]);
        QVERIFY2(caught, "the program never caught SIGTERM");
        QVERIFY2(waiting, "the program's window never came to wait");
        QVERIFY2(ended, "the program was still running a minute after SIGTERM");
        QVERIFY2(WIFEXITED(*ended), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(*ended))));
        QCOMPARE(WEXITSTATUS(*ended), 0);
    }

    // Started where there is no graphical session, the program says so in
    // one line and ends with status 1, not in Qt's abort; without a runtime
    // folder either, that line is still all it says.
    void withoutAGraphicalSession() {
        const std::vector<std::string> display = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"};
        std::vector<std::string> nothing = display;
        nothing.push_back("XDG_RUNTIME_DIR");
        for (const auto& unset : {display, nothing}) {
            const fs::path root = ProgramHome::current().root() / ("nosession" + std::to_string(unset.size()));
            fs::create_directories(root / "home");
            const fs::path bundle = root / "home" / "Launch.klipocomp";
            fs::copy(fs::path(KLIPO_EXAMPLES_DIR) / "Launch.klipocomp", bundle, fs::copy_options::recursive);
            const fs::path errors = root / "errors.txt";
            const int written = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            QVERIFY(written >= 0);
            std::optional<int> ended;
            {
                EditorProcess editor(root, bundle, written, "", unset);
                QVERIFY(editor.started());
                ended = editor.endWithin(std::chrono::minutes(1));
            }
            ::close(written);
            QVERIFY2(ended, "the program was still running a minute later");
            QVERIFY2(WIFEXITED(*ended), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(*ended))));
            QCOMPARE(WEXITSTATUS(*ended), 1);
            std::ifstream said(errors);
            const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
            QCOMPARE(QString::fromStdString(text),
                     QStringLiteral("[Klipo] ") +
                         QString::fromUtf8(GraphicalSession::missingMessage.data(),
                                           qsizetype(GraphicalSession::missingMessage.size())) +
                         QStringLiteral("\n"));
        }
    }

    // A launch that finds an editor holding the socket without answering
    // says so and ends; a SIGTERM while its alert shows ends it as Quit does,
    // with status 0.
    void terminatedWhileTheNotRespondingAlertShows() {
        QLocalServer holder;  // takes each connection and never answers
        const QString socket = LaunchForwarding::socketPath();
        QVERIFY(holder.listen(socket));
        QCOMPARE(LaunchForwarding::forward(socket, {}), LaunchForwarding::Handover::unanswered);

        DialogAnswers dialogs;
        dialogs.next<QMessageBox>([](QMessageBox&) { ::kill(::getpid(), SIGTERM); });
        // Should the signal go unheeded, the alert is dismissed long after.
        QTimer unheeded;
        unheeded.setSingleShot(true);
        QObject::connect(&unheeded, &QTimer::timeout, [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) box->reject();
        });
        unheeded.start(std::chrono::minutes(1));
        QCOMPARE(EditorProgram::sayNotResponding(), 0);
        QVERIFY2(unheeded.isActive(), "the alert stayed until dismissed");
        QCOMPARE(dialogs.shown(), std::vector<QString>{QString::fromUtf8(LaunchForwarding::unansweredMessage.data())});
    }

    // A SIGTERM that comes once the event loop has returned, while main's
    // teardown waits (here for a lit frame, then for the model's work, which
    // takes no notice of its stop), ends the program its grace after.
    void terminatedAsTheProgramEnds() {
        std::optional<ProgramSession> session(std::in_place);
        QVERIFY(session->open(session->copyExample("Kinetic")));
        const auto work = std::make_shared<Release>();
        QVERIFY(holdModelWork(*session, [work](std::stop_token) { work->wait(); }));
        const std::shared_ptr<GLRenderThread> gl = GLRenderThread::shared();
        QVERIFY(gl);
        const auto frame = std::make_shared<GLHold>();
        frame->start(*gl);
        QVERIFY(waitFor([&] { return frame->running(); }));
        // Stands in for the end of the process: lets the teardown go on.
        auto* terminate = qApp->findChild<TerminationSignal*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(terminate);
        const auto ended = std::make_shared<std::atomic<bool>>(false);
        terminate->setEndForTesting([work, ended] {
            *ended = true;
            work->release();
        });

        KlipoEditorApp* editor = &session->app();
        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(::getpid(), SIGTERM);
        const bool whole = EditorProgram::finish(session->release());
        const auto took = std::chrono::milliseconds(elapsed.elapsed());
        work->release();
        frame->release();
        // What the process's end does for the editor left to it.
        const bool glEnded = GLRenderThread::stopSharedWithin(patience);
        if (!whole) delete editor;
        session.reset();
        QVERIFY(glEnded);
        const QString after = QStringLiteral("%1 ms").arg(took.count());
        QVERIFY2(*ended, qPrintable(QStringLiteral("the teardown ended without the signal's end, after ") + after));
        QVERIFY2(took >= TerminationSignal::endGrace, qPrintable(after));
        QVERIFY2(took < std::chrono::minutes(1), qPrintable(after));
    }

    // A launch while the program ends (here as its teardown waits for the
    // model's work) finds no editor, and so becomes one: none answers it
    // that will never open its compositions.
    void aLaunchAsTheProgramEnds() {
        std::optional<ProgramSession> session(std::in_place);
        QVERIFY(session->open(session->copyExample("Kinetic")));
        const QString socket = session->socket();
        const fs::path launch = session->copyExample("Launch");
        // The launch comes once the teardown has stopped the model's work,
        // which the teardown then waits for.
        auto forwarded = std::make_shared<std::promise<LaunchForwarding::Handover>>();
        std::future<LaunchForwarding::Handover> handover = forwarded->get_future();
        QVERIFY(holdModelWork(*session, [socket, launch, forwarded](std::stop_token stop) {
            waitForStop(stop);
            forwarded->set_value(LaunchForwarding::forward(socket, {launch}));
        }));
        // A lit frame still drawn: the teardown waits for the model's work
        // and leaves the editor to the process's end.
        const std::shared_ptr<GLRenderThread> gl = GLRenderThread::shared();
        QVERIFY(gl);
        const auto frame = std::make_shared<GLHold>();
        frame->start(*gl);
        QVERIFY(waitFor([&] { return frame->running(); }));

        KlipoEditorApp* editor = &session->app();
        const bool whole = EditorProgram::finish(session->release());
        const bool frameHeld = frame->release();
        const bool glEnded = GLRenderThread::stopSharedWithin(patience);
        if (!whole) delete editor;
        session.reset();
        QVERIFY(frameHeld && glEnded);
        QVERIFY2(!whole, "the teardown did not wait for the lit frame");
        QCOMPARE(handover.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        const LaunchForwarding::Handover answer = handover.get();
        QVERIFY2(answer == LaunchForwarding::Handover::noEditor, nameOf(answer));
    }

    // A damaged PDF on which the page library loops for ever. A composition
    // whose phones show it opens and plays; picked as the background, the
    // window goes on answering while it is read and then says why it cannot
    // be, and the preview draws on without it.
    void aPictureWhoseReadingNeverEnds() {
        ProgramSession session;
        const fs::path launch = session.copyExample("Launch");
        writeFileAtomically(launch / "assets" / "stuck.pdf", stuckPdf);
        const fs::path document = CompositionProjectBundle::specURL(launch);
        std::string text = readFile(document);
        for (auto at = text.find("assets/screen.png"); at != std::string::npos; at = text.find("assets/screen.png"))
            text.replace(at, std::string_view("assets/screen.png").size(), "assets/stuck.pdf");
        writeFileAtomically(document, text);
        QVERIFY(session.open(launch));
        session.model().seek(4.2);  // the flat phone
        QVERIFY(session.waitForFrames(1));

        // A file of its own: one whose reading ran out of time is not read again.
        const fs::path backdrop = launch / "assets" / "backdrop.pdf";
        writeFileAtomically(backdrop, stuckPdf);
        session.model().clearSelection();
        GeneralCompositionInspector* general = nullptr;
        QVERIFY(waitFor([&] {
            general = qobject_cast<GeneralCompositionInspector*>(session.editor()->inspector()->currentSection());
            return general != nullptr;
        }));
        FilePathField* field = general->fillEditor()->imageEditor()->fileField();
        QVERIFY(field->isVisible());
        field->setChooser([backdrop](const QStringList&, QWidget*) { return QString::fromStdString(backdrop.string()); });
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
        QVERIFY2(!field->problemLabel()->isVisible(), "the picture was read on the window's thread");
        QVERIFY(waitFor([&] { return field->problemLabel()->isVisible(); }));
        // The read takes the reader's whole time limit, seconds: a window
        // that waited for it would have ticked once or not at all.
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        QCOMPARE(field->problemLabel()->toolTip(),
                 QStringLiteral("reading it took longer than 5 seconds"));
        const BackgroundImage* image = session.model().spec().background.asImage();
        QVERIFY(image && image->path && image->path->ends_with("backdrop.pdf"));

        // An image layer given such a picture: the window reads nothing of
        // it either, not its pixels nor the size its position fields show.
        const fs::path shot = launch / "assets" / "shot.pdf";
        writeFileAtomically(shot, stuckPdf);
        session.model().addLayer(1, ContentKind::image);
        BasicLayerInspector* layer = nullptr;
        QVERIFY(waitFor([&] {
            layer = dynamic_cast<BasicLayerInspector*>(session.editor()->inspector()->currentSection());
            return layer && layer->fileField() && layer->fileField()->isVisible();
        }));
        FilePathField* picture = layer->fileField();
        picture->setChooser([shot](const QStringList&, QWidget*) { return QString::fromStdString(shot.string()); });
        // The longest the window went without turning its event loop, from
        // the click until the picture's reading has ended.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        ticks = 0;
        sinceTick.start();
        QTest::mouseClick(picture->chooseButton(), Qt::LeftButton);
        QVERIFY2(!picture->problemLabel()->isVisible(), "the picture was read on the window's thread");
        QVERIFY(waitFor([&] { return picture->problemLabel()->isVisible(); }));
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        qInfo("the window's longest wait while the picture was read: %lld ms", longestGap);

        session.model().seek(1.5);
        QVERIFY(session.waitForFrames(1));
    }

private:
    // A damaged PDF on which the page library loops until its reader's
    // processor budget runs out.
    static constexpr std::string_view stuckPdf =
        "%PDF-1.4\n1 0 obj\n<< /A << >>\nstream\nx\nendstream\nendobj\nstartxref\n503\n%%EOF\n";
    // The picture reader programs this process has started and not yet reaped.
    static int readerChildren() {
        int found = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string stat;
            try {
                stat = readFile(entry.path() / "stat");
            } catch (const std::exception&) {
                continue;
            }
            // "pid (comm) state ppid ...": the name may hold spaces, never ") ".
            const auto close = stat.rfind(") ");
            if (close == std::string::npos || stat.find("(klipo-read-pic") == std::string::npos) continue;
            const std::string rest = stat.substr(close + 2);
            if (std::stol(rest.substr(rest.find(' ') + 1)) == long(::getpid())) ++found;
        }
        return found;
    }
    // Its end card ten minutes long (in seconds: the beats stop with the
    // music), the rest of the document as the user wrote it.
    static bool lengthen(const fs::path& bundle) {
        const fs::path document = CompositionProjectBundle::specURL(bundle);
        std::string text = readFile(document);
        const std::string endCard = "\"id\": \"end-card\",\n      \"durationBeats\": 4,";
        const auto at = text.find(endCard);
        if (at == std::string::npos) return false;
        text.replace(at, endCard.size(), "\"id\": \"end-card\",\n      \"durationSec\": 600,");
        writeFileAtomically(document, text);
        return true;
    }
    static void clickButton(QMessageBox& box, const char* text) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QString::fromUtf8(text)) return button->click();
        box.reject();
    }
    // The status the program ends with when `action` has it quit: what its
    // event loop returns.
    static int exitStatusOf(const std::function<void()>& action) {
        QEventLoop loop;
        QTimer::singleShot(0, action);
        QTimer::singleShot(patience, &loop, [&loop] { loop.exit(-1); });
        return loop.exec();
    }
    static std::set<std::string> names(const fs::path& folder, bool hiddenOnly) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!hiddenOnly || name.starts_with(".")) found.insert(name);
        }
        return found;
    }
    static std::set<std::string> namesIn(const fs::path& folder) { return names(folder, false); }
    static std::set<std::string> hiddenNamesIn(const fs::path& folder) { return names(folder, true); }

private slots:
    // Without a GPU a frame of Launch's lit 3D scene (5.0 to 8.5 s) takes
    // longer than its time on screen, so while playing the preview lags the
    // playhead. Paused there, it shows the frame at the playhead.
    void pausedInsideTheLit3DScene() {
        ProgramSession session;
        QVERIFY(session.open(session.copyExample("Launch")));
        PreviewPlayer* player = session.app().previewPlayer();
        auto shownTime = [player] {
            const std::optional<PresentedFrame> shown = player->presentedFrame();
            return shown ? shown->time.seconds() : -1.0;
        };
        session.model().seek(7.0);
        QVERIFY(waitFor([&] { return shownTime() >= 7.0; }));

        auto* play = session.editor()->transport()->playButton();
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(waitFor([&] { return player->rate() > 0; }));
        QVERIFY(waitFor([&] { return player->currentTime().seconds() >= 7.6; }));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(player->rate(), 0.0);
        const MediaTime playhead = player->currentTime();
        QVERIFY2(playhead.seconds() < 8.5, "still inside the 3D scene");

        // The scrub's settling seek may still come, a millisecond on.
        const bool atPlayhead = waitFor([&] {
            const std::optional<PresentedFrame> shown = player->presentedFrame();
            return shown && compareMediaTimes(shown->time, player->currentTime()) == 0;
        });
        QVERIFY2(atPlayhead, qPrintable(QStringLiteral("paused at %1 s, showing %2 s")
                                            .arg(player->currentTime().seconds())
                                            .arg(shownTime())));
        QVERIFY(std::abs(player->currentTime().seconds() - playhead.seconds()) < 0.01);
        QVERIFY(std::abs(session.model().currentTime() - player->currentTime().seconds()) < 0.002);
    }
};

}  // namespace klipo

int main(int argc, char** argv) {
    klipo::EditorProgram::prepareProcess();
    // Before the application object, which reads the environment.
    std::optional<klipo::testing::ProgramHome> home(std::in_place);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests send the program SIGTERM, which Qt Test's crash handler sees
    // first: its stack dump runs a debugger over every thread, a minute on a
    // loaded machine, before the program's own handler has the signal.
    if (!qEnvironmentVariableIsSet("QTEST_DISABLE_STACK_DUMP")) qputenv("QTEST_DISABLE_STACK_DUMP", "1");
    QApplication app(argc, argv);
    klipo::EditorProgram::prepare(app);
    // The tests send SIGTERM: what its deadline ends is each test's own to
    // say, not the test program.
    if (auto* terminate = app.findChild<klipo::TerminationSignal*>(QString(), Qt::FindDirectChildrenOnly))
        terminate->setEndForTesting([] {});
    klipo::EditorProgramTests tests;
    const int status = QTest::qExec(&tests, argc, argv);
    // As main ends: each session's editor is gone, the GL thread goes now,
    // and a frame it still draws must not meet the exit handlers.
    if (!klipo::EditorProgram::finish(nullptr)) {
        home.reset();
        klipo::EditorProgram::endNow(status);
    }
    return status;
}

#include "ProgramTests.moc"
