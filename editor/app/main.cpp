// The editor program. A launch while another editor of this user runs hands
// its paths over and exits; otherwise it becomes the editor and opens them.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/design/PlatformLook.hpp"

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
    QApplication::setApplicationName(QStringLiteral("Klipo"));
    QApplication::setOrganizationName(QStringLiteral("Klipo"));
    QApplication::setDesktopFileName(QStringLiteral("klipo-editor"));
    PlatformLook::install(app);
    QApplication::setWindowIcon(AppIcon::icon());
    KlipoEditorApp::Options options;
    options.socketPath = socket;
    KlipoEditorApp editor(std::move(options));
    editor.openFiles(paths);
    editor.showWindow();
    return app.exec();
}
