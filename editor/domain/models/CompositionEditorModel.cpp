#include "editor/domain/models/CompositionEditorModel.hpp"

#include <fmt/format.h>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionMarks.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/support/FreedMemory.hpp"
#include "core/support/NumberText.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/models/EditorModelSupport.hpp"
#include "editor/domain/models/EditorPreview.hpp"
#include "editor/domain/services/CompositionProjectService.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/services/PathComponents.hpp"
#include "editor/domain/services/RecentProjects.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// "1920×1080 @ 60fps — 4 scene(s), 12.5s."
std::string statusLine(const CompositionSpec& spec) {
    return fmt::format("{}\u00D7{} @ {}fps \u2014 {} scene(s), {}s.", spec.output.widthPx, spec.output.heightPx,
                       spec.output.fps, spec.scenes.size(), NumberText::fixed(CompositionTimeline(spec).totalSec(), 1));
}

bool hasError(const std::vector<CompositionLint::Finding>& findings) {
    for (const auto& finding : findings)
        if (finding.level == CompositionLint::Level::error) return true;
    return false;
}

}  // namespace

CompositionEditorModel::CompositionEditorModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      services_(dependencies.services ? *dependencies.services : ServiceContainer::shared()),
      scheduler_(std::move(dependencies.scheduler)),
      background_(std::move(dependencies.background)),
      previews_(std::move(dependencies.previews)),
      revealer_(std::move(dependencies.revealer)),
      exporter_(std::move(dependencies.exporter)),
      carrier_(std::move(dependencies.carrier)),
      self_(std::make_shared<CompositionEditorModel*>(this)),
      player_(std::move(dependencies.player)) {
    player_->pause();
    const ModelReturn back = modelReturn();
    // Every 1/30 s of playback. While scrubbing, and while a seek of the
    // chain has not landed, the playhead stays where seek(to:) put it: the
    // player's time is that of a seek made earlier, however long the
    // newest takes.
    player_->setPeriodicTimeObserver(MediaTime{20, 600}, [back](double seconds) {
        back.now([seconds](CompositionEditorModel& model) {
            if (!model.scrubQualityOn_ && !model.seekInFlight_ && !model.seekTarget_) model.setCurrentTime(seconds);
            model.setIsPlaying(model.player_->rate() != 0);
        });
    });
    // The preview stops and rewinds at its end; it never loops.
    player_->setEndOfItemObserver([back] {
        back.later([](CompositionEditorModel& model) {
            model.player_->pause();
            model.seek(0);
            model.setIsPlaying(false);
            model.setCurrentTime(0);
        });
    });
}

CompositionEditorModel::~CompositionEditorModel() {
    stopWork();
    player_->setPeriodicTimeObserver(MediaTime{20, 600}, {});
    player_->setEndOfItemObserver({});
    self_.reset();
}

void CompositionEditorModel::stopWork() {
    stop_.request_stop();
    stop_ = std::stop_source();
}

void CompositionEditorModel::waitForWork() { background_->waitForDone(); }

fs::path CompositionEditorModel::carrierURL() {
    static const fs::path url = cachedFileURL("preview-carrier.mov");
    return url;
}

CompositionEditorModel::ModelReturn CompositionEditorModel::modelReturn() const { return {scheduler_, self_}; }

