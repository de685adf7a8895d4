/*
 * Ties the open reel's document, preview and section editors together and carries a project from
 * opening to closing. An open loads the project on background work, returns to the model's thread,
 * fills the document and then rebuilds the preview. Two counters guard that path: the open token
 * tells whether a newer open has begun, and the open generation tells whether the model was closed
 * meanwhile. Both are checked again after each asynchronous step, because either may change while
 * it runs.
 */
#include "editor/domain/reel/EditorModel.hpp"

#include <exception>
#include <utility>

#include "editor/domain/models/ObservedField.hpp"

#include "core/support/NumberText.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/reel/ReelServices.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/services/RecentProjects.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// The one index of `selection` that is valid below `count`, if exactly one is.
std::optional<std::int64_t> single(const std::set<std::int64_t>& selection, std::size_t count) {
    std::optional<std::int64_t> found;
    for (std::int64_t i : selection) {
        // A selection can hold indexes of deleted items, which are skipped. With 5 items, {2, 7}
        // gives 2, while {1, 2} gives none.
        if (i < 0 || i >= static_cast<std::int64_t>(count)) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

}  // namespace

const std::vector<std::int64_t>& EditorModel::exportFpsOptions() {
    static const std::vector<std::int64_t> options{30, 60};
    return options;
}

// Splits halfway between the two options: 44 becomes 30 and 45 becomes 60.
std::int64_t EditorModel::snapExportFps(std::int64_t fps) { return fps < 45 ? 30 : 60; }

EditorModel::EditorModel(Dependencies dependencies)
    : services_(*dependencies.services),
      scheduler_(std::move(dependencies.scheduler)),
      background_(std::move(dependencies.background)),
      revealer_(std::move(dependencies.revealer)),
      self_(std::make_shared<EditorModel*>(this)),
      document_(std::make_shared<EditorDocument>()),
      preview_(std::make_shared<PreviewPlayerModel>(PreviewPlayerModel::Dependencies{
          scheduler_, background_, std::move(dependencies.player), std::move(dependencies.previewBuilder)})) {
    // The document holds the preview weakly and the preview is given a plain pointer to the
    // document, so the two do not keep each other alive.
    document_->setPreview(preview_);
    preview_->setDocument(document_.get());
    ReelEditingContext editing{document_, preview_};
    timelineEditor_ = std::make_unique<TimelineEditorModel>(editing);
    cardsEditor_ = std::make_unique<TitleCardsEditorModel>(editing);
    captionsEditor_ = std::make_unique<CaptionsEditorModel>(editing);
    lookEditor_ = std::make_unique<LookEditorModel>(editing, services_);
    // The callback reaches the model through a weak handle, so an error reported after the model
    // is gone is dropped.
    preview_->setOnPreviewError([back = modelReturn()](const std::optional<std::string>& text) {
        back.now([&text](EditorModel& model) { model.setErrorMessage(text); });
    });
}

// Ends the weak handles before the members are destroyed, so work arriving during teardown no
// longer reaches a half-destroyed model.
EditorModel::~EditorModel() { self_.reset(); }

void EditorModel::setErrorMessage(std::optional<std::string> message) {
    assignObserved(*this, errorMessage_, std::move(message), &EditorModel::errorMessageChanged);
}
void EditorModel::setStatusMessage(std::string message) {
    assignObserved(*this, statusMessage_, std::move(message), &EditorModel::statusMessageChanged);
}
void EditorModel::setIsExporting(bool exporting) {
    assignObserved(*this, isExporting_, exporting, &EditorModel::isExportingChanged);
}
void EditorModel::setExportProgress(double fraction) {
    assignObserved(*this, exportProgress_, fraction, &EditorModel::exportProgressChanged);
}
void EditorModel::setExportFormat(ExportFormat format) {
    assignObserved(*this, exportFormat_, format, &EditorModel::exportFormatChanged);
}
void EditorModel::setExportVideoCodec(VideoCodec codec) {
    assignObserved(*this, exportVideoCodec_, codec, &EditorModel::exportVideoCodecChanged);
}
void EditorModel::setExportContainer(OutputConfig::Container container) {
    assignObserved(*this, exportContainer_, container, &EditorModel::exportContainerChanged);
}
void EditorModel::setExportResolution(ResolutionPreset resolution) {
    assignObserved(*this, exportResolution_, resolution, &EditorModel::exportResolutionChanged);
}
void EditorModel::setSelectedCaptions(std::set<std::int64_t> selection) {
    assignObserved(*this, selectedCaptions_, std::move(selection), &EditorModel::selectedCaptionsChanged);
}
void EditorModel::setSelectedTransitions(std::set<std::int64_t> selection) {
    assignObserved(*this, selectedTransitions_, std::move(selection), &EditorModel::selectedTransitionsChanged);
}
void EditorModel::setSelectedCardIndex(std::optional<std::int64_t> index) {
    assignObserved(*this, selectedCardIndex_, index, &EditorModel::selectedCardIndexChanged);
}
void EditorModel::setExportSheetPresented(bool presented) {
    assignObserved(*this, exportSheetPresented_, presented, &EditorModel::exportSheetPresentedChanged);
}
void EditorModel::setExportRequested(bool requested) {
    assignObserved(*this, exportRequested_, requested, &EditorModel::exportRequestedChanged);
}
void EditorModel::setExportPanelPresented(bool presented) {
    assignObserved(*this, exportPanelPresented_, presented, &EditorModel::exportPanelPresentedChanged);
}

bool EditorModel::canUseFlipStyle() const {
    const auto& scene = document_->spec().deviceScene;
    return scene && scene->enabled;
}

std::vector<Caption> EditorModel::captions() const {
    const auto& narration = document_->spec().narration;
    return narration ? narration->captions : std::vector<Caption>{};
}

std::optional<std::int64_t> EditorModel::playheadCard() const {
    // The current time is output time, in which title cards take up segments of their own; only a
    // hit on such a segment yields a card.
    const ReelTimeline::SegmentTime at = ReelTimeline::locate(currentTime(), document_->reelSegments());
    if (const auto* card = std::get_if<ReelTimeline::SegmentTime::Card>(&at.value)) return card->index;
    return std::nullopt;
}

std::optional<std::int64_t> EditorModel::singleSelectedCaption() const {
    const auto& narration = document_->spec().narration;
    return narration ? single(selectedCaptions_, narration->captions.size()) : std::nullopt;
}

std::optional<std::int64_t> EditorModel::singleSelectedTransition() const {
    return single(selectedTransitions_, document_->spec().transitions.size());
}

double EditorModel::postCutToPreCut(double seconds) const {
    return ReelTimeline::preCutSec(seconds, document_->reelSegments());
}

double EditorModel::preCutToPostCut(double seconds) const {
    return ReelTimeline::compositionSec(seconds, document_->reelSegments());
}

void EditorModel::open(const fs::path& url, std::function<void()> done) {
    std::shared_ptr<ReelProjectService> service;
    try {
        // If the service cannot be had, the open ends here, with done called before this method
        // returns. The token has not been raised yet, so an earlier open still in progress keeps
        // its claim.
        service = services_.resolve(ReelServices::reelProjectService);
    } catch (...) {
        setErrorMessage("Could not open: " + errorDescription(std::current_exception()));
        setStatusMessage("Open failed.");
        if (done) done();
        return;
    }
    // Only read here, since closing is what raises it; a different value later means a close came
    // in between.
    const std::uint64_t generation = openGeneration_;
    // With two quick opens holding tokens 1 and 2, the result of the first finds 2 in the model
    // and is discarded, whichever load finishes first.
    const std::uint64_t token = ++openToken_;
    setStatusMessage("Probing " + service->rawVideoURL(url).filename().string() + "\u2026");

    // Runs away from the model's thread, so it captures the service, the path and the counters by
    // value and touches no member of the model.
    background_->post([service, url, back = modelReturn(), generation, token, done = std::move(done)]() mutable {
        std::optional<LoadedReelProject> loaded;
        std::string error;
        try {
            loaded = service->load(url);
        } catch (...) {
            // Turned into text here, so that the exception stays inside the job and the message
            // can travel to the model's thread.
            error = errorDescription(std::current_exception());
        }
        // If the model is gone by then, this whole step is dropped, and done with it.
        back.later([=, loaded = std::move(loaded)](EditorModel& model) {
            // A newer open owns the texts and the document now.
            if (token != model.openToken_) {
                if (done) done();
                return;
            }
            if (!loaded) {
                model.setErrorMessage("Could not open: " + error);
                model.setStatusMessage("Open failed.");
                if (done) done();
                return;
            }
            model.opened(token, generation, url, *loaded, done);
        });
    });
}

void EditorModel::opened(std::uint64_t token, std::uint64_t generation, const fs::path& url,
                         const LoadedReelProject& loaded, std::function<void()> done) {
    // The model was closed during the load, so the document, the recent projects and the error
    // text are left alone.
    if (openGeneration_ != generation) {
        if (done) done();
        return;
    }
    // The export offers two rates, so a 24 fps project is edited at 30.
    document_->load(loaded, snapExportFps(loaded.spec.output.fps));
    // Reached only after a successful load, so a project that fails to open is not added.
    services_.resolve(EditorServices::recentProjectsService)->add(url);
    setErrorMessage(std::nullopt);
    // Composed now and carried by value, because the loaded project is only borrowed for this call
    // and the text is shown after the rebuild.
    const std::string summary = std::to_string(loaded.probe.widthPx) + "\u00D7" +
                                std::to_string(loaded.probe.heightPx) + " @ " + NumberText::fixed(loaded.probe.fps, 1) +
                                "fps \u2014 " + std::to_string(loaded.spec.cameraTrack.size()) + " keyframe(s), " +
                                std::to_string(loaded.spec.cuts.size()) + " cut(s).";
    preview_->rebuildNow([back = modelReturn(), token, generation, summary, done] {
        back.now([&](EditorModel& model) {
            // Tested before the generation: once a newer open has begun, closing here would shut
            // the project that open is bringing in.
            if (token != model.openToken_) return;
            // A close during the rebuild emptied the player, but the finished rebuild may have
            // filled it again, so the close is repeated.
            if (model.openGeneration_ != generation) return model.close();
            model.setStatusMessage(summary);
        });
        // Outside the guarded step, so the caller hears of the end even when the result was
        // discarded or the model is gone.
        if (done) done();
    });
}

void EditorModel::close() {
    // Marks the opens in progress as outdated; their later steps compare against this value.
    ++openGeneration_;
    preview_->player().pause();
    preview_->player().replaceCurrentItem(nullptr);
    preview_->setIsPlaying(false);
    // Also raises the document's load token, so work started for this project can tell that it no
    // longer applies.
    document_->setIsLoaded(false);
}

}  // namespace klipo
