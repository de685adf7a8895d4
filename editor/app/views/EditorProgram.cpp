#include "editor/app/views/EditorProgram.hpp"

#include <QApplication>

#include "editor/app/shell/TerminationSignal.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/domain/runtime/ScrubLogSink.hpp"

namespace klipo {

void EditorProgram::prepare(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Klipo"));
    QApplication::setOrganizationName(QStringLiteral("Klipo"));
    QApplication::setDesktopFileName(QStringLiteral("klipo-editor"));
    PlatformLook::install(app);
    QApplication::setWindowIcon(AppIcon::icon());
    ScrubLogSink::install();
}

std::unique_ptr<KlipoEditorApp> EditorProgram::start(const QString& socket,
                                                     const std::vector<std::filesystem::path>& paths) {
    KlipoEditorApp::Options options;
    options.socketPath = socket;
    auto editor = std::make_unique<KlipoEditorApp>(std::move(options));
    // SIGTERM (log-out) ends the program the way Quit does.
    auto* terminate = new TerminationSignal(editor.get());
    QObject::connect(terminate, &TerminationSignal::received, editor.get(), &KlipoEditorApp::quitNow);
    editor->openFiles(paths);
    editor->showWindow();
    return editor;
}

}  // namespace klipo