void CompositionEditorModel::open(const fs::path& url, std::function<void()> done) {
    close();
    const std::uint64_t generation = openGeneration_;

    LoadedCompositionProject loaded;
    try {
        loaded = services_.resolve(EditorServices::compositionProjectService)->load(url);
    } catch (...) {
        setErrorMessage("Could not open: " + errorDescription(std::current_exception()));
        setStatusMessage("Open failed.");
        if (done) done();
        return;
    }
    setBundleURL(loaded.bundleURL);

    // The findings only decide whether the resolved composition is held.
    // Each resolution copies the whole document, so one without beat or mark
    // times is not resolved at all: a document of a million keyframes costs
    // the window a second a copy.
    CompositionSpec document = std::move(loaded.spec);
    std::optional<CompositionBeats::Result> beats;
    if (CompositionBeats::containsBeatRefs(document)) beats = CompositionBeats::resolve(document);
    const bool beatsFailed = beats && hasError(beats->findings);
    // The status line describes the composition as loaded. Beat lengths count
    // in seconds there, or a beat-timed document reads 0.0s.
    const std::string line = statusLine(beats && !beatsFailed ? beats->spec : document);
    if (!beatsFailed) {
        const CompositionSpec& timed = beats ? beats->spec : document;
        if (CompositionMarks::containsMarkRefs(timed)) {
            CompositionMarks::Result marks = CompositionMarks::resolve(timed, loaded.bundleURL);
            if (!hasError(marks.findings)) document = std::move(marks.spec);
        } else if (beats) {
            document = std::move(beats->spec);
        }
    }
    setSpec(std::move(document));

    clearSelection();
    setIsLoaded(true);
    setErrorMessage(std::nullopt);
    services_.resolve(EditorServices::recentProjectsService)->add(url);

    // Written only when no close or later open came in while the preview was
    // being built.
    refreshNow([this, generation, line, done = std::move(done)] {
        if (openGeneration_ == generation) setStatusMessage(line);
        if (done) done();
    });
}

void CompositionEditorModel::close() {
    openGeneration_ += 1;
    if (refreshTask_) refreshTask_->cancel();
    // Nothing of a live edit or of the stash may reach the next document
    // at the same positions.
    dropLiveEdits();
    setScene3DStash({});
    removeAllRenderers();
    refreshEpoch_ += 1;
    player_->pause();
    player_->replaceCurrentItem(nullptr);
    setIsPlaying(false);
    setIsLoaded(false);
    setHasUnsavedChanges(false);
    setBundleURL(std::nullopt);
    built_.reset();
    lastStructuralKey_.clear();
    setSelectedSceneIndex(std::nullopt);
    setSelectedLayerIndex(std::nullopt);
    setOutputDuration(0);
    setCurrentTime(0);
    setStatusMessage({});
    // What the document's preview and pictures held is free now.
    returnFreedMemory();
}

void CompositionEditorModel::save() {
    if (!bundleURL_) return;
    try {
        services_.resolve(EditorServices::compositionProjectService)->save(spec_, *bundleURL_);
    } catch (...) {
        setErrorMessage("Save failed: " + saveErrorDescription(std::current_exception()));
        return;
    }
    setHasUnsavedChanges(false);
    setStatusMessage("Saved composition.json.");
}

void CompositionEditorModel::clearSelection() {
    setSelectedSceneIndex(std::nullopt);
    setSelectedLayerIndex(std::nullopt);
}

std::string CompositionEditorModel::documentName() const {
    return bundleURL_ ? nameWithoutExtension(*bundleURL_) : "composition";
}

void CompositionEditorModel::removeAllRenderers() {
    if (previews_) previews_->removeAllRenderers();
}

void CompositionEditorModel::setErrorMessage(std::optional<std::string> message) {
    assign(errorMessage_, std::move(message), &CompositionEditorModel::errorMessageChanged);
}

void CompositionEditorModel::setExportSheetPresented(bool presented) {
    assign(exportSheetPresented_, presented, &CompositionEditorModel::exportSheetPresentedChanged);
}

void CompositionEditorModel::setExportRequested(bool requested) {
    assign(exportRequested_, requested, &CompositionEditorModel::exportRequestedChanged);
}

void CompositionEditorModel::setExportPanelPresented(bool presented) {
    assign(exportPanelPresented_, presented, &CompositionEditorModel::exportPanelPresentedChanged);
}

void CompositionEditorModel::setExportFormat(ExportFormat format) {
    assign(exportFormat_, format, &CompositionEditorModel::exportFormatChanged);
}

void CompositionEditorModel::setExportVideoCodec(VideoCodec codec) {
    assign(exportVideoCodec_, codec, &CompositionEditorModel::exportVideoCodecChanged);
}

void CompositionEditorModel::setExportContainer(OutputConfig::Container container) {
    assign(exportContainer_, container, &CompositionEditorModel::exportContainerChanged);
}

void CompositionEditorModel::setExportResolution(ResolutionPreset resolution) {
    assign(exportResolution_, resolution, &CompositionEditorModel::exportResolutionChanged);
}

}  // namespace klipo
