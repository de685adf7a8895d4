/*
 * Turns the model's export type into the texts a save dialog needs, and the dialog's answer into a
 * destination and a started export.
 */
#include "editor/app/shell/ExportPanel.hpp"

#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {
namespace {

// Whatever is neither GIF nor QuickTime is named MPEG-4, so a further type needs its own branch
// here.
std::string typeName(const FileContentType& type) {
    if (type == FileContentType::gif()) return "GIF image";
    if (type == FileContentType::quickTimeMovie()) return "QuickTime movie";
    return "MPEG-4 movie";
}

}  // namespace

ExportPanel ExportPanel::forModel(const CompositionEditorModel& model) {
    const FileContentType type = model.exportContentType();
    const std::string suffix(type.fileExtension);
    return {model.exportDefaultFilename(), typeName(type) + " (*." + suffix + ")", suffix, std::string(type.mimeType),
            std::nullopt};
}

std::filesystem::path ExportPanel::destination(const std::filesystem::path& chosen) const {
    if (chosen.extension() == "." + suffix) return chosen;
    std::filesystem::path withSuffix = chosen;
    // Appends instead of replacing an extension: with the suffix "mp4", "Demo.v2" becomes
    // "Demo.v2.mp4".
    withSuffix += "." + suffix;
    return withSuffix;
}

void ExportPanel::complete(CompositionEditorModel& model, const std::optional<std::filesystem::path>& chosen) {
    if (!chosen) return;
    model.exportTo(*chosen);
}

}  // namespace klipo
