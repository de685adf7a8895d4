#include "editor/app/views/Dialogs.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "core/support/KlipoVersion.hpp"
#include "editor/app/shell/ExportPanel.hpp"
#include "editor/app/shell/Updater.hpp"

namespace klipo {
namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox* plainBox(QMessageBox::Icon icon, const QString& message, const QString& informative, QWidget* parent) {
    auto* box = new QMessageBox(icon, QStringLiteral("Klipo"), message, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    return box;
}

}  // namespace

QMessageBox* Dialogs::unsavedChangesAlert(const UnsavedChangesQuestion& question, QWidget* parent) {
    QMessageBox* alert =
        plainBox(QMessageBox::Warning, text(question.message), text(question.informativeText), parent);
    alert->setWindowModality(Qt::ApplicationModal);
    // One role for all three keeps them in this order on every desktop.
    QPushButton* save = alert->addButton(text(UnsavedChangesQuestion::saveTitle), QMessageBox::ActionRole);
    QPushButton* cancel = alert->addButton(text(UnsavedChangesQuestion::cancelTitle), QMessageBox::ActionRole);
    QPushButton* dontSave = alert->addButton(text(UnsavedChangesQuestion::dontSaveTitle), QMessageBox::ActionRole);
    alert->setDefaultButton(save);
    alert->setEscapeButton(cancel);
    save->setObjectName(QStringLiteral("save"));
    cancel->setObjectName(QStringLiteral("cancel"));
    dontSave->setObjectName(QStringLiteral("dontSave"));
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), alert);
    QObject::connect(shortcut, &QShortcut::activated, dontSave, &QAbstractButton::click);
    return alert;
}

UnsavedChangesAnswer Dialogs::answerOf(QMessageBox& alert) {
    const QAbstractButton* clicked = alert.clickedButton();
    if (!clicked) return UnsavedChangesAnswer::cancel;
    if (clicked->objectName() == QLatin1String("save")) return UnsavedChangesAnswer::save;
    if (clicked->objectName() == QLatin1String("dontSave")) return UnsavedChangesAnswer::dontSave;
    return UnsavedChangesAnswer::cancel;
}

UnsavedChangesAnswer Dialogs::askUnsavedChanges(const UnsavedChangesQuestion& question, QWidget* parent) {
    std::unique_ptr<QMessageBox> alert(unsavedChangesAlert(question, parent));
    alert->exec();
    return answerOf(*alert);
}

QMessageBox* Dialogs::runningExportAlert(QWidget* parent) {
    QMessageBox* alert = plainBox(QMessageBox::Warning, text(RunningExportQuestion::message),
                                  text(RunningExportQuestion::informativeText), parent);
    alert->setWindowModality(Qt::ApplicationModal);
    QPushButton* keep = alert->addButton(text(RunningExportQuestion::keepTitle), QMessageBox::ActionRole);
    QPushButton* stop = alert->addButton(text(RunningExportQuestion::stopTitle), QMessageBox::ActionRole);
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    keep->setObjectName(QStringLiteral("keep"));
    stop->setObjectName(QStringLiteral("stop"));
    return alert;
}

bool Dialogs::stopChosen(QMessageBox& alert) {
    const QAbstractButton* clicked = alert.clickedButton();
    return clicked && clicked->objectName() == QLatin1String("stop");
}

bool Dialogs::askStopExport(QWidget* parent) {
    std::unique_ptr<QMessageBox> alert(runningExportAlert(parent));
    alert->exec();
    return stopChosen(*alert);
}

QFileDialog* Dialogs::compositionPicker(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Open Composition"));
    // Bundles are folders: the desktop's own dialog cannot pick one by
    // double-click, so the widget dialog stands in.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setNameFilter(QStringLiteral("Klipo compositions (*.klipocomp)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog, [dialog](const QString& folder) {
        if (!folder.endsWith(QLatin1String(".klipocomp"))) return;
        // Entering a bundle picks it instead.
        QFileInfo bundle(folder);
        dialog->setDirectory(bundle.absolutePath());
        dialog->selectFile(bundle.fileName());
        static_cast<QDialog*>(dialog)->accept();
    });
    return dialog;
}

std::optional<std::filesystem::path> Dialogs::chooseExportDestination(const ExportPanel& panel, QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(panel.filter));
    dialog.setDefaultSuffix(QString::fromStdString(panel.suffix));
    dialog.selectFile(QString::fromStdString(panel.defaultFilename));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return panel.destination(dialog.selectedFiles().front().toStdString());
}

void Dialogs::showNotResponding(const QString& message) {
    std::unique_ptr<QMessageBox> box(plainBox(QMessageBox::Warning, message, QString(), nullptr));
    box->addButton(QMessageBox::Ok);
    box->exec();
}

void Dialogs::showUpdateOutcome(const UpdateOutcome& outcome, QWidget* parent) {
    std::unique_ptr<QMessageBox> box(
        plainBox(outcome.kind == UpdateOutcome::Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                 QString::fromStdString(outcome.message(KlipoVersion::current)), {}, parent));
    box->addButton(QMessageBox::Ok);
    box->exec();
}

void Dialogs::showAbout(QWidget* parent) {
    std::unique_ptr<QMessageBox> box(plainBox(QMessageBox::Information, QStringLiteral("Klipo"),
                                              QStringLiteral("Version ") + text(KlipoVersion::current), parent));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->addButton(QMessageBox::Ok);
    box->exec();
}

void WidgetInstallerPrompts::showAlert(const InstallerAlert& alert) {
    std::unique_ptr<QMessageBox> box(plainBox(
        alert.style == InstallerAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
        QString::fromStdString(alert.message), QString::fromStdString(alert.informativeText),
        QApplication::activeWindow()));
    box->setWindowModality(Qt::ApplicationModal);
    if (alert.button.empty())
        box->addButton(QMessageBox::Ok);
    else
        box->addButton(QString::fromStdString(alert.button), QMessageBox::AcceptRole);
    box->exec();
}

std::optional<std::filesystem::path> WidgetInstallerPrompts::chooseFolder(const std::string& confirmButton,
                                                                          const std::string& message) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(message));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(confirmButton));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace klipo
