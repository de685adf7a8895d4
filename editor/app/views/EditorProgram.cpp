#include "editor/app/views/EditorProgram.hpp"

#include <QApplication>

#include "core/support/ChildEnvironment.hpp"
#include "core/support/LogLines.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/shell/ProcessEnd.hpp"
#include "editor/app/shell/TerminationSignal.hpp"
#include "editor/app/views/Dialogs.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/domain/runtime/ScrubLogSink.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/media/VideoWriter.hpp"

namespace klipo {
namespace {

TerminationSignal* terminationSignal() {
    return qApp->findChild<TerminationSignal*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void EditorProgram::prepare(QApplication& app) {
    // First: the rest may take seconds on a busy machine, and a log-out then
    // must not end the program with the signal's default action. Whatever
    // event loop runs when it comes ends, with status 0: the editor's, a
    // dialog's, the alert of a launch that found no answer; and should none
    // run again in time, the signal's deadline ends the process.
    auto* terminate = new TerminationSignal(&app);
    QObject::connect(terminate, &TerminationSignal::received, &app, [] { QCoreApplication::exit(0); });
    QApplication::setApplicationName(QStringLiteral("Klipo"));
    QApplication::setOrganizationName(QStringLiteral("Klipo"));
    QApplication::setDesktopFileName(QStringLiteral("klipo-editor"));
    PlatformLook::install(app);
    QApplication::setWindowIcon(AppIcon::icon());
    ScrubLogSink::install();
}

int EditorProgram::sayNotResponding() {
    const QString message = QString::fromUtf8(LaunchForwarding::unansweredMessage.data(),
                                              qsizetype(LaunchForwarding::unansweredMessage.size()));
    LogLines::standardError().write("[Klipo] " + message.toStdString());
    // A SIGTERM ends the alert's loop (prepare): the program ends as on Quit.
    bool terminated = false;
    QMetaObject::Connection noted;
    if (TerminationSignal* terminate = terminationSignal())
        noted = QObject::connect(terminate, &TerminationSignal::received, [&terminated] { terminated = true; });
    Dialogs::showNotResponding(message);
    QObject::disconnect(noted);
    return terminated ? 0 : 1;
}

std::unique_ptr<KlipoEditorApp> EditorProgram::start(const QString& socket,
                                                     const std::vector<std::filesystem::path>& paths) {
    KlipoEditorApp::Options options;
    options.socketPath = socket;
    auto editor = std::make_unique<KlipoEditorApp>(std::move(options));
    // SIGTERM (log-out) ends the program the way Quit does.
    if (TerminationSignal* terminate = terminationSignal())
        QObject::connect(terminate, &TerminationSignal::received, editor.get(), &KlipoEditorApp::quitNow);
    editor->openFiles(paths);
    editor->showWindow();
    return editor;
}

bool EditorProgram::finish(std::unique_ptr<KlipoEditorApp> editor) {
    // A launch from now on finds no editor and becomes one: this one would
    // take its compositions and never open them.
    if (editor) editor->listener().close();
    // No event loop delivers a SIGTERM from here on: the deadline of one
    // that comes (or came) ends the process should this teardown outlast it.
    if (TerminationSignal* terminate = terminationSignal()) terminate->outlastEventLoop();
    // Nothing of the model's may wait for a frame the GL thread now drops.
    if (editor) editor->model().stopWork();
    const bool glEnded = GLRenderThread::stopSharedWithin(glPatience);
    // The work that writes files ends and cleans up.
    if (editor) editor->model().waitForWork();
    if (glEnded && VideoWriter::abandonedClosed()) {
        editor.reset();
        return true;
    }
    // A lit frame nobody will see is still being drawn, or an export or a
    // preview clip stopped on the way left its encoder finishing frames
    // nobody will see: seconds on a busy machine. The rest, which they may
    // still reach, is left to the process's end.
    (void)editor.release();
    return false;
}

void EditorProgram::prepareProcess() { ChildEnvironment::setForThisProcess("MESA_SHADER_CACHE_DISABLE", "true"); }

void EditorProgram::endNow(int status) { ProcessEnd::now(status); }

}  // namespace klipo
