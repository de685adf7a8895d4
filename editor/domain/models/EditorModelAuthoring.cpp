/*
 * Carries out the editing commands on the composition held in spec_. Structural edits run on a
 * copy of the spec through selectingEdit or checkedEdit and reach update() only if the authoring
 * helper accepts them, while content and music edits go straight into update(). Pixel bindings
 * translate between stored values and on-screen pixels, using layer sizes that come from caches.
 * Picture sizes and beat analysis are worked out on background_ and come back to the model through
 * modelReturn(). The last part replaces the whole document, either from a ready spec or from JSON
 * text.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/authoring/ContentSizeCache.hpp"
#include "core/authoring/LayerAuthoring.hpp"
#include "core/authoring/MusicAuthoring.hpp"
#include "core/authoring/SpecJsonText.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "render/audio/MusicAnalyzer.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionContentSize.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

// --- Shared shapes of an authoring edit

bool CompositionEditorModel::selectingEdit(const std::function<bool(CompositionSpec&, AuthoringSelection&)>& edit) {
    // The edit works on a copy, so when it returns false neither the document nor the selection
    // has changed and update() is not called.
    CompositionSpec edited = spec_;
    // Starts from the current selection, so an edit that leaves it alone keeps the same scene and
    // layer selected.
    AuthoringSelection selection{selectedSceneIndex_, selectedLayerIndex_};
    if (!edit(edited, selection)) return false;
    // Moves out of the local copy, so update() has to run this lambda before it returns and no
    // more than once.
    update([&](CompositionSpec& spec) { spec = std::move(edited); });
    // The selection is set after the update because its indexes count in the edited document; a
    // newly added scene does not exist in the old one.
    setSelectedSceneIndex(selection.scene);
    setSelectedLayerIndex(selection.layer);
    return true;
}

// Same copy-then-commit scheme as selectingEdit, but the selection stays as it is. It suits edits
// that do not shift scene or layer indexes.
bool CompositionEditorModel::checkedEdit(const std::function<bool(CompositionSpec&)>& edit) {
    CompositionSpec edited = spec_;
    if (!edit(edited)) return false;
    update([&](CompositionSpec& spec) { spec = std::move(edited); });
    return true;
}

// --- Scenes and layers

CompositionEditorModel::ContentKind CompositionEditorModel::contentKind(const CompositionLayer& layer) {
    return ContentKinds::of(layer);
}

// The result of selectingEdit is dropped, here and in the other commands: a refused edit does
// nothing and the caller is not told.
void CompositionEditorModel::addScene() {
    selectingEdit([](CompositionSpec& s, AuthoringSelection& sel) { return SceneAuthoring::addScene(s, sel); });
}

void CompositionEditorModel::duplicateScene(std::int64_t scene) {
    selectingEdit(
        [&](CompositionSpec& s, AuthoringSelection& sel) { return SceneAuthoring::duplicateScene(s, sel, scene); });
}

void CompositionEditorModel::removeScene(std::int64_t scene) {
    selectingEdit(
        [&](CompositionSpec& s, AuthoringSelection& sel) { return SceneAuthoring::removeScene(s, sel, scene); });
}

void CompositionEditorModel::moveScene(std::int64_t from, std::int64_t to) {
    selectingEdit(
        [&](CompositionSpec& s, AuthoringSelection& sel) { return SceneAuthoring::moveScene(s, sel, from, to); });
}

// Uses checkedEdit because no scene is added, removed or moved, so the selected indexes keep their
// meaning.
void CompositionEditorModel::setSceneBackgroundOverride(std::int64_t scene, bool enabled) {
    checkedEdit([&](CompositionSpec& s) { return SceneAuthoring::setSceneBackgroundOverride(s, scene, enabled); });
}

void CompositionEditorModel::addLayer(std::int64_t scene, ContentKind kind) {
    selectingEdit(
        [&](CompositionSpec& s, AuthoringSelection& sel) { return SceneAuthoring::addLayer(s, sel, scene, kind); });
}

void CompositionEditorModel::duplicateLayer(std::int64_t scene, std::int64_t layer) {
    selectingEdit([&](CompositionSpec& s, AuthoringSelection& sel) {
        return SceneAuthoring::duplicateLayer(s, sel, scene, layer);
    });
}

// Both from and to are layer positions inside the one given scene. The helper gets the selection
// as well, since moving layers can change which index the selected one has.
void CompositionEditorModel::reorderLayer(std::int64_t scene, std::int64_t from, std::int64_t to) {
    selectingEdit([&](CompositionSpec& s, AuthoringSelection& sel) {
        return SceneAuthoring::reorderLayer(s, sel, scene, from, to);
    });
}

void CompositionEditorModel::setLayerContentKind(std::int64_t scene, std::int64_t layer, ContentKind kind) {
    checkedEdit([&](CompositionSpec& s) { return SceneAuthoring::setLayerContentKind(s, scene, layer, kind); });
}

void CompositionEditorModel::setSceneDurationRescaling(std::int64_t scene, double seconds) {
    checkedEdit([&](CompositionSpec& s) { return SceneAuthoring::setSceneDurationRescaling(s, scene, seconds); });
}

// --- Content, phases and effects

void CompositionEditorModel::updateText(std::int64_t scene, std::int64_t layer,
                                        const std::function<void(TextContent&)>& edit) {
    // The five content updates make the same updateContent call; the parameter type of the edit
    // function tells it which kind of content is meant. Unlike checkedEdit, there is no way to
    // refuse here, so update() runs in every case.
    update([&](CompositionSpec& s) { LayerAuthoring::updateContent(s, scene, layer, edit); });
}

void CompositionEditorModel::updateImage(std::int64_t scene, std::int64_t layer,
                                         const std::function<void(ImageContent&)>& edit) {
    update([&](CompositionSpec& s) { LayerAuthoring::updateContent(s, scene, layer, edit); });
}

void CompositionEditorModel::updateVideo(std::int64_t scene, std::int64_t layer,
                                         const std::function<void(VideoContent&)>& edit) {
    update([&](CompositionSpec& s) { LayerAuthoring::updateContent(s, scene, layer, edit); });
}

void CompositionEditorModel::updateShape(std::int64_t scene, std::int64_t layer,
                                         const std::function<void(ShapeContent&)>& edit) {
    update([&](CompositionSpec& s) { LayerAuthoring::updateContent(s, scene, layer, edit); });
}

void CompositionEditorModel::updateFill(std::int64_t scene, std::int64_t layer,
                                        const std::function<void(BackgroundFill&)>& edit) {
    update([&](CompositionSpec& s) { LayerAuthoring::updateContent(s, scene, layer, edit); });
}

KineticPhase CompositionEditorModel::enterPhase(std::int64_t scene, std::int64_t layer) const {
    return LayerAuthoring::enterPhase(spec_, scene, layer);
}

KineticPhase CompositionEditorModel::exitPhase(std::int64_t scene, std::int64_t layer) const {
    return LayerAuthoring::exitPhase(spec_, scene, layer);
}

void CompositionEditorModel::setEnterPhase(std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase) {
    // Capturing by reference is enough, because checkedEdit runs the edit before it returns.
    checkedEdit([&](CompositionSpec& s) { return LayerAuthoring::setEnterPhase(s, scene, layer, phase); });
}

void CompositionEditorModel::setExitPhase(std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase) {
    checkedEdit([&](CompositionSpec& s) { return LayerAuthoring::setExitPhase(s, scene, layer, phase); });
}

const std::vector<std::string>& CompositionEditorModel::effectKinds() { return LayerAuthoring::effectKinds(); }

std::optional<LayerEffect> CompositionEditorModel::defaultEffect(std::string_view kind) {
    return LayerAuthoring::defaultEffect(kind);
}

void CompositionEditorModel::addEffect(std::int64_t scene, std::int64_t layer, std::string_view kind) {
    checkedEdit([&](CompositionSpec& s) { return LayerAuthoring::addEffect(s, scene, layer, kind); });
}

void CompositionEditorModel::removeEffect(std::int64_t scene, std::int64_t layer, std::int64_t effect) {
    checkedEdit([&](CompositionSpec& s) { return LayerAuthoring::removeEffect(s, scene, layer, effect); });
}

void CompositionEditorModel::setEffect(std::int64_t scene, std::int64_t layer, std::int64_t effect,
                                       LayerEffect value) {
    checkedEdit([&](CompositionSpec& s) { return LayerAuthoring::setEffect(s, scene, layer, effect, value); });
}

// --- Pixel bindings

namespace {

// The output height the text size is a fraction of; 1 for an empty frame.
double textHeightPx(const CompositionSpec& spec) {
    // Negative heights count as 1 too. The text size setter divides by this value, so it must not
    // become 0.
    return static_cast<double>(std::max<std::int64_t>(spec.output.heightPx, 1));
}

}  // namespace

// Shows the stored height fraction as pixels and converts back on write. With an output height of
// 1080, a fraction of 0.1 reads as 108, and writing 54 stores 0.05. Both functions capture this,
// so the binding must not outlive the model, and they look the layer up by index on each call, so
// after a reorder they address whichever layer then stands there.
CompositionEditorModel::SpecBinding<double> CompositionEditorModel::textSizePixelsBinding(std::int64_t scene,
                                                                                         std::int64_t layer) {
    return {[this, scene, layer] {
                const CompositionLayer* target = SceneAuthoring::layerAt(spec_, scene, layer);
                // A missing layer and a layer without text both read as 0.
                const TextContent* text = target ? target->content.asText() : nullptr;
                return text ? text->sizeFraction * textHeightPx(spec_) : 0.0;
            },
            [this, scene, layer](double pixels) {
                // Leaves before updateText, which would run update() even when there is no such
                // layer.
                if (!SceneAuthoring::hasLayer(spec_, scene, layer)) return;
                const double height = textHeightPx(spec_);
                updateText(scene, layer, [&](TextContent& text) { text.sizeFraction = pixels / height; });
            }};
}

// The stored position is the centre of the content, while this binding works with its left or top
// edge. A centre x of 500 with a width of 200 reads as 400, and writing 100 moves the centre to
// 200. While the size is still zero, edge and centre coincide.
CompositionEditorModel::SpecBinding<double> CompositionEditorModel::originBinding(std::int64_t scene,
                                                                                 std::int64_t layer, Axis axis) {
    return {[this, scene, layer, axis] {
                const CompositionLayer* target = SceneAuthoring::layerAt(spec_, scene, layer);
                if (!target) return 0.0;
                const LogicalSize size = layerContentSize(scene, layer);
                return axis == Axis::horizontal ? target->position.x - size.width * 0.5
                                                : target->position.y - size.height * 0.5;
            },
            [this, scene, layer, axis](double origin) {
                // Needed for more than an early exit: the update below dereferences the result of
                // layerAt without a null check.
                if (!SceneAuthoring::hasLayer(spec_, scene, layer)) return;
                // Measured before the change: the edge moves, the size stays.
                const LogicalSize size = layerContentSize(scene, layer);
                // Looks the layer up again in the spec that update() passes in, so the change
                // lands in the copy being edited. Only the chosen axis is written; the other
                // coordinate stays.
                update([&](CompositionSpec& s) {
                    PixelPoint& position = SceneAuthoring::layerAt(s, scene, layer)->position;
                    if (axis == Axis::horizontal)
                        position.x = origin + size.width * 0.5;
                    else
                        position.y = origin + size.height * 0.5;
                });
            }};
}

// Images take their own route because their size depends on a file that is read in the background.
// Other content goes through the cache under a signature built from the layer and the output
// settings, with a measuring function supplied for when the cache needs one. A missing layer gives
// a zero size.
LogicalSize CompositionEditorModel::layerContentSize(std::int64_t scene, std::int64_t layer) {
    const CompositionLayer* target = SceneAuthoring::layerAt(spec_, scene, layer);
    if (!target) return {};
    if (const ImageContent* image = target->content.asImage()) return imageContentSize(scene, layer, *image);
    return ContentSizeCache::size(contentSizeCache_, sizeSignature(*target, spec_.output), [&] {
        // Without an installed measure the size is zero instead of a call to an empty function,
        // which would throw.
        return contentMeasure_ ? contentMeasure_(*target, spec_, bundleURL_) : LogicalSize{};
    });
}

std::string CompositionEditorModel::sizeSignature(const CompositionLayer& layer, const CompositionOutput& output) {
    return ContentSizeCache::sizeSignature(layer, output);
}

void CompositionEditorModel::setContentMeasure(ContentMeasure measure) { contentMeasure_ = std::move(measure); }

void CompositionEditorModel::setPictureSizeReader(PictureSizeReader read) { pictureSizeReader_ = std::move(read); }

std::optional<LogicalSize> CompositionEditorModel::readPictureSize(const std::filesystem::path& file,
                                                                   std::stop_token stop) {
    // The stop token is handed on to the file read, so a read can be told to end early. A read
    // without a size becomes an empty optional, which imageContentSize treats as a known failure.
    const ImageFile::SizeRead read = ImageFile::readSize(file, std::move(stop));
    if (!read.size) return std::nullopt;
    return LogicalSize{double(read.size->width), double(read.size->height)};
}

// Does not wait for the picture's dimensions. If they are not known yet, it posts a read, returns
// the last size computed for this layer position, and contentSizesChanged later tells listeners to
// ask again.
LogicalSize CompositionEditorModel::imageContentSize(std::int64_t scene, std::int64_t layer,
                                                     const ImageContent& image) {
    // Names the position and not the picture, for example "2/0" for scene 2, layer 0. When the
    // image path changes, the layer therefore keeps its previous size until the new file has been
    // read, instead of dropping to zero in between.
    const std::string key = fmt::format("{}/{}", scene, layer);
    // Readings are stored by file stamp, so layers that show the same file share one reading.
    const FileStamp file = FileStamp::of(CompositionAssets::resolve(image.path, bundleURL_));
    const auto known = pictureSizes_.find(file);
    if (known == pictureSizes_.end()) {
        // insert reports true only for a stamp not yet in the set, so repeated calls during a
        // pending read do not post it again.
        if (pictureSizesAsked_.insert(file).second) {
            // The job carries its own copies of the reader, the stamp and the stop token and does
            // not capture this. The model's maps are touched only in the callback that receives
            // the model.
            background_->post([read = pictureSizeReader_, file, back = modelReturn(), stop = stop_.get_token()] {
                std::optional<LogicalSize> size;
                // An exception leaves size empty and the callback still gets queued, so the asked
                // mark is removed after a failed read as well.
                try {
                    size = read(file.path, stop);
                } catch (const std::exception&) {
                }
                back.later([file, size](CompositionEditorModel& model) {
                    // Once the mark is gone, the file can be asked for again after its entry has
                    // been cleared from pictureSizes_.
                    model.pictureSizesAsked_.erase(file);
                    // Documents name the files: bounded.
                    if (model.pictureSizes_.size() >= 256) model.pictureSizes_.clear();
                    // An empty size is stored too. The failure then counts as known, and later
                    // calls do not start a new read each time.
                    model.pictureSizes_[file] = size;
                    emit model.contentSizesChanged();
                });
            });
        }
        // Before the first result for this position there is nothing to fall back on, and the size
        // is zero.
        const auto last = lastImageSizes_.find(key);
        return last == lastImageSizes_.end() ? LogicalSize{} : last->second;
    }
    LogicalSize size;
    // A file known to have no readable size gives zero, and that zero also replaces the remembered
    // last size below.
    if (known->second) {
        // Only the raw picture dimensions are cached. The layer size is derived from them on each
        // call, so changes to the image settings or the spec take effect without reading the file
        // again.
        const CompositionContentSize::Size s = CompositionContentSize::ofImage(image, known->second->width,
                                                                                known->second->height, spec_);
        size = {s.width, s.height};
    }
    // Keeps the map bounded. Clearing comes before the insert so the new entry survives, and the
    // loss is small: other positions merely lack a fallback until their size is computed again.
    if (lastImageSizes_.size() >= 256) lastImageSizes_.clear();
    lastImageSizes_[key] = size;
    return size;
}

// Reads no model state and takes its parameters in the order in which layerContentSize calls
// contentMeasure_.
LogicalSize CompositionEditorModel::measureContent(const CompositionLayer& layer, const CompositionSpec& spec,
                                                   const std::optional<std::filesystem::path>& assetRoot) {
    const CompositionContentSize::Size size = CompositionContentSize::of(layer, spec, assetRoot);
    return LogicalSize{size.width, size.height};
}

// --- Music and sound cues

void CompositionEditorModel::setMusicEnabled(bool enabled) {
    update([&](CompositionSpec& s) { MusicAuthoring::setMusicEnabled(s, enabled); });
}

void CompositionEditorModel::updateMusic(const std::function<void(MusicBed&)>& edit) {
    update([&](CompositionSpec& s) { MusicAuthoring::updateMusic(s, edit); });
}

void CompositionEditorModel::addSoundCue() {
    // Copied before the update, so the cue goes where the playhead stood when the command was
    // given, whatever update() does to the current time.
    const double playhead = currentTime_;
    update([&](CompositionSpec& s) { MusicAuthoring::addSoundCue(s, playhead); });
}

void CompositionEditorModel::removeSoundCue(std::int64_t cue) {
    update([&](CompositionSpec& s) { MusicAuthoring::removeSoundCue(s, cue); });
}

void CompositionEditorModel::updateSoundCue(std::int64_t cue, const std::function<void(SoundCue&)>& edit) {
    update([&](CompositionSpec& s) { MusicAuthoring::updateSoundCue(s, cue, edit); });
}

void CompositionEditorModel::setMusicAnalyzer(MusicAnalysis analyzer) { musicAnalyzer_ = std::move(analyzer); }

// Runs the analysis in the background and writes the beat grid when the result comes back. With no
// music file, done is called at once, before this method returns; otherwise it is called later, so
// callers must cope with both.
void CompositionEditorModel::analyzeMusicGrid(std::function<void()> done) {
    const std::optional<std::filesystem::path> file = MusicAuthoring::musicFile(spec_, bundleURL_);
    if (!file) {
        if (done) done();
        return;
    }
    // Dereferenced without checks, which relies on musicFile returning a file only when the spec
    // has audio with music. The path is kept as written now because the spec may have changed by
    // the time a failure message needs it.
    const std::string pathAsWritten = spec_.audio->music->path;
    setIsAnalyzingMusic(true);
    // A result belongs to the document it was started for: after a close or
    // another open it would write one file's tempo into another document.
    const std::uint64_t generation = openGeneration_;
    // Falls back to MusicAnalyzer if no analyzer was set. The job gets a copy, so a later
    // setMusicAnalyzer affects the next analysis and not one already running.
    const MusicAnalysis analyzer =
        musicAnalyzer_ ? musicAnalyzer_
                       : MusicAnalysis([](const std::filesystem::path& url) { return MusicAnalyzer::analyze(url); });
    // mutable lets done be moved on into the return callback; in a const closure the move would
    // silently become a copy.
    background_->post([back = modelReturn(), analyzer, file = *file, pathAsWritten, generation,
                       done = std::move(done)]() mutable {
        std::optional<BeatAnalysis> analysis;
        // Whatever the analyzer throws ends here and leaves analysis empty, so it is reported like
        // an unusable result and the callback below still runs.
        try {
            analysis = analyzer(file);
        } catch (...) {
        }
        back.later([analysis = std::move(analysis), pathAsWritten, generation,
                    done = std::move(done)](CompositionEditorModel& model) {
            // Guards only the messages and the spec edit. Resetting the flag and calling done stay
            // outside, or switching documents during an analysis would leave the model marked as
            // analyzing and the caller waiting.
            if (generation == model.openGeneration_) {
                if (!analysis || !MusicAuthoring::isUsable(*analysis)) {
                    model.setErrorMessage(MusicAuthoring::analysisFailedMessage(pathAsWritten));
                } else {
                    // Applied to the spec as it is now, not to a copy from the start of the
                    // analysis, so edits made in the meantime are kept.
                    model.update([&](CompositionSpec& s) { MusicAuthoring::applyBeatGrid(s, *analysis); });
                    model.setStatusMessage(MusicAuthoring::beatGridStatus(*analysis));
                }
            }
            model.setIsAnalyzingMusic(false);
            if (done) done();
        });
    });
}

// --- Property tracks and keyframes

TrackAuthoring::ValueRange CompositionEditorModel::trackValueRange(AnimProperty property) {
    return TrackAuthoring::trackValueRange(property);
}

double CompositionEditorModel::trackIdentity(AnimProperty property) { return TrackAuthoring::trackIdentity(property); }

// Measured on the current spec_ at each call, so the answer follows later timing edits.
double CompositionEditorModel::layerWindowLength(std::int64_t scene, std::int64_t layer) const {
    return TrackAuthoring::layerWindowLength(spec_, scene, layer);
}

bool CompositionEditorModel::canAddTrack(std::int64_t scene, std::int64_t layer, AnimProperty property) const {
    return TrackAuthoring::canAddTrack(spec_, scene, layer, property);
}

// Track and keyframe commands use checkedEdit because the selection consists of a scene and a
// layer index, and neither shifts when tracks or keyframes come and go.
void CompositionEditorModel::addTrack(std::int64_t scene, std::int64_t layer, AnimProperty property) {
    checkedEdit([&](CompositionSpec& s) { return TrackAuthoring::addTrack(s, scene, layer, property); });
}

void CompositionEditorModel::removeTrack(std::int64_t scene, std::int64_t layer, std::int64_t track) {
    checkedEdit([&](CompositionSpec& s) { return TrackAuthoring::removeTrack(s, scene, layer, track); });
}

void CompositionEditorModel::addKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t track, double atT) {
    checkedEdit([&](CompositionSpec& s) { return TrackAuthoring::addKeyframe(s, scene, layer, track, atT); });
}

void CompositionEditorModel::removeKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t track,
                                            std::int64_t keyframe) {
    checkedEdit([&](CompositionSpec& s) { return TrackAuthoring::removeKeyframe(s, scene, layer, track, keyframe); });
}

void CompositionEditorModel::setKeyframeTime(std::int64_t scene, std::int64_t layer, std::int64_t track,
                                             std::int64_t keyframe, double toT) {
    checkedEdit(
        [&](CompositionSpec& s) { return TrackAuthoring::setKeyframeTime(s, scene, layer, track, keyframe, toT); });
}

// As with each checkedEdit command, one call copies the whole spec, so a continuous change made in
// many small steps pays for a copy per step.
void CompositionEditorModel::setKeyframeValue(std::int64_t scene, std::int64_t layer, std::int64_t track,
                                              std::int64_t keyframe, double toValue) {
    checkedEdit([&](CompositionSpec& s) {
        return TrackAuthoring::setKeyframeValue(s, scene, layer, track, keyframe, toValue);
    });
}

void CompositionEditorModel::setKeyframeEase(std::int64_t scene, std::int64_t layer, std::int64_t track,
                                             std::int64_t keyframe, TimingCurve ease) {
    checkedEdit(
        [&](CompositionSpec& s) { return TrackAuthoring::setKeyframeEase(s, scene, layer, track, keyframe, ease); });
}

// --- The document as JSON text

void CompositionEditorModel::loadInMemory(CompositionSpec spec, std::filesystem::path assetRoot,
                                          std::function<void()> done) {
    // Closes the old document before anything of the new one is set.
    close();
    // Read after close(), so a change that close() makes to the counter is already included. Taken
    // earlier, it could make this load's own refresh look outdated.
    const std::uint64_t generation = openGeneration_;
    // Built before the spec is moved away on the next line.
    std::string status = SpecJsonText::inMemoryStatus(spec);
    setSpec(std::move(spec));
    setBundleURL(std::move(assetRoot));
    clearSelection();
    // Set once the spec, the asset root and the cleared selection are in place, so whoever reacts
    // to the loaded state finds the new document complete.
    setIsLoaded(true);
    setErrorMessage(std::nullopt);
    // The status is shown only if the same document is still open when the refresh ends; done is
    // called either way.
    refreshNow([this, generation, status = std::move(status), done = std::move(done)] {
        if (generation == openGeneration_) setStatusMessage(status);
        if (done) done();
    });
}

std::string CompositionEditorModel::specJSONText() const { return SpecJsonText::text(spec_); }

// Returns nothing on success and the error message on failure. The text is decoded completely
// before the document is touched, so bad input leaves the current spec as it was.
std::optional<std::string> CompositionEditorModel::applySpecJSON(std::string_view text) {
    std::variant<CompositionSpec, std::string> decoded = SpecJsonText::decode(text, bundleURL_);
    if (std::string* message = std::get_if<std::string>(&decoded)) return std::move(*message);
    // Goes through update() like any other edit, whereas loadInMemory closes the document and sets
    // a new spec. The bundle location stays the same.
    update([&](CompositionSpec& spec) { spec = std::move(std::get<CompositionSpec>(decoded)); });
    // The new text may hold fewer scenes or layers than before, for example two scenes while index
    // 4 is selected. This must follow the update, since the limits come from the new spec.
    clampSelectionToSpec();
    return std::nullopt;
}

}  // namespace klipo
