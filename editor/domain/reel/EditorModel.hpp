#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
#include "editor/domain/reel/CaptionsEditorModel.hpp"
#include "editor/domain/reel/LookEditorModel.hpp"
#include "editor/domain/reel/TimelineEditorModel.hpp"
#include "editor/domain/reel/TitleCardsEditorModel.hpp"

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
    TimelineEditorModel& timelineEditor() const { return *timelineEditor_; }
    TitleCardsEditorModel& cardsEditor() const { return *cardsEditor_; }
    CaptionsEditorModel& captionsEditor() const { return *captionsEditor_; }
    LookEditorModel& lookEditor() const { return *lookEditor_; }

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
    LookEditorModel::CanvasFormat canvasFormat() const { return lookEditor_->canvasFormat(); }
    const std::vector<ScreenTransition>& transitions() const { return document_->spec().transitions; }
    bool canUseFlipStyle() const;
    std::vector<Caption> captions() const;
    const std::vector<TitleCard>& titleCards() const { return document_->spec().titleCards; }
    std::optional<std::int64_t> visibleCaptionIndex() const { return captionsEditor_->visibleCaptionIndex(); }
    std::vector<FontOption> captionFontOptions() const { return captionsEditor_->captionFontOptions(); }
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

    // --- editing operations: each the sub-model's, plus the selection or
    // message the window needs ---
    void addKeyframeAtPlayhead() { timelineEditor_->addKeyframeAtPlayhead(); }
    void deleteKeyframe(std::int64_t i) { timelineEditor_->deleteKeyframe(i); }
    void moveKeyframe(std::int64_t i, double toPreCut) { timelineEditor_->moveKeyframe(i, toPreCut); }
    void updateKeyframe(std::int64_t i, const std::function<void(CameraKeyframe&)>& change) {
        timelineEditor_->updateKeyframe(i, change);
    }
    void deleteAllKeyframes() { timelineEditor_->deleteAllKeyframes(); }
    void deleteKeyframes(const std::set<std::int64_t>& indexes) { timelineEditor_->deleteKeyframes(indexes); }
    void updateKeyframes(const std::set<std::int64_t>& indexes, const std::function<void(CameraKeyframe&)>& change) {
        timelineEditor_->updateKeyframes(indexes, change);
    }
    void addCutAtPlayhead() { timelineEditor_->addCutAtPlayhead(); }
    void deleteCut(std::int64_t i) { timelineEditor_->deleteCut(i); }
    void deleteCuts(const std::set<std::int64_t>& indexes) { timelineEditor_->deleteCuts(indexes); }
    void moveCut(std::int64_t i, double toStartPreCut) { timelineEditor_->moveCut(i, toStartPreCut); }
    void setCut(std::int64_t i, std::optional<double> start, std::optional<double> end) {
        timelineEditor_->setCut(i, start, end);
    }
    void addRetimeAtPlayhead() { timelineEditor_->addRetimeAtPlayhead(); }
    void deleteRetime(std::int64_t i) { timelineEditor_->deleteRetime(i); }
    void deleteRetimes(const std::set<std::int64_t>& indexes) { timelineEditor_->deleteRetimes(indexes); }
    void moveRetime(std::int64_t i, double toStartPreCut) { timelineEditor_->moveRetime(i, toStartPreCut); }
    void setRetime(std::int64_t i, std::optional<double> start, std::optional<double> end) {
        timelineEditor_->setRetime(i, start, end);
    }
    void setRetimeSpeed(std::int64_t i, double speed) { timelineEditor_->setRetimeSpeed(i, speed); }
    void addTransitionAtPlayhead() { timelineEditor_->addTransitionAtPlayhead(); }
    void moveTransition(std::int64_t i, double toAtSec) { timelineEditor_->moveTransition(i, toAtSec); }
    void setTransitionReveal(std::int64_t i, double toSec) { timelineEditor_->setTransitionReveal(i, toSec); }
    void setTransitionStyle(std::int64_t i, TransitionStyle style) { timelineEditor_->setTransitionStyle(i, style); }
    void setTransitionTiming(std::int64_t i, std::optional<TransitionTimingSpec::Kind> kind,
                             std::optional<double> response, std::optional<double> damping) {
        timelineEditor_->setTransitionTiming(i, kind, response, damping);
    }
    // Both empty the transition selection.
    void deleteTransition(std::int64_t i);
    void deleteTransitions(const std::set<std::int64_t>& indexes);

    // A present index also empties the caption and transition selections.
    void selectCard(std::optional<std::int64_t> index);
    // Selects the new card, leaving the other selections.
    void addCard(const TitleCardAnchor& anchor);
    // Clears the card selection when a card was removed.
    void deleteCard(std::int64_t i);
    void setCardBackground(std::optional<BackgroundFill> fill, std::int64_t i) {
        cardsEditor_->setCardBackground(std::move(fill), i);
    }
    void setCardDuration(double seconds, std::int64_t i) { cardsEditor_->setCardDuration(seconds, i); }
    void moveCard(std::int64_t i, double toInsertionPreCut) { cardsEditor_->moveCard(i, toInsertionPreCut); }
    void setCardHeadlineText(const std::string& text, std::int64_t i) { cardsEditor_->setCardHeadlineText(text, i); }
    void setCardSublineText(const std::string& text, std::int64_t i) { cardsEditor_->setCardSublineText(text, i); }
    void setCardPreset(const std::string& presetID, bool subline, std::int64_t i) {
        cardsEditor_->setCardPreset(presetID, subline, i);
    }
    void setCardFont(const FontOption& font, bool subline, std::int64_t i) { cardsEditor_->setCardFont(font, subline, i); }

    // The three empty the caption selection.
    void deleteCaption(std::int64_t i);
    void deleteAllCaptions();
    void deleteCaptions(const std::set<std::int64_t>& indexes);
    void setCaptionPosition(std::int64_t i, std::optional<NormalizedPoint> position) {
        captionsEditor_->setCaptionPosition(i, position);
    }
    void setCaptionKinetic(const std::optional<std::string>& presetID, std::int64_t i) {
        captionsEditor_->setCaptionKinetic(presetID, i);
    }
    CaptionStyle effectiveCaptionStyle(std::int64_t i) const { return captionsEditor_->effectiveCaptionStyle(i); }
    void beginCaptionDrag(std::int64_t i) { captionsEditor_->beginCaptionDrag(i); }
    void endCaptionDrag(std::int64_t i, std::optional<NormalizedPoint> position) {
        captionsEditor_->endCaptionDrag(i, position);
    }
    void cancelCaptionDrag() { captionsEditor_->cancelCaptionDrag(); }
    void updateCaptionOverride(std::int64_t i, const std::function<void(CaptionStyleOverride&)>& change) {
        captionsEditor_->updateCaptionOverride(i, change);
    }
    void setCaptionOverrideFont(std::int64_t i, const std::optional<FontOption>& font) {
        captionsEditor_->setCaptionOverrideFont(i, font);
    }
    void seekToCaption(std::int64_t i) { captionsEditor_->seekToCaption(i); }
    void addCaptionAtPlayhead() { captionsEditor_->addCaptionAtPlayhead(); }
    void updateCaption(std::int64_t i, const std::function<void(Caption&)>& change) {
        captionsEditor_->updateCaption(i, change);
    }
    void setCaptionTiming(std::int64_t i, std::optional<double> start, std::optional<double> dwell) {
        captionsEditor_->setCaptionTiming(i, start, dwell);
    }
    void moveCaption(std::int64_t i, double toStartPreCut) { captionsEditor_->moveCaption(i, toStartPreCut); }
    void setCaptionEnd(std::int64_t i, double toPreCut) { captionsEditor_->setCaptionEnd(i, toPreCut); }
    void updateCaptionStyle(const std::function<void(CaptionStyle&)>& change) {
        captionsEditor_->updateCaptionStyle(change);
    }
    void setCaptionFont(const FontOption& font) { captionsEditor_->setCaptionFont(font); }

    // Emphasis of captions and cards, and the colour its controls show: the
    // brand accent or the default yellow, as doubles for the view to convert.
    RGBAColor resolvedAccentColor() const;
    void setCaptionText(const std::string& text, std::int64_t i) { captionsEditor_->setCaptionText(text, i); }
    void setCaptionEmphasis(std::int64_t i, const std::map<std::int64_t, EmphasisToken>& wordTokens) {
        captionsEditor_->setCaptionEmphasis(i, wordTokens);
    }
    void updateCaptionEmphasisStyle(std::int64_t i, const std::function<void(EmphasisStyle&)>& change) {
        captionsEditor_->updateCaptionEmphasisStyle(i, change);
    }
    void setCardEmphasis(const std::map<std::int64_t, EmphasisToken>& wordTokens, bool subline, std::int64_t i) {
        cardsEditor_->setCardEmphasis(wordTokens, subline, i);
    }
    void updateCardEmphasisStyle(bool subline, std::int64_t i, const std::function<void(EmphasisStyle&)>& change) {
        cardsEditor_->updateCardEmphasisStyle(subline, i, change);
    }

    void setCanvasFormat(LookEditorModel::CanvasFormat format) { lookEditor_->setCanvasFormat(format); }
    void setBundledDevice(const BundledDevice& device) { lookEditor_->setBundledDevice(device); }
    void setBackgroundImage(const std::optional<std::filesystem::path>& url) { lookEditor_->setBackgroundImage(url); }
    void setBundledBackground(const BundledBackground& background) { lookEditor_->setBundledBackground(background); }
    void liveSetDeviceTilt(const Vector3& tilt) { lookEditor_->liveSetDeviceTilt(tilt); }
    // Reports in the status line or the banner; never throws.
    void importDeviceFrame(const std::filesystem::path& url);
    // Ends a run of live edits, which rebuild nothing themselves.
    void commitLiveEdits() { preview_->scheduleRebuild(); }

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
    std::unique_ptr<TimelineEditorModel> timelineEditor_;
    std::unique_ptr<TitleCardsEditorModel> cardsEditor_;
    std::unique_ptr<CaptionsEditorModel> captionsEditor_;
    std::unique_ptr<LookEditorModel> lookEditor_;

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
