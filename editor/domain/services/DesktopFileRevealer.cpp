/*
 * Shows a file in the desktop's file manager through an asynchronous D-Bus call, and opens the
 * parent folder when the bus is not connected or the call comes back as an error.
 */
#include "editor/domain/services/DesktopFileRevealer.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "core/support/ChildEnvironment.hpp"

namespace klipo {

DesktopFileRevealer::DesktopFileRevealer(OpenFolder openFolder, QDBusConnection bus)
    : openFolder_(std::move(openFolder)), bus_(std::move(bus)) {
    if (!openFolder_)
        openFolder_ = [](const QString& folder) {
            // A local process object is enough: a detached child outlives it.
            QProcess open;
            open.setProgram(QStringLiteral("xdg-open"));
            open.setArguments({folder});
            QStringList environment;
            // The child gets exactly these variables instead of inheriting the editor's
            // environment.
            for (const std::string& variable : ChildEnvironment::entries())
                environment << QString::fromLocal8Bit(variable);
            open.setEnvironment(environment);
            open.startDetached();
        };
}

void DesktopFileRevealer::reveal(const std::filesystem::path& file) {
    const QString path = QFile::decodeName(file.c_str());
    const QString folder = QFile::decodeName(file.parent_path().c_str());
    if (!bus_.isConnected()) return openFolder_(folder);

    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    // The callback holds copies of the opener and the folder, so a late reply does not depend on
    // this object.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder = openFolder_, folder](QDBusPendingCallWatcher* finished) {
                         if (QDBusPendingReply<>(*finished).isError()) openFolder(folder);
                         // Deleted later because the watcher is still emitting the signal that
                         // runs this.
                         finished->deleteLater();
                     });
}

}  // namespace klipo
