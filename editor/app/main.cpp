// The editor program. A launch while another editor of this user runs hands
// its paths over and exits; otherwise it becomes the editor and opens them.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"

int main(int argc, char** argv) {
    using namespace klipo;
    std::vector<std::filesystem::path> paths;
    QString socket;
    {
        // A second launch only forwards: it needs no display, fonts or widgets.
        QCoreApplication launch(argc, argv);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        paths = LaunchForwarding::commandLinePaths(arguments, QDir::currentPath().toStdString());
        socket = LaunchForwarding::socketPath();
        if (LaunchForwarding::forward(socket, paths)) return 0;
    }

    QApplication app(argc, argv);
    EditorProgram::prepare(app);
    const std::unique_ptr<KlipoEditorApp> editor = EditorProgram::start(socket, paths);
    return app.exec();
}
