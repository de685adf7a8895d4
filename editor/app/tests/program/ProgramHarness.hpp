#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace klipo {

class CompositionEditorModel;
class CompositionEditorView;
class CompositionTransportBar;
class KlipoEditorApp;
class VideoPreviewView;

namespace testing {

// How long a wait for what the program does may take. CI runs on a loaded
// two-core machine, where a lit 3D frame alone can take many seconds: load
// must make a test slower, never fail it.
inline constexpr std::chrono::milliseconds patience = std::chrono::minutes(5);

// A home of the process's own, made before the application object reads its
// environment and removed when the process ends: HOME and the XDG folders
// (settings, recent projects, the preview's carrier clip), a private runtime
// folder (where second launches meet the editor), no session bus, and a
// stand-in "xdg-open" that notes each folder the program asks to show.
class ProgramHome {
public:
    ProgramHome();
    ~ProgramHome();
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    static const ProgramHome& current();
    const std::filesystem::path& root() const { return root_; }
    // The folders the program asked the file manager to show, in order.
    std::vector<std::string> revealed() const;

private:
    std::filesystem::path root_;
};

// Answers the program's modal dialogs: each answer waits for the next dialog
// of its kind to show and runs on the first turn of that dialog's own loop,
// as a user's click would.
class DialogAnswers : public QObject {
public:
    using Answer = std::function<void(QDialog&)>;
    DialogAnswers();
    ~DialogAnswers() override;

    template <class T>
    void next(std::function<void(T&)> answer) {
        queue_.push_back({[](QDialog& d) { return qobject_cast<T*>(&d) != nullptr; },
                          [answer = std::move(answer)](QDialog& d) { answer(*qobject_cast<T*>(&d)); }});
    }
    std::size_t pending() const { return queue_.size(); }
    // What the dialogs answered showed as their text, in order.
    const std::vector<QString>& shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pending {
        std::function<bool(QDialog&)> matches;
        Answer answer;
    };
    std::vector<Pending> queue_;
    std::vector<QString> shown_;
};

// The editor program as main assembles it (EditorProgram), its window shown
// and the launch hand-off done, in the process's ProgramHome.
class ProgramSession {
public:
    ProgramSession();
    ~ProgramSession();

    KlipoEditorApp& app() const { return *app_; }
    // The editor, for main's teardown (EditorProgram::finish); the session
    // holds none from then on.
    std::unique_ptr<KlipoEditorApp> release() { return std::move(app_); }
    CompositionEditorModel& model() const;
    DialogAnswers& dialogs() { return dialogs_; }
    // Where second launches reach this editor.
    QString socket() const { return socket_; }

    // A copy of examples/<name>.klipocomp in the home, to edit freely.
    std::filesystem::path copyExample(const std::string& name) const;
    // Hands `bundle` to the program as a drop on the window or the file
    // manager's "Open With" does, and waits until it is open and previewed.
    bool open(const std::filesystem::path& bundle);
    // Waits until the model holds `bundle` and its status line is written.
    bool waitUntilOpen(const std::filesystem::path& bundle);

    // The composition editor and its preview; null on the welcome screen.
    CompositionEditorView* editor() const;
    VideoPreviewView* preview() const;
    // Turns the event loop until the preview has shown `count` frames more
    // than it had when called (deferred deletes run meanwhile).
    bool waitForFrames(int count, std::chrono::milliseconds limit = patience);
    // Plays from `from` until the preview has shown `count` frames while
    // playing, then pauses. A busy machine draws few of the frames a
    // second asks for: when the preview stops at its end first, it plays
    // again from `from`. How many it showed is in `shown`.
    bool playUntilShown(int count, double from, int* shown = nullptr, std::chrono::milliseconds limit = patience);

private:
    DialogAnswers dialogs_;
    QString socket_;
    std::unique_ptr<KlipoEditorApp> app_;
};

// Turns the event loop until `done` holds or `limit` has passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);

// A movie's first video stream as ffprobe reads it, every frame counted.
struct ProbedMovie {
    std::string codec;
    int width = 0;
    int height = 0;
    long frames = 0;
};
ProbedMovie probeMovie(const std::filesystem::path& movie);

}  // namespace testing
}  // namespace klipo
