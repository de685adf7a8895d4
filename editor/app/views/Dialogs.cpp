/*
 * Builds the application's message boxes and file dialogs and turns what the user did into plain
 * values. A question with several answers takes three steps: a builder returns the box, the caller
 * runs it, and a reader maps the clicked button's object name to an answer; the ask functions do
 * all three. The composition picker keeps the same order of build, run and read, but carries its
 * result in a dynamic property. The other functions block until their dialog closes and dispose of
 * it themselves.
 */
#include "editor/app/views/Dialogs.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "core/support/KlipoVersion.hpp"
#include "editor/app/shell/ExportPanel.hpp"
#include "editor/app/shell/Updater.hpp"
#include "editor/domain/export/ExportReport.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {
namespace {

// The compositionPicker's property holding the bundle it was accepted with.
constexpr const char* chosenProperty = "chosenComposition";

// Judges by name alone, case-sensitively, without looking at the disk. cleanPath drops a trailing
// slash, so "/a/b.klipocomp/" counts as well.
bool isBundle(const QString& path) { return QDir::cleanPath(path).endsWith(QLatin1String(".klipocomp")); }

// Only bundles are taken: Open on any other folder enters it, as a
// double-click does.
class CompositionPicker : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // A single ordinary folder is entered and the dialog stays open; any other selection goes
    // through the usual acceptance of QFileDialog.
    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !isBundle(files.front()) && QFileInfo(files.front()).isDir()) {
            setDirectory(files.front());
            return;
        }
        QFileDialog::accept();
    }
};

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Plain text format shows markup characters in the message as they are. Deletion on close stays
// off because callers read the clicked button after exec() has returned; the box must therefore be
// deleted by its holder or its parent.
QMessageBox* plainBox(QMessageBox::Icon icon, const QString& message, const QString& informative, QWidget* parent) {
    auto* box = new QMessageBox(icon, QStringLiteral("Klipo"), message, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    return box;
}

// An application-modal warning that asks; its answers come from addAnswer.
QMessageBox* questionBox(std::string_view message, std::string_view informative, QWidget* parent) {
    QMessageBox* box = plainBox(QMessageBox::Warning, text(message), text(informative), parent);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

// One role for all answers keeps them in the order added on every desktop;
// the name is how the answer is read back (answerName).
QPushButton* addAnswer(QMessageBox& box, std::string_view title, const char* name) {
    QPushButton* button = box.addButton(text(title), QMessageBox::ActionRole);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Empty when no button was clicked, which the readers below treat as the answer that changes
// nothing.
QString answerName(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    return clicked ? clicked->objectName() : QString();
}

}  // namespace

// The object names given here are the ones answerOf compares with, so the two must change
// together.
QMessageBox* Dialogs::unsavedChangesAlert(const UnsavedChangesQuestion& question, QWidget* parent) {
    QMessageBox* alert = questionBox(question.message, question.informativeText, parent);
    QPushButton* save = addAnswer(*alert, UnsavedChangesQuestion::saveTitle, "save");
    QPushButton* cancel = addAnswer(*alert, UnsavedChangesQuestion::cancelTitle, "cancel");
    QPushButton* dontSave = addAnswer(*alert, UnsavedChangesQuestion::dontSaveTitle, "dontSave");
    alert->setDefaultButton(save);
    alert->setEscapeButton(cancel);
    // The shortcut clicks the button rather than closing the box, so the answer is recorded just
    // as for a mouse click.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), alert);
    QObject::connect(shortcut, &QShortcut::activated, dontSave, &QAbstractButton::click);
    return alert;
}

// Whatever is neither "save" nor "dontSave" reads as cancel, a box without a clicked button
// included, so changes are never dropped by default.
UnsavedChangesAnswer Dialogs::answerOf(QMessageBox& alert) {
    const QString answer = answerName(alert);
    if (answer == QLatin1String("save")) return UnsavedChangesAnswer::save;
    if (answer == QLatin1String("dontSave")) return UnsavedChangesAnswer::dontSave;
    return UnsavedChangesAnswer::cancel;
}

// The answer is read while the box still exists; the unique_ptr deletes it on return.
UnsavedChangesAnswer Dialogs::askUnsavedChanges(const UnsavedChangesQuestion& question, QWidget* parent) {
    std::unique_ptr<QMessageBox> alert(unsavedChangesAlert(question, parent));
    alert->exec();
    return answerOf(*alert);
}

// `model` is held by reference and must outlive the box. The connection has the box as its
// context, so it ends when the box is deleted.
QMessageBox* Dialogs::runningExportAlert(const CompositionEditorModel& model, QWidget* parent) {
    QMessageBox* alert = questionBox(RunningExportQuestion::message, RunningExportQuestion::informativeText, parent);
    QPushButton* keep = addAnswer(*alert, RunningExportQuestion::keepTitle, "keep");
    QPushButton* quit = addAnswer(*alert, RunningExportQuestion::stopTitle, "quit");
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    const auto follow = [alert, quit, &model] {
        if (model.isExporting()) return;
        // The window's line of the export's end: its file, or why there is none.
        const std::optional<std::string>& error = model.errorMessage();
        // The error on show may have nothing to do with the export. Only one that isExportResult
        // recognises counts as its failure; otherwise the status message is the result.
        const bool failed = error && ExportReport::isExportResult(*error);
        const std::string& result = failed ? *error : model.statusMessage();
        alert->setText(text(RunningExportQuestion::endedMessage));
        alert->setInformativeText(text(result));
        // Nothing is at stake any more; only a failed export still warns.
        alert->setIcon(failed ? QMessageBox::Warning : QMessageBox::Information);
        // Only the title changes. The object name stays "quit", so quitChosen reads the answer the
        // same way before and after the export's end.
        quit->setText(text(RunningExportQuestion::quitTitle));
    };
    QObject::connect(&model, &CompositionEditorModel::isExportingChanged, alert, follow);
    // Run once by hand too: an export that ended before the connection was made sends no further
    // signal, and the box would go on asking about it.
    follow();
    return alert;
}

// Closing the box or keeping on working both give false.
bool Dialogs::quitChosen(QMessageBox& alert) {
    return answerName(alert) == QLatin1String("quit");
}

bool Dialogs::askStopExport(const CompositionEditorModel& model, QWidget* parent) {
    std::unique_ptr<QMessageBox> alert(runningExportAlert(model, parent));
    alert->exec();
    return quitChosen(*alert);
}

QFileDialog* Dialogs::compositionPicker(QWidget* parent) {
    auto* dialog = new CompositionPicker(parent, QStringLiteral("Open Composition"));
    // Bundles are folders: the desktop's own dialog cannot pick one by
    // double-click, so the widget dialog stands in.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Directory mode lets a bundle be chosen as a folder, and with ShowDirsOnly off plain files
    // are listed as well.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setNameFilter(QStringLiteral("Klipo compositions (*.klipocomp)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    // The choice is kept as it is made: after a double-click or Return has
    // taken a bundle, the dialog's own entering of the folder runs on and
    // leaves its selection naming the folder shown.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [dialog](const QString& file) { dialog->setProperty(chosenProperty, QDir::cleanPath(file)); });
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog, [dialog](const QString& folder) {
        // Ordinary folders are simply entered, and the dialog stays open.
        if (!isBundle(folder)) return;
        // Entering a bundle takes it instead; the next picker opens beside it.
        dialog->setProperty(chosenProperty, folder);
        // For "/home/me/A.klipocomp" this goes back to "/home/me".
        dialog->setDirectory(QFileInfo(folder).absolutePath());
        // done() is protected in QFileDialog but public in QDialog, hence the cast. Going through
        // accept() would look at the selection again, which may no longer name the bundle.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    return dialog;
}

// Needs both an accepted result and a recorded choice. The dialog's selectedFiles() is not
// consulted, as it can name the folder shown instead of the bundle.
std::optional<std::filesystem::path> Dialogs::chosenComposition(const QFileDialog& picker) {
    const QVariant chosen = picker.property(chosenProperty);
    if (picker.result() != QDialog::Accepted || !chosen.isValid()) return std::nullopt;
    return std::filesystem::path(chosen.toString().toStdString());
}

std::optional<std::filesystem::path> Dialogs::chooseExportDestination(const ExportPanel& panel, QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(panel.filter));
    // The suffix is added when the typed name has none: with "mp4", "clip" becomes "clip.mp4".
    dialog.setDefaultSuffix(QString::fromStdString(panel.suffix));
    // Without a folder the dialog starts wherever Qt puts it.
    if (panel.folder) dialog.setDirectory(QString::fromStdString(panel.folder->string()));
    dialog.selectFile(QString::fromStdString(panel.defaultFilename));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // The panel has the last word on the path, so the result can differ from what the dialog
    // returned.
    return panel.destination(dialog.selectedFiles().front().toStdString());
}

void Dialogs::showNotResponding(const QString& message) {
    std::unique_ptr<QMessageBox> box(plainBox(QMessageBox::Warning, message, QString(), nullptr));
    box->addButton(QMessageBox::Ok);
    box->exec();
}

// Only a failed outcome warns; the others are shown as information. The message is worded with the
// running version.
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
    // The application's own icon replaces the information symbol set by plainBox.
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
    // An alert without a button title gets the standard OK button; a title of its own is used as
    // given.
    if (alert.button.empty())
        box->addButton(QMessageBox::Ok);
    else
        box->addButton(QString::fromStdString(alert.button), QMessageBox::AcceptRole);
    box->exec();
}

std::optional<std::filesystem::path> WidgetInstallerPrompts::chooseFolder(const std::string& confirmButton,
                                                                          const std::string& message) {
    // The message serves as the dialog's title. With no active window the dialog has no parent,
    // and application modality still blocks the other windows.
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(message));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(confirmButton));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace klipo
