#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>

#include "editor/domain/services/FileRevealer.hpp"

namespace klipo {

// Asks the desktop's file manager over D-Bus (FileManager1.ShowItems) to
// show the file selected; when no file manager answers, opens the folder
// holding it. Never through a shell. Call it on a thread with an event loop.
class DesktopFileRevealer final : public FileRevealer {
public:
    using OpenFolder = std::function<void(const QString& folder)>;

    // `openFolder` defaults to starting "xdg-open" with the folder as its
    // one argument.
    explicit DesktopFileRevealer(OpenFolder openFolder = {}, QDBusConnection bus = QDBusConnection::sessionBus());
    void reveal(const std::filesystem::path& file) override;

private:
    OpenFolder openFolder_;
    QDBusConnection bus_;
};

}  // namespace klipo
