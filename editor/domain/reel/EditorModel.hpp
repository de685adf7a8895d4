#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/support/ServiceContainer.hpp"
#include "editor/domain/export/ExportSettings.hpp"
#include "editor/domain/models/EditorScheduler.hpp"
#include "editor/domain/reel/EditorDocument.hpp"
#include "editor/domain/models/ModelReturn.hpp"
#include "editor/domain/reel/PreviewPlayerModel.hpp"

namespace klipo {

class FileRevealer;
class ReelProjectService;

// The reel project editor's facade: the one object a reel window binds to.
// It owns the document and the preview, opens and closes projects, reports
// through a status line and an error banner, maps between pre-cut and output
// time, saves effects.json, re-authors, writes captions and exports. Lives
// on the model's thread; loading, caption writing and exports run on the
// background work and come back through the scheduler. Observed fields
// notify only on a change.
class EditorModel : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        ServiceContainer* services = &ServiceContainer::shared();
        std::shared_ptr<EditorScheduler> scheduler;
        std::shared_ptr<BackgroundWork> background;
        std::shared_ptr<PreviewPlayer> player;
        std::shared_ptr<ReelPreviewBuilder> previewBuilder = std::make_shared<EffectsCompositionBuilder>();
        // Shows an exported file; none shows nothing.
        std::shared_ptr<FileRevealer> revealer;
    };

    static constexpr std::string_view initialStatus = "Open a reel to begin.";
    static const std::vector<std::int64_t>& exportFpsOptions();
    // 30 below 45 frames a second, else 60.
    static std::int64_t snapExportFps(std::int64_t fps);

    explicit EditorModel(Dependencies dependencies);
    ~EditorModel() override;

    EditorDocument& document() const { return *document_; }
    PreviewPlayerModel& preview() const { return *preview_; }

    // --- observed state ---
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);
    const std::string& statusMessage() const { return statusMessage_; }
    void setStatusMessage(std::string message);
    bool isExporting() const { return isExporting_; }
    double exportProgress() const { return exportProgress_; }
    ExportFormat exportFormat() const { return exportFormat_; }
    void setExportFormat(ExportFormat format);
    VideoCodec exportVideoCodec() const { return exportVideoCodec_; }
    void setExportVideoCodec(VideoCodec codec);
    OutputConfig::Container exportContainer() const { return exportContainer_; }
    void setExportContainer(OutputConfig::Container container);
    ResolutionPreset exportResolution() const { return exportResolution_; }
    void setExportResolution(ResolutionPreset resolution);
    const std::set<std::int64_t>& selectedCaptions() const { return selectedCaptions_; }
    void setSelectedCaptions(std::set<std::int64_t> selection);
    const std::set<std::int64_t>& selectedTransitions() const { return selectedTransitions_; }
    void setSelectedTransitions(std::set<std::int64_t> selection);
    const std::optional<std::int64_t>& selectedCardIndex() const { return selectedCardIndex_; }
    void setSelectedCardIndex(std::optional<std::int64_t> index);
    // Where a window keeps its export sheet and save panel; never read here.
    bool exportSheetPresented() const { return exportSheetPresented_; }
    void setExportSheetPresented(bool presented);
    bool exportRequested() const { return exportRequested_; }
    void setExportRequested(bool requested);
    bool exportPanelPresented() const { return exportPanelPresented_; }
    void setExportPanelPresented(bool presented);

    // --- derived from the document and the preview ---
    bool isLoaded() const { return document_->isLoaded(); }
    const std::optional<std::filesystem::path>& projectBundleURL() const { return document_->projectBundleURL(); }
    const std::optional<std::filesystem::path>& rawVideoURL() const { return document_->rawVideoURL(); }
    const std::optional<VideoProbe>& probe() const { return document_->probe(); }
    double rawDuration() const { return document_->rawDuration(); }
    const std::optional<Timeline>& timeline() const { return document_->timeline(); }
    const std::vector<FontOption>& projectFonts() const { return document_->projectFonts(); }
    PreviewPlayer& player() const { return preview_->player(); }
    double outputDuration() const { return preview_->outputDuration(); }
    double currentTime() const { return preview_->currentPlayerTime(); }
    bool isPlaying() const { return preview_->isPlaying(); }
    std::int64_t rebuildGeneration() const { return preview_->rebuildGeneration(); }
    const std::vector<ScreenTransition>& transitions() const { return document_->spec().transitions; }
    bool canUseFlipStyle() const;
    std::vector<Caption> captions() const;
    const std::vector<TitleCard>& titleCards() const { return document_->spec().titleCards; }
    double preCutDuration() const { return document_->preCutDuration(); }
    std::optional<std::int64_t> playheadCard() const;
    std::optional<std::int64_t> singleSelectedCaption() const;
    std::optional<std::int64_t> singleSelectedTransition() const;

    // Plain stores into the document: no clamping, no rebuild.
    const EffectsSpec& spec() const { return document_->spec(); }
    void setSpec(EffectsSpec spec) { document_->setSpec(std::move(spec)); }
    double trimStart() const { return document_->trimStart(); }
    void setTrimStart(double seconds) { document_->setTrimStart(seconds); }
    double trimEnd() const { return document_->trimEnd(); }
    void setTrimEnd(double seconds) { document_->setTrimEnd(seconds); }

    // --- lifecycle ---
    // Opens a project folder or a bare movie; reports through the texts and
    // never fails to the caller. `done` runs when the open has ended.
    void open(const std::filesystem::path& url, std::function<void()> done = {});
    // Stops the preview and marks the document not loaded; an open in
    // flight gives up.
    void close();

    // --- edits, through the document ---
    void update(const std::function<void(EffectsSpec&)>& mutate) { document_->update(mutate); }
    template <class T>
    DocumentBinding<T> binding(EditorDocument::Path<T> path) {
        return document_->binding<T>(std::move(path));
    }
    void setTrim(std::optional<double> start, std::optional<double> end) { document_->setTrim(start, end); }
    void scheduleRebuild() { preview_->scheduleRebuild(); }

    // --- time and playback ---
    double postCutToPreCut(double seconds) const;
    double preCutToPostCut(double seconds) const;
    void seek(double seconds) { preview_->seek(seconds); }
    void seekPreCut(double seconds) { seek(preCutToPostCut(seconds)); }
    void togglePlay() { preview_->togglePlay(); }

    // --- saving and authoring ---
    // Writes effects.json of a project folder atomically; a bare movie's
    // sidecar is never written.
    void saveSpec();
    // A fresh effects document from the timeline, keeping only the output.
    void reAutoAuthor();
    // Writes captions for the hero beats on the background work; `done`
    // runs when the result has been applied or dropped.
    void generateCaptions(std::function<void()> done = {});

    // --- export ---
    FileContentType exportContentType() const;
    std::string exportDefaultFilename() const;
    std::string exportTargetSize() const;
    std::string exportSummary() const;
    // Exports through the reel export service on the background work and
    // reveals the file when done. While one runs, another returns at once.
    void exportTo(const std::filesystem::path& url, std::function<void()> done = {});

