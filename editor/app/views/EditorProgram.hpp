#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

class QApplication;

namespace klipo {

class KlipoEditorApp;

// The program as main starts and ends it once this launch is the editor (a
// second launch only forwards its paths): one place, so the program test
// runs what the user runs.
struct EditorProgram {
    // First in main, before any thread starts, as it sets the environment:
    // Mesa keeps no shader cache on disk, for its cache thread runs at the
    // lowest priority and, left to the process's end, may be the thread
    // that frees the process's memory: seconds on a busy machine. A cache
    // the user asks for by setting MESA_SHADER_CACHE_DISABLE stays. The
    // programs the editor starts get the user's environment, without ours.
    static void prepareProcess();
    // The application's names, look and icon, and the timing lines' log.
    // SIGTERM is caught from here on: one that comes before the editor is
    // ready ends it, as Quit does, as soon as an event loop runs, and ends
    // any event loop that runs then (a dialog's, the alert's) with status 0;
    // the process ends within TerminationSignal::endGrace of it regardless,
    // then with TerminationSignal::forcedEndStatus.
    static void prepare(QApplication& app);
    // A launch that found an editor holding the socket but never answering:
    // says so on standard error and in an alert. Main's status: 1, or 0 when
    // a SIGTERM ended the alert.
    static int sayNotResponding();
    // The editor listening on `socket` for second launches and ending on
    // SIGTERM as on Quit, its window shown and `paths` on their way in.
    static std::unique_ptr<KlipoEditorApp> start(const QString& socket,
                                                 const std::vector<std::filesystem::path>& paths);
    // The last step before main returns, once the event loop has: second
    // launches are no longer listened for, a SIGTERM's deadline still ends
    // the process should this outlast it, the editor's work is stopped, the GL
    // thread ends while the program is still whole (the frames queued for it
    // are dropped), then the editor goes. `editor` may be null: the GL
    // thread alone. False when the GL thread was still drawing a frame after
    // `glPatience`, or an encoder stopped on the way still closes: the
    // editor's work has ended and cleaned up, the editor is left to the
    // process's end, and main must then `endNow`.
    static bool finish(std::unique_ptr<KlipoEditorApp> editor);
    static constexpr std::chrono::milliseconds glPatience{1000};
    // Ends the process with `status` without its statics going
    // (ProcessEnd::now).
    [[noreturn]] static void endNow(int status);
};

}  // namespace klipo
