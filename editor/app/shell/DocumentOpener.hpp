#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace klipo {

class CompositionEditorModel;

// The answer to the unsaved-changes question.
enum class UnsavedChangesAnswer { save, cancel, dontSave };

// The texts of the unsaved-changes alert.
struct UnsavedChangesQuestion {
    std::string message;
    std::string informativeText;

    static UnsavedChangesQuestion about(const std::string& documentName);
    static constexpr std::string_view saveTitle = "Save";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view dontSaveTitle = "Don\u2019t Save";
};

// The texts of the question a quit asks while an export runs, and once the
// export has ended while it is asked: then the export's own result line
// ("Exported <name>." or why it failed) and a plain Quit.
struct RunningExportQuestion {
    static constexpr std::string_view message = "An export is running.";
    static constexpr std::string_view informativeText = "Quitting stops it, and its file is not written.";
    static constexpr std::string_view stopTitle = "Stop Export and Quit";
    static constexpr std::string_view keepTitle = "Keep Working";
    static constexpr std::string_view endedMessage = "The export has ended.";
    static constexpr std::string_view quitTitle = "Quit";
};

// The one way compositions enter the editor, and the one question that
// protects unsaved edits from a quit, a close or another open.
class DocumentOpener {
public:
    using Ask = std::function<UnsavedChangesAnswer(const UnsavedChangesQuestion&)>;
    // Runs work later on the model's thread; the opener never waits for a load.
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::string_view notACompositionMessage =
        "Not a Klipo composition \u2014 open a .klipocomp bundle.";

    DocumentOpener(CompositionEditorModel& model, Ask ask, Post post);

    // A bundle opens once the question (when there are unsaved edits) lets it;
    // anything else only sets the model's error message. Reads, never writes.
    void openDocument(const std::filesystem::path& url);
    // True: go ahead (quit, close, open another); false: stop. Save counts
    // only when it cleared the unsaved mark.
    bool resolveUnsavedChanges();
    // The close guard's check: on go-ahead the composition is closed.
    // `thenAsk` runs once the unsaved edits are settled; false keeps the
    // window open.
    bool shouldCloseWindow(const std::function<bool()>& thenAsk = {});

private:
    CompositionEditorModel& model_;
    Ask ask_;
    Post post_;
};

}  // namespace klipo
