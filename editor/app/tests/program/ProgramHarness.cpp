/*
 * Runs the whole editor program inside a test, in a throwaway home folder. ProgramHome has to come
 * first, because it redirects the environment the application reads when it starts; ProgramSession
 * then starts the editor, waits for its window and offers ways to open bundles and play them.
 * DialogAnswers responds to dialogs from a queue while the program's own event loop runs. The
 * waiting functions keep handling events and report a timeout by returning false, while a failed
 * setup throws.
 */
#include "editor/app/tests/program/ProgramHarness.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <optional>

#include <stdlib.h>
#include <sys/stat.h>

#include "core/support/Failure.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/window/CompositionEditorView.hpp"
#include "editor/app/window/CompositionTransportBar.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "player/playback/PreviewPlayer.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo::testing {

namespace fs = std::filesystem;

namespace {

// Set while a ProgramHome lives, so sessions can find its folder without being handed it. It does
// not own the object.
const ProgramHome* currentHome = nullptr;

void setEnv(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

ProgramHome::ProgramHome() {
    // mkdtemp replaces the X's in the string's own buffer, so the pattern must be a modifiable
    // string and holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "klipo-program-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Failure("Could not create a temporary folder.");
    root_ = pattern;
    const fs::path home = root_ / "home";
    for (const char* folder : {".config", ".cache", ".local/share", "Movies"}) fs::create_directories(home / folder);
    // The runtime folder must be open to its owner alone, as the XDG rules demand, hence the mode
    // 0700 that follows.
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home / ".config");
    setEnv("XDG_CACHE_HOME", home / ".cache");
    setEnv("XDG_DATA_HOME", home / ".local/share");
    setEnv("XDG_RUNTIME_DIR", root_ / "run");
    // No bus: revealing a file falls back to "xdg-open" on its folder.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    {
        // Stands in for the system's opener: it appends its first argument as a line to "revealed"
        // and opens nothing. The inner block closes the stream, so the script is complete on disk
        // before it can be run.
        std::ofstream open(bin / "xdg-open");
        open << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "revealed").string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = ::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // Set last, so a constructor that throws earlier does not leave a pointer to a half-made home.
    currentHome = this;
}

ProgramHome::~ProgramHome() {
    currentHome = nullptr;
    // Takes the error code form, as a destructor must not throw when a file cannot be removed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

const ProgramHome& ProgramHome::current() {
    if (!currentHome) throw Failure("The program test needs its home: make a ProgramHome before the application.");
    return *currentHome;
}

std::vector<std::string> ProgramHome::revealed() const {
    std::vector<std::string> folders;
    // Until something has been revealed the file does not exist; reading then yields no lines and
    // the list is empty.
    std::ifstream file(root_ / "revealed");
    for (std::string line; std::getline(file, line);) folders.push_back(line);
    return folders;
}

// A filter on the application object sees the events of its widgets, so dialogs are caught
// wherever the program opens them.
DialogAnswers::DialogAnswers() { qApp->installEventFilter(this); }

DialogAnswers::~DialogAnswers() { qApp->removeEventFilter(this); }

bool DialogAnswers::eventFilter(QObject* watched, QEvent* event) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    // Only the front of the queue is tried, so answers are used in the order they were given. A
    // dialog that does not match it stays unanswered and uses up nothing.
    if (event->type() != QEvent::Show || !dialog || !dialog->isWindow() || queue_.empty() ||
        !queue_.front().matches(*dialog))
        return false;
    Answer answer = std::move(queue_.front().answer);
    // Removed before the answer runs, so a further dialog opened by that answer meets the next
    // entry.
    queue_.erase(queue_.begin());
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) shown_.push_back(box->text());
    // Answered from inside the dialog's own loop, once it runs.
    QTimer::singleShot(0, dialog, [dialog, answer = std::move(answer)] { answer(*dialog); });
    return false;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Handles events between the looks at the condition and returns as soon as it holds, so the
    // limit costs time only on failure.
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

ProgramSession::ProgramSession() : socket_(LaunchForwarding::socketPath()) {
    app_ = EditorProgram::start(socket_, {});
    bool handed = false;
    const QMetaObject::Connection handOff =
        QObject::connect(app_.get(), &KlipoEditorApp::handedOff, [&handed] { handed = true; });
    // Both are needed: the start has to be handed off and the content has to sit in a window
    // before a test can act on it.
    const bool shown = waitFor([&] { return handed && app_->content().hostWindow(); });
    // The slot writes to a local variable, so the connection must end before the constructor does,
    // on success and on failure alike.
    QObject::disconnect(handOff);
    if (!shown) throw Failure("The editor window did not show.");
}

