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
        if (folder.isEmpty()) folder = dialog->directory().absolutePath();
        if (!file) {
            poll.stop();
            return dialog->reject();
        }
        // Once the dialog's window is active its name field has the focus,
        // and a file selected by its path then leaves that field as it is:
        // accepting would pick nothing and leave the dialog open. How soon
        // the window activates depends on the machine's load.
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        const QString path = QString::fromStdString(file->string());
        dialog->selectFile(path);
        if (dialog->selectedFiles() != QStringList{path}) return;
        poll.stop();
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(10);
    open();
    waitUntil([&] { return !folder.isEmpty(); }, limit);
    return folder.toStdString();
}

}  // namespace klipo::testing
