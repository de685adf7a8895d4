/*
 * Describes the chosen export for the window and runs it. An export starts on the model's thread,
 * which checks that it may run, clears old results and copies the inputs; the encoding then
 * happens on the background work. Progress, outcome and the completion callback return through the
 * scheduler, so the model's fields are changed on its own thread. The exporting flag spans the
 * whole trip and keeps a second export out.
 */
#include <exception>
#include <utility>

#include "editor/domain/export/ExportReport.hpp"
#include "editor/domain/export/ReelExportService.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/services/FileRevealer.hpp"

namespace fs = std::filesystem;

namespace klipo {

FileContentType EditorModel::exportContentType() const {
    return contentType(exportFormat_, exportVideoCodec_, exportContainer_);
}

std::string EditorModel::exportDefaultFilename() const {
    return "reel." + std::string(exportContentType().fileExtension);
}

std::string EditorModel::exportTargetSize() const {
    const EffectsOutput& output = document_->spec().output;
    const ReelExporter::Dimensions size =
        services_.resolve(EditorServices::reelExportService)
            ->targetDimensions(output.widthPx, output.heightPx, exportResolution_, exportFormat_);
    return std::to_string(size.width) + "\u00D7" + std::to_string(size.height);
}

std::string EditorModel::exportSummary() const {
    // GIF returns before the codec and container are looked at, as neither appears in its summary.
    if (exportFormat_ == ExportFormat::gif) return exportTargetSize() + " \u00B7 GIF";
    // The label comes from codec and container taken together, so it can differ from the stored
    // container choice.
    const bool quickTime = effectiveContainer(exportVideoCodec_, exportContainer_) == OutputConfig::Container::mov;
    return exportTargetSize() + " \u00B7 " + std::string(label(exportVideoCodec_)) + " \u00B7 " +
           (quickTime ? "MOV" : "MP4");
}

// When the export can't start, done runs before this call returns; otherwise it arrives later
// through the scheduler.
void EditorModel::exportTo(const fs::path& url, std::function<void()> done) {
    // Two exports at once would write one file twice over.
    if (isExporting_ || !document_->probe() || !document_->rawVideoURL()) {
        if (done) done();
        return;
    }
    // The last export's result would read as this one's while it runs.
    if (statusMessage_.starts_with("Exported ")) setStatusMessage("");
    // Only an earlier export's message is cleared; an unrelated error stays in the banner.
    if (errorMessage_ && ExportReport::isExportResult(*errorMessage_)) setErrorMessage(std::nullopt);
    setIsExporting(true);
    setExportProgress(0);
    const ReelExporter::Settings settings{exportFormat_, exportVideoCodec_, exportContainer_, exportResolution_,
                                          document_->spec().output.fps};
    std::shared_ptr<ReelExportService> service;
    try {
        // Resolved before posting, so a failure is reported at once. The flag is already up by
        // then and has to be lowered on this path too.
        service = services_.resolve(EditorServices::reelExportService);
    } catch (...) {
        setErrorMessage(ExportReport::failedMessage(errorDescription(std::current_exception())));
        setIsExporting(false);
        if (done) done();
        return;
    }
    // The job gets copies of the trim, effects and settings, so edits made during the export don't
    // reach it. Reading the video path and probe relies on the check at the top.
    background_->post([service, settings, url, back = modelReturn(), raw = *document_->rawVideoURL(),
                       trimStart = document_->trimStart(), trimEnd = document_->trimEnd(), spec = document_->spec(),
                       width = static_cast<int>(document_->probe()->widthPx),
                       height = static_cast<int>(document_->probe()->heightPx), done = std::move(done)] {
        std::optional<std::string> error;
        MovieSound sound;
        try {
            sound = service->exportReel(raw, trimStart, trimEnd, spec, width, height, settings, url, [back](double fraction) {
                back.later([fraction](EditorModel& model) { model.setExportProgress(fraction); });
            });
        } catch (...) {
            error = errorDescription(std::current_exception());
        }
        // Error and sound are captured by value because this runs after the job's locals may be
        // gone.
        back.later([url, error, sound](EditorModel& model) {
            if (error) {
                model.setErrorMessage(ExportReport::failedMessage(*error));
            } else {
                const std::string finished = ExportReport::finishedMessage(url, sound);
                model.setStatusMessage(finished);
                // A movie short of its sound is finished, but no one reads
                // that in the status line alone.
                if (!sound.leftOut.empty()) model.setErrorMessage(finished);
                if (model.revealer_) model.revealer_->reveal(url);
            }
            // Lowered on success and failure alike, after the messages are set, so whoever watches
            // the flag finds the result in place.
            model.setIsExporting(false);
        });
        if (done) back.later([done](EditorModel&) { done(); });
    });
}

}  // namespace klipo
