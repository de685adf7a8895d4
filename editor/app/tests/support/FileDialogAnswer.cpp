#include "editor/app/tests/support/FileDialogAnswer.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "editor/app/tests/support/AppTesting.hpp"

namespace klipo::testing {

std::string answerNextFileDialog(const std::function<void()>& open, const std::optional<std::filesystem::path>& file,
                                 std::chrono::milliseconds limit) {
    QString folder;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        folder = dialog->directory().absolutePath();
        if (!file) return dialog->reject();
        dialog->selectFile(QString::fromStdString(file->string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(10);
    open();
    waitUntil([&] { return !folder.isEmpty(); }, limit);
    return folder.toStdString();
}

}  // namespace klipo::testing
