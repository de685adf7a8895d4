// The editor program. A launch while another editor of this user runs hands
// its paths over and exits (or, when that editor never answers, says so and
// exits); otherwise it becomes the editor and opens them.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/LogLines.hpp"
#include "editor/app/shell/GraphicalSession.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/shell/LogLineWriter.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"

int main(int argc, char** argv) {
    using namespace klipo;
    EditorProgram::prepareProcess();
    // Before the first of Qt's messages: a standard error nobody reads must
    // not stop the program at its next line.
    LogLineWriter::takeQtMessages();
    std::vector<std::filesystem::path> paths;
    QString socket;
    LaunchForwarding::Handover handover = LaunchForwarding::Handover::noEditor;
    const bool sessionMissing =
        GraphicalSession::missing(std::vector<std::string>(argv + 1, argv + argc), [](const char* name) { return std::getenv(name); });
    // A second launch only forwards: it needs no display, fonts or widgets.
    // Without a display, an editor is only looked for in a runtime folder the
    // session names: Qt would make one up with a line of its own.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!sessionMissing || (runtime && *runtime)) {
        QCoreApplication launch(argc, argv);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        paths = LaunchForwarding::commandLinePaths(arguments, QDir::currentPath().toStdString());
        socket = LaunchForwarding::socketPath();
        handover = LaunchForwarding::forward(socket, paths);
        if (handover == LaunchForwarding::Handover::delivered) return 0;
    }
    if (sessionMissing) {
        LogLines::standardError().write("[Klipo] " + std::string(GraphicalSession::missingMessage));
        return 1;
    }

    QApplication app(argc, argv);
    EditorProgram::prepare(app);
    // Never a second editor beside one that holds the socket: it may be
    // opening these very documents.
    if (handover == LaunchForwarding::Handover::unanswered) return EditorProgram::sayNotResponding();
    std::unique_ptr<KlipoEditorApp> editor = EditorProgram::start(socket, paths);
    const int status = app.exec();
    if (!EditorProgram::finish(std::move(editor))) EditorProgram::endNow(status);
    return status;
}