signals:
    void errorMessageChanged();
    void statusMessageChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void exportFormatChanged();
    void exportVideoCodecChanged();
    void exportContainerChanged();
    void exportResolutionChanged();
    void selectedCaptionsChanged();
    void selectedTransitionsChanged();
    void selectedCardIndexChanged();
    void exportSheetPresentedChanged();
    void exportRequestedChanged();
    void exportPanelPresentedChanged();

private:
    ModelReturn<EditorModel> modelReturn() const { return {scheduler_, self_}; }
    void setIsExporting(bool exporting);
    void setExportProgress(double fraction);
    // The timeline to author from: the recording's, else one of the probe's
    // size and rate without events.
    Timeline authoringTimeline() const;
    void opened(std::uint64_t token, std::uint64_t generation, const std::filesystem::path& url,
                const LoadedReelProject& loaded, std::function<void()> done);

    ServiceContainer& services_;
    std::shared_ptr<EditorScheduler> scheduler_;
    std::shared_ptr<BackgroundWork> background_;
    std::shared_ptr<FileRevealer> revealer_;
    std::shared_ptr<EditorModel*> self_;

    std::shared_ptr<EditorDocument> document_;
    std::shared_ptr<PreviewPlayerModel> preview_;

    std::optional<std::string> errorMessage_;
    std::string statusMessage_{initialStatus};
    bool isExporting_ = false;
    double exportProgress_ = 0;
    ExportFormat exportFormat_ = ExportFormat::video;
    VideoCodec exportVideoCodec_ = VideoCodec::h264;
    OutputConfig::Container exportContainer_ = OutputConfig::Container::mp4;
    ResolutionPreset exportResolution_ = ResolutionPreset::native;
    // Grows on close: an open in flight compares it after each wait.
    std::uint64_t openGeneration_ = 0;
    // Grows on every open, so only the latest open applies its project.
    std::uint64_t openToken_ = 0;
    std::set<std::int64_t> selectedCaptions_;
    std::set<std::int64_t> selectedTransitions_;
    std::optional<std::int64_t> selectedCardIndex_;
    bool exportSheetPresented_ = false;
    bool exportRequested_ = false;
    bool exportPanelPresented_ = false;
};

}  // namespace klipo
