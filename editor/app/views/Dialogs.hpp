#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "editor/app/shell/DocumentOpener.hpp"
#include "editor/toolchain/installer/InstallerPrompts.hpp"

class QMessageBox;
class QFileDialog;
class QString;
class QWidget;

namespace klipo {

class CompositionEditorModel;
struct ExportPanel;
struct UpdateOutcome;

// The application's modal questions. All texts are plain text.
struct Dialogs {
    // The unsaved-changes alert, application-modal: "Save" (Return),
    // "Cancel" (Escape), "Don’t Save" (Ctrl+D). Built here, run by the caller.
    static QMessageBox* unsavedChangesAlert(const UnsavedChangesQuestion& question, QWidget* parent);
    static UnsavedChangesAnswer answerOf(QMessageBox& alert);
    static UnsavedChangesAnswer askUnsavedChanges(const UnsavedChangesQuestion& question, QWidget* parent);
    // The quit question while `model` exports, application-modal: "Keep
    // Working" (Return, Escape) or "Stop Export and Quit". Should the export
    // end while it is asked, it says so with the export's result, and the
    // second answer becomes "Quit": nothing is stopped any more. Built here,
    // run by the caller; quitChosen reads its answer.
    static QMessageBox* runningExportAlert(const CompositionEditorModel& model, QWidget* parent);
    static bool quitChosen(QMessageBox& alert);
    static bool askStopExport(const CompositionEditorModel& model, QWidget* parent);

    // A folder picker (not the desktop's own) that takes a .klipocomp on
    // double-click or Return instead of entering it. Built here, run by the
    // caller; chosenComposition reads what it was accepted with, none when
    // cancelled.
    static QFileDialog* compositionPicker(QWidget* parent);
    static std::optional<std::filesystem::path> chosenComposition(const QFileDialog& picker);
    // The destination of an export; none when cancelled. Writes nothing.
    static std::optional<std::filesystem::path> chooseExportDestination(const ExportPanel& panel, QWidget* parent);

    static void showUpdateOutcome(const UpdateOutcome& outcome, QWidget* parent);
    // A launch that found an editor that never answered, before it ends.
    static void showNotResponding(const QString& message);
    static void showAbout(QWidget* parent);
};

// The installer's prompts as message boxes and a folder picker.
class WidgetInstallerPrompts final : public InstallerPrompts {
public:
    void showAlert(const InstallerAlert& alert) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& confirmButton,
                                                      const std::string& message) override;
};

}  // namespace klipo
