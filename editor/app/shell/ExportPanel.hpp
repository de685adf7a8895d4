#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

class CompositionEditorModel;

// The export save panel's question and its answer. The panel only names the
// destination: nothing is written there until the export has finished.
struct ExportPanel {
    std::string defaultFilename;  // "Demo.mp4"
    std::string filter;           // "MPEG-4 movie (*.mp4)"
    std::string suffix;           // "mp4"
    std::string mimeType;
    // Where the panel opens; none leaves the dialog's own default.
    std::optional<std::filesystem::path> folder;

    static ExportPanel forModel(const CompositionEditorModel& model);
    // The chosen file with the type's extension when it was left off.
    std::filesystem::path destination(const std::filesystem::path& chosen) const;
    // A chosen destination starts the export; none (cancelled) does nothing.
    static void complete(CompositionEditorModel& model, const std::optional<std::filesystem::path>& chosen);
};

}  // namespace klipo
