#include <fmt/format.h>

#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

ReelExporter::Dimensions CompositionEditorModel::exportTargetDimensions() const {
    return ReelExporter::targetDimensions(spec_.output.widthPx, spec_.output.heightPx, exportResolution_,
                                          exportFormat_);
}

std::string CompositionEditorModel::exportTargetSize() const {
    const auto size = exportTargetDimensions();
    return fmt::format("{} \u00D7 {}", size.width, size.height);
}

FileContentType CompositionEditorModel::exportContentType() const {
    return contentType(exportFormat_, exportVideoCodec_, exportContainer_);
}

std::string CompositionEditorModel::exportDefaultFilename() const {
    return documentName() + "." + std::string(exportContentType().fileExtension);
}

}  // namespace klipo
