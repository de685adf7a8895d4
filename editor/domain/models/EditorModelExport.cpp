#include <fmt/format.h>

#include "core/support/Failure.hpp"
#include "core/support/FreedMemory.hpp"
#include "editor/domain/export/ExportReport.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/services/FileRevealer.hpp"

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

void CompositionEditorModel::exportTo(const std::filesystem::path& destination, std::function<void()> done) {
    if (!bundleURL_) {
        if (done) done();
        return;
    }
    // The last export's result would read as this one's while it runs.
    if (statusMessage_.starts_with("Exported ")) setStatusMessage("");
    if (errorMessage_ && ExportReport::isExportResult(*errorMessage_)) setErrorMessage(std::nullopt);
    setIsExporting(true);
    setExportProgress(0);
    // Values only: edits made while it runs never reach the export.
    CompositionExport::Job job{spec_,
                               destination,
                               bundleURL_,
                               exportFormat_,
                               exportVideoCodec_,
                               effectiveContainer(exportVideoCodec_, exportContainer_),
                               exportResolution_};
    background_->post([job = std::move(job), engine = exporter_, back = modelReturn(), stop = stop_.get_token(),
                       done = std::move(done)] {
        std::exception_ptr error;
        MovieSound sound;
        try {
            if (!engine) throw Failure("No exporter is available.");
            // Posted in order from this one thread, so every fraction lands
            // before the result below.
            sound = CompositionExport::run(
                job, *engine,
                [&back](double fraction) {
                    back.later([fraction](CompositionEditorModel& model) { model.setExportProgress(fraction); });
                },
                stop);
        } catch (...) {
            error = std::current_exception();
        }
        // The export's frames and encoder buffers are free now; the next
        // one may be hours away.
        returnFreedMemory();
        back.later([error, sound, destination = job.destination, done](CompositionEditorModel& model) {
            if (error) {
                // The progress keeps what it had reached.
                model.setErrorMessage(ExportReport::failedMessage(errorDescription(error)));
            } else {
                model.setExportProgress(1);
                const std::string finished = ExportReport::finishedMessage(destination, sound);
                model.setStatusMessage(finished);
                // A movie short of its sound is finished, but no one reads
                // that in the status line alone.
                if (!sound.leftOut.empty()) model.setErrorMessage(finished);
                if (model.revealer_) model.revealer_->reveal(destination);
            }
            model.setIsExporting(false);
            if (done) done();
        });
    });
}

}  // namespace klipo