ProgramSession::~ProgramSession() {
    // The application goes first, since its end is what queues the deletions flushed next.
    app_.reset();
    // What the editor left for later goes now, before the next session.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CompositionEditorModel& ProgramSession::model() const { return app_->model(); }

fs::path ProgramSession::copyExample(const std::string& name) const {
    const fs::path copy = ProgramHome::current().root() / "home" / "Movies" / (name + ".klipocomp");
    // Tests work on a copy, so the example itself stays unchanged. Copying the same name twice
    // into one home throws, as existing files are not overwritten.
    fs::copy(fs::path(KLIPO_EXAMPLES_DIR) / (name + ".klipocomp"), copy, fs::copy_options::recursive);
    return copy;
}

bool ProgramSession::open(const fs::path& bundle) {
    app_->openFiles({bundle});
    return waitUntilOpen(bundle);
}

bool ProgramSession::waitUntilOpen(const fs::path& bundle) {
    // The first preview makes the carrier clip: a busy machine gets time.
    const bool open = waitFor([&] {
        // A loaded model alone is not enough: the status must have text and the preview a first
        // frame. The path is compared as given, so the caller has to pass the one the program was
        // told to open.
        return model().isLoaded() && model().bundleURL() == bundle && !model().statusMessage().empty() && preview() &&
               preview()->hasFrame();
    });
    if (!open)
        qWarning("Not open: %s (status \"%s\", error \"%s\")", bundle.c_str(), model().statusMessage().c_str(),
                 model().errorMessage().value_or("").c_str());
    return open;
}

CompositionEditorView* ProgramSession::editor() const {
    return qobject_cast<CompositionEditorView*>(app_->content().editor());
}

VideoPreviewView* ProgramSession::preview() const {
    // Looked up afresh on each call, because the editor and its preview can be replaced; null
    // while the content shows no editor.
    CompositionEditorView* view = editor();
    return view ? view->findChild<VideoPreviewView*>() : nullptr;
}

bool ProgramSession::waitForFrames(int count, std::chrono::milliseconds limit) {
    const QPointer<VideoPreviewView> view = preview();
    if (!view) return false;
    // Counts from what has been shown so far: with 10 frames on screen already, a count of 3 waits
    // for 13.
    const int target = view->framesPresented() + count;
    return waitFor(
        [&] {
            // Lets a view that is due for deletion really go, so the guarded pointer turns null
            // and the wait fails instead of reading a dead view.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view && view->framesPresented() >= target;
        },
        limit);
}

// Plays from the given time until enough frames were shown in motion, starting again when a run
// ends too early. With a count of 5, a first run that shows 3 keeps them and a second run needs
// only 2 more.
bool ProgramSession::playUntilShown(int count, double from, int* shown, std::chrono::milliseconds limit) {
    const QPointer<VideoPreviewView> view = preview();
    CompositionEditorView* editorView = editor();
    PreviewPlayer* player = app_->previewPlayer();
    if (!view || !editorView || !player) return false;
    QWidget* play = editorView->transport()->playButton();
    int counted = 0;
    int seen = view->framesPresented();
    std::optional<int> seeking;  // the count the seek's frame goes past
    // The player's own rate, not the model's flag: the model learns of a
    // start or an end only as time moves, and a short run on a busy machine
    // can start and end between two looks.
    const bool enough = waitFor(
        [&] {
            if (!view) return false;
            // Only what shows while playing counts: the frame of the seek
            // back to the start does not.
            const int now = view->framesPresented();
            // The frame count is taken on board at each look, but added only while playing. If the
            // seek's frame lifts it from 10 to 11, the next run counts from 11.
            if (player->rate() != 0) counted += now - seen;
            seen = now;
            if (counted >= count) return true;
            if (player->rate() != 0) return false;
            // Play starts once the seek's frame is on screen, as a user's
            // click comes.
            if (!seeking) {
                seeking = now;
                model().seek(from);
            } else if (now > *seeking) {
                seeking.reset();
                QTest::mouseClick(play, Qt::LeftButton);
            }
            return false;
        },
        limit);
    // Enough frames may have come in the middle of a run; the play button then works as pause, and
    // success also demands that the player has stopped.
    if (player->rate() != 0) QTest::mouseClick(play, Qt::LeftButton);
    if (shown) *shown = counted;
    return enough && player->rate() == 0;
}

// Reads the first video stream's properties as text and turns them into numbers. An entry that is
// absent gives an empty codec name or a zero, while text that is not a number makes std::stol
// throw.
ProbedMovie probeMovie(const fs::path& movie) {
    const auto found = probeStream(movie, "v:0", "codec_name,width,height,nb_read_frames", true);
    auto entry = [&](const char* key) {
        const auto it = found.find(key);
        return it == found.end() ? std::string() : it->second;
    };
    auto number = [&](const char* key) {
        const std::string value = entry(key);
        return value.empty() ? 0L : std::stol(value);
    };
    return ProbedMovie{entry("codec_name"), int(number("width")), int(number("height")), number("nb_read_frames")};
}

}  // namespace klipo::testing
