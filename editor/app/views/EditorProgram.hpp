#pragma once

#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

class QApplication;

namespace klipo {

class KlipoEditorApp;

// The program as main starts it once this launch is the editor (a second
// launch only forwards its paths): one place, so the program test runs what
// the user runs.
struct EditorProgram {
    // The application's names, look and icon, and the timing lines' log.
    static void prepare(QApplication& app);
    // The editor listening on `socket` for second launches and ending on
    // SIGTERM as on Quit, its window shown and `paths` on their way in.
    static std::unique_ptr<KlipoEditorApp> start(const QString& socket,
                                                 const std::vector<std::filesystem::path>& paths);
};

}  // namespace klipo
