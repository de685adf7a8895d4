#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/authoring/DeviceAuthoring.hpp"
#include "core/authoring/DeviceKeyframes.hpp"
#include "core/authoring/DeviceLiveEdit.hpp"
#include "core/authoring/SceneAuthoring.hpp"
#include "core/authoring/TrackAuthoring.hpp"
#include "core/choreography/DeviceGizmoMath.hpp"
#include "core/composition/BeatAnalysis.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/support/FileStamp.hpp"
#include "core/support/Files.hpp"
#include "core/timeline/BeatGrid.hpp"
#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/export/ExportSettings.hpp"
#include "editor/domain/models/EditorScheduler.hpp"
#include "editor/domain/models/ModelReturn.hpp"
#include "editor/domain/models/ObservedField.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

class ServiceContainer;
class Image;
class ImageContext;
struct DeviceMotion;
class EditorPlayer;
class EditorPreview;
class EditorPreviewFactory;
class FileRevealer;
struct Raster;

// The observable state behind the editor window: the one open composition,
// its bundle, the selection, the preview player and playhead, the built
// preview and the export settings. One instance lives as long as the
// program; everything runs on the thread it belongs to ("the model's
// thread"). Observed fields are properties whose setters store and notify
// only on a change; `update` notifies for the composition on every call.
// Work that blocks (preview builds, renders) runs on the background work and
// comes back through the scheduler's queue; results of an open or refresh
// that has been overtaken are dropped (`openGeneration`, `refreshEpoch`).
class CompositionEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> bundleURL READ bundleURL NOTIFY bundleURLChanged)
    Q_PROPERTY(klipo::CompositionSpec spec READ spec NOTIFY specChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY hasUnsavedChangesChanged)
    Q_PROPERTY(Scene3DStash scene3DStash READ scene3DStash NOTIFY scene3DStashChanged)
    Q_PROPERTY(double outputDuration READ outputDuration NOTIFY outputDurationChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(std::optional<std::int64_t> selectedSceneIndex READ selectedSceneIndex NOTIFY selectedSceneIndexChanged)
    Q_PROPERTY(std::optional<std::int64_t> selectedLayerIndex READ selectedLayerIndex NOTIFY selectedLayerIndexChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::string statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isAnalyzingMusic READ isAnalyzingMusic NOTIFY isAnalyzingMusicChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportProgressChanged)
    Q_PROPERTY(bool exportSheetPresented READ exportSheetPresented WRITE setExportSheetPresented NOTIFY exportSheetPresentedChanged)
    Q_PROPERTY(bool exportRequested READ exportRequested WRITE setExportRequested NOTIFY exportRequestedChanged)
    Q_PROPERTY(bool exportPanelPresented READ exportPanelPresented WRITE setExportPanelPresented NOTIFY exportPanelPresentedChanged)
    Q_PROPERTY(klipo::ExportFormat exportFormat READ exportFormat WRITE setExportFormat NOTIFY exportFormatChanged)
    Q_PROPERTY(klipo::VideoCodec exportVideoCodec READ exportVideoCodec WRITE setExportVideoCodec NOTIFY exportVideoCodecChanged)
    Q_PROPERTY(klipo::OutputConfig::Container exportContainer READ exportContainer WRITE setExportContainer NOTIFY exportContainerChanged)
    Q_PROPERTY(klipo::ResolutionPreset exportResolution READ exportResolution WRITE setExportResolution NOTIFY exportResolutionChanged)
    Q_PROPERTY(std::shared_ptr<const klipo::Raster> liveFrame READ liveFrame NOTIFY liveFrameChanged)
    Q_PROPERTY(double previewOverscan READ previewOverscan NOTIFY previewOverscanChanged)
    Q_PROPERTY(klipo::NormalizedVec2 previewPan READ previewPan NOTIFY previewPanChanged)

public:
    using Scene3DStash = DeviceAuthoring::Scene3DStash;

    // What the model works with; the application passes the real ones,
    // tests pass fakes.
    struct Dependencies {
        ServiceContainer* services = nullptr;  // null: the process's container
        std::shared_ptr<EditorScheduler> scheduler;
        std::shared_ptr<BackgroundWork> background;
        std::shared_ptr<EditorPlayer> player;
        std::shared_ptr<EditorPreviewFactory> previews;
        std::shared_ptr<FileRevealer> revealer;
        std::shared_ptr<CompositionExport::Engine> exporter;  // none: exports fail
        std::filesystem::path carrier = carrierURL();
    };

    // One span of the timeline strip, in composition seconds.
    struct SceneSpan {
        std::int64_t index = 0;
        std::string name;
        double start = 0;
        double end = 0;
        bool operator==(const SceneSpan&) const = default;
    };

    // A value inside the composition that an inspector control edits.
    template <class T>
    struct SpecBinding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    static constexpr double immediateRefreshThresholdSec = 0.25;
    static constexpr std::chrono::milliseconds trailingDelay{120};
    static constexpr std::chrono::milliseconds scrubEndDelay{300};
    // How long the seek chain waits for a player seek's completion before
    // it goes on without it. A frame slower than this under load only has
    // its seek replaced by the newer one, as a drag does anyway.
    static constexpr std::chrono::milliseconds chainedSeekLimit{2000};
    static constexpr double noOverscan = 0.999;
    // The status line while a preview carrier clip is written.
    static constexpr std::string_view preparingPreviewMessage = "Preparing the preview\u2026";
    static constexpr double minLayerWindowSec = 0.1;
    static constexpr std::int64_t exportFpsOptions[] = {24, 30, 60};

    explicit CompositionEditorModel(Dependencies dependencies, QObject* parent = nullptr);
    ~CompositionEditorModel() override;

    // "Klipo/preview-carrier.mov" in the user's cache folder (the temporary
    // folder without one); decided once per run. The carrier clips lie beside
    // it, one per length ("preview-carrier-95s.mov").
    static std::filesystem::path carrierURL();

    // Stops the exports and preview builds running on the background work
    // now (quit, log-out): they end early with a failure. Later ones run as
    // usual.
    void stopWork();
    // Waits until the work running on the background work now has ended
    // (an export's file removed, a build let go of).
    void waitForWork();

    // --- Document lifecycle
    // Closes the current document first, without asking. Failures end in
    // errorMessage and statusMessage; `done` runs once the first preview
    // refresh has ended (or at once when the load failed).
    void open(const std::filesystem::path& url, std::function<void()> done = {});
    void close();
    // Success shows as hasUnsavedChanges turning false.
    void save();
    void clearSelection();
    // The bundle's name without its extension, "composition" without one.
    std::string documentName() const;

    // --- Edits and preview refresh
    void update(const std::function<void(CompositionSpec&)>& edit);
    // Every set marks the document unsaved and schedules a refresh, even of
    // an unchanged value. `path` returns the edited value inside the spec.
    template <class T, class Path>
    SpecBinding<T> binding(Path path) {
        return {[this, path] { return T(path(spec_)); },
                [this, path](T value) { update([&](CompositionSpec& s) { path(s) = std::move(value); }); }};
    }
    void scheduleRefresh();
    // `done` runs when the refresh has ended, whichever way.
    void refreshNow(std::function<void()> done = {});
    // The composition the preview shows for the current overscan.
    CompositionSpec overscanned(const CompositionSpec& spec) const;
    std::optional<DevicePlacementSpec> overscannedPlacement(const std::optional<DevicePlacementSpec>& placement) const;

    // --- Preview view
    // Held to 0.1 … 1.0; refreshes through the debounce.
    void setPreviewOverscan(double overscan);
    // Multiplies the overscan and shows it live; the preview is rebuilt for
    // it 250 ms after the last step.
    void zoomPreview(double factor);
    // Stored for the view; nothing in the model reads it.
    void setPreviewPan(double x, double y);
    // Overscan 1, pan zero, refresh.
    void resetPreviewView();

    // --- Playback
    void togglePlay();
    void seek(double seconds);

    // --- Selection and timeline editing
    std::vector<SceneSpan> sceneSpans() const;
    std::optional<BeatGrid> beatGrid() const;
    void selectScene(std::int64_t index, bool seekToScene);
    void selectLayer(std::int64_t scene, std::int64_t layer);
    void moveLayer(std::int64_t scene, std::int64_t layer, double toFromSec);
    void setLayerStart(std::int64_t scene, std::int64_t layer, double toSec);
    void setLayerEnd(std::int64_t scene, std::int64_t layer, double toSec);
    void deleteLayer(std::int64_t scene, std::int64_t layer);
    std::optional<CompositionLayer> layerIfPresent(std::int64_t scene, std::int64_t layer) const;
    double sceneStartSec(std::int64_t scene) const;
    double layerStartSec(std::int64_t scene, std::int64_t layer) const;

    // --- Export
    ReelExporter::Dimensions exportTargetDimensions() const;
    // "1080 × 1920".
    std::string exportTargetSize() const;
    FileContentType exportContentType() const;
    std::string exportDefaultFilename() const;
    // Renders the open composition to `destination` on the background work
    // with the current settings; nothing without an open bundle. Reports
    // through exportProgress, statusMessage and errorMessage and reveals the
    // file; `done` runs once it has ended either way.
    void exportTo(const std::filesystem::path& destination, std::function<void()> done = {});

    // --- Authoring: scenes and layers, content, effects, bindings, music,
    // property tracks, the document as JSON text. Each edit checks its
    // indexes; the ones that find nothing to do leave the document unmarked,
    // except content and music edits, which mark it whatever happened.
    using ContentKind = ::klipo::ContentKind;
    enum class Axis { horizontal, vertical };
    // The file a music bed names → its analysis; throws when it cannot tell.
    using MusicAnalysis = std::function<BeatAnalysis(const std::filesystem::path&)>;
    // A layer's natural content size in output pixels, with the whole
    // document and the bundle its media paths resolve against.
    using ContentMeasure = std::function<LogicalSize(const CompositionLayer&, const CompositionSpec&,
                                                     const std::optional<std::filesystem::path>&)>;

    static ContentKind contentKind(const CompositionLayer& layer);
    void addScene();
    void duplicateScene(std::int64_t scene);
    void removeScene(std::int64_t scene);
    void moveScene(std::int64_t from, std::int64_t to);
    void setSceneBackgroundOverride(std::int64_t scene, bool enabled);
    void addLayer(std::int64_t scene, ContentKind kind);
    void duplicateLayer(std::int64_t scene, std::int64_t layer);
    void reorderLayer(std::int64_t scene, std::int64_t from, std::int64_t to);
    void setLayerContentKind(std::int64_t scene, std::int64_t layer, ContentKind kind);
    void setSceneDurationRescaling(std::int64_t scene, double seconds);

    // The closure runs at most once, synchronously, and must not call back
    // into the model.
    void updateText(std::int64_t scene, std::int64_t layer, const std::function<void(TextContent&)>& edit);
    void updateImage(std::int64_t scene, std::int64_t layer, const std::function<void(ImageContent&)>& edit);
    void updateVideo(std::int64_t scene, std::int64_t layer, const std::function<void(VideoContent&)>& edit);
    void updateShape(std::int64_t scene, std::int64_t layer, const std::function<void(ShapeContent&)>& edit);
    void updateFill(std::int64_t scene, std::int64_t layer, const std::function<void(BackgroundFill&)>& edit);
    KineticPhase enterPhase(std::int64_t scene, std::int64_t layer) const;
    KineticPhase exitPhase(std::int64_t scene, std::int64_t layer) const;
    void setEnterPhase(std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase);
    void setExitPhase(std::int64_t scene, std::int64_t layer, std::optional<KineticPhase> phase);
    static const std::vector<std::string>& effectKinds();
    static std::optional<LayerEffect> defaultEffect(std::string_view kind);
    void addEffect(std::int64_t scene, std::int64_t layer, std::string_view kind);
    void removeEffect(std::int64_t scene, std::int64_t layer, std::int64_t effect);
    void setEffect(std::int64_t scene, std::int64_t layer, std::int64_t effect, LayerEffect value);

    // Text size in output pixels; the top-left edge of the content on an axis.
    SpecBinding<double> textSizePixelsBinding(std::int64_t scene, std::int64_t layer);
    SpecBinding<double> originBinding(std::int64_t scene, std::int64_t layer, Axis axis);
    LogicalSize layerContentSize(std::int64_t scene, std::int64_t layer);
    static std::string sizeSignature(const CompositionLayer& layer, const CompositionOutput& output);
    // The composition renderer's measure unless replaced (tests count calls).
    // An image layer is measured from its picture's size instead, which is
    // read on the background work (`PictureSizeReader`): the window never
    // waits for a file. Until it is known the layer keeps the size last
    // measured for it, and `contentSizesChanged` says when it lands.
    void setContentMeasure(ContentMeasure measure);
    // A picture's size in pixels, from its file's header; none when the file
    // cannot tell. Once `stop` is requested it may give up.
    using PictureSizeReader =
        std::function<std::optional<LogicalSize>(const std::filesystem::path&, std::stop_token stop)>;
    void setPictureSizeReader(PictureSizeReader read);
    static std::optional<LogicalSize> readPictureSize(const std::filesystem::path& file, std::stop_token stop);
    static LogicalSize measureContent(const CompositionLayer& layer, const CompositionSpec& spec,
                                      const std::optional<std::filesystem::path>& assetRoot);

    void setMusicEnabled(bool enabled);
    void updateMusic(const std::function<void(MusicBed&)>& edit);
    void addSoundCue();
    void removeSoundCue(std::int64_t cue);
    void updateSoundCue(std::int64_t cue, const std::function<void(SoundCue&)>& edit);
    // Analyses the music bed's file on the background work; `done` runs once
    // the result or failure has been applied (or at once with nothing to do).
    void analyzeMusicGrid(std::function<void()> done = {});
    void setMusicAnalyzer(MusicAnalysis analyzer);

    static TrackAuthoring::ValueRange trackValueRange(AnimProperty property);
    static double trackIdentity(AnimProperty property);
    double layerWindowLength(std::int64_t scene, std::int64_t layer) const;
    bool canAddTrack(std::int64_t scene, std::int64_t layer, AnimProperty property) const;
    void addTrack(std::int64_t scene, std::int64_t layer, AnimProperty property);
    void removeTrack(std::int64_t scene, std::int64_t layer, std::int64_t track);
    void addKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t track, double atT);
    void removeKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t track, std::int64_t keyframe);
    void setKeyframeTime(std::int64_t scene, std::int64_t layer, std::int64_t track, std::int64_t keyframe,
                         double toT);
    void setKeyframeValue(std::int64_t scene, std::int64_t layer, std::int64_t track, std::int64_t keyframe,
                          double toValue);
    void setKeyframeEase(std::int64_t scene, std::int64_t layer, std::int64_t track, std::int64_t keyframe,
                         TimingCurve ease);

    // Lengthens the scene by extraSec (at least 0.01 s); a device layer keeps
    // its pose to the new end with a unified key there, and the playhead
    // goes to that end.
    void appendKeyframe(std::int64_t scene, std::int64_t layer, double extraSec);

    // --- Device layers. Edits through updateDevice and updateDevice3D mark
    // the document whatever they found; preset applies check first.
    void updateDevice(std::int64_t scene, std::int64_t layer, const std::function<void(DeviceContent&)>& edit);
    void updateDevice3D(std::int64_t scene, std::int64_t layer, const std::function<void(DeviceScene3D&)>& edit);
    void updatePlacement(std::int64_t scene, std::int64_t layer,
                         const std::function<void(DevicePlacementSpec&)>& edit);
    // Switching off keeps the scene in scene3DStash under the position.
    void setDevice3D(std::int64_t scene, std::int64_t layer, bool enabled);
    bool deviceHasAuthoredMotion(std::int64_t scene, std::int64_t layer) const;
    void applyDeviceMotionPreset(std::int64_t scene, std::int64_t layer, const DeviceMotionPreset& preset,
                                 const DeviceMotionParams& params);
    void applyDeviceChoreographyPreset(std::int64_t scene, std::int64_t layer, DeviceChoreographyPreset preset,
                                       const DeviceChoreographyParams& params);
    void applyDeviceMotion(std::int64_t scene, std::int64_t layer, const DeviceMotion& motion);

    // --- Device keyframes, in seconds from the layer's start.
    using DeviceUnifiedState = DeviceKeyframes::UnifiedState;
    void addPoseKeyframe(std::int64_t scene, std::int64_t layer);
    void addDepthKeyframe(std::int64_t scene, std::int64_t layer);
    void addPlacementKeyframe(std::int64_t scene, std::int64_t layer);
    void removePoseKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index);
    void removeDepthKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index);
    void removePlacementKeyframe(std::int64_t scene, std::int64_t layer, std::int64_t index);
    void upsertPoseKeyframe(std::int64_t scene, std::int64_t layer, double atSec, const Vector3& tilt);
    void upsertDepthKeyframe(std::int64_t scene, std::int64_t layer, double atSec, double value);
    void upsertPlacementKeyframe(std::int64_t scene, std::int64_t layer, double atSec, const NormalizedVec2& offset,
                                 double scale);
    std::vector<double> unifiedKeyframeTimes(std::int64_t scene, std::int64_t layer) const;
    void unifyKeyframeTimes(std::int64_t scene, std::int64_t layer);
    void upsertUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec, const Vector3& tilt,
                               double depth, const NormalizedVec2& offset, double scale);
    void removeUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec);
    void moveUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double from, double to);
    // Reads the live holds, whatever layer they belong to, before the layer's own.
    std::optional<DeviceUnifiedState> unifiedState(std::int64_t scene, std::int64_t layer, double atSec) const;
    std::optional<DeviceUnifiedState> currentUnifiedState(std::int64_t scene, std::int64_t layer) const;

    // --- Live device edits: values held on the model and pushed into the
    // pooled 3D renderer, frames rendered into liveFrame; the document
    // changes once, when the gesture ends. 3D device layers only.
    void liveUpsertUnifiedKeyframe(std::int64_t scene, std::int64_t layer, double atSec, const Vector3& tilt,
                                   double depth, const NormalizedVec2& offset, double scale);
    void liveUpdateScene3D(std::int64_t scene, std::int64_t layer, const std::function<void(DeviceScene3D&)>& edit);
    void liveUpdatePlacement(std::int64_t scene, std::int64_t layer,
                             const std::function<void(DevicePlacementSpec&)>& edit);
    Vector3 deviceRestTilt(std::int64_t scene, std::int64_t layer) const;
    void liveSetRestTilt(std::int64_t scene, std::int64_t layer, double Vector3::*axis, double value);
    void beginDeviceDrag(std::int64_t scene, std::int64_t layer);
    // Pointer movement in points since the drag began.
    void dragDeviceMove(double dxPoints, double dyPoints, double fittedHeight, DeviceMoveAxis axis);
    void dragDeviceRotate(const DeviceGizmoMath::ViewPoint& start, const DeviceGizmoMath::ViewPoint& current,
                          const DeviceGizmoMath::ViewPoint& center, double radius);
    void dragDeviceScale(double dyPoints);
    void endDeviceDrag();
    void commitLiveEdits();

    // Shows a composition that has no file of its own; `assetRoot` then also
    // serves as its bundle. `done` runs once the preview has been rebuilt.
    void loadInMemory(CompositionSpec spec, std::filesystem::path assetRoot, std::function<void()> done = {});
    std::string specJSONText() const;
    // None when the text replaced the document, else the message to show.
    std::optional<std::string> applySpecJSON(std::string_view text);

    // --- Observed fields
    bool isLoaded() const { return isLoaded_; }
    const std::optional<std::filesystem::path>& bundleURL() const { return bundleURL_; }
    const CompositionSpec& spec() const { return spec_; }
    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    const Scene3DStash& scene3DStash() const { return scene3DStash_; }
    double outputDuration() const { return outputDuration_; }
    double currentTime() const { return currentTime_; }
    bool isPlaying() const { return isPlaying_; }
    std::optional<std::int64_t> selectedSceneIndex() const { return selectedSceneIndex_; }
    std::optional<std::int64_t> selectedLayerIndex() const { return selectedLayerIndex_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::string& statusMessage() const { return statusMessage_; }
    bool isAnalyzingMusic() const { return isAnalyzingMusic_; }
    bool isExporting() const { return isExporting_; }
    double exportProgress() const { return exportProgress_; }
    bool exportSheetPresented() const { return exportSheetPresented_; }
    bool exportRequested() const { return exportRequested_; }
    bool exportPanelPresented() const { return exportPanelPresented_; }
    ExportFormat exportFormat() const { return exportFormat_; }
    VideoCodec exportVideoCodec() const { return exportVideoCodec_; }
    OutputConfig::Container exportContainer() const { return exportContainer_; }
    ResolutionPreset exportResolution() const { return exportResolution_; }
    const std::shared_ptr<const Raster>& liveFrame() const { return liveFrame_; }
    double previewOverscan() const { return previewOverscan_; }
    NormalizedVec2 previewPan() const { return previewPan_; }

    // The shell writes its own messages; the export sheet its settings.
    void setErrorMessage(std::optional<std::string> message);
    void setExportSheetPresented(bool presented);
    void setExportRequested(bool requested);
    void setExportPanelPresented(bool presented);
    void setExportFormat(ExportFormat format);
    void setExportVideoCodec(VideoCodec codec);
    void setExportContainer(OutputConfig::Container container);
    void setExportResolution(ResolutionPreset resolution);

    EditorPlayer& player() const { return *player_; }

signals:
    void isLoadedChanged();
    void bundleURLChanged();
    void specChanged();
    void hasUnsavedChangesChanged();
    void scene3DStashChanged();
    void outputDurationChanged();
    void currentTimeChanged();
    void isPlayingChanged();
    void selectedSceneIndexChanged();
    void selectedLayerIndexChanged();
    void errorMessageChanged();
    void statusMessageChanged();
    void isAnalyzingMusicChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void exportSheetPresentedChanged();
    void exportRequestedChanged();
    void exportPanelPresentedChanged();
    void exportFormatChanged();
    void exportVideoCodecChanged();
    void exportContainerChanged();
    void exportResolutionChanged();
    void liveFrameChanged();
    void previewOverscanChanged();
    void previewPanChanged();
    // A picture's size was read: what layerContentSize gives may differ.
    void contentSizesChanged();

private:
    friend struct CompositionEditorModelTestAccess;

    // Live edits.
    void showLiveEdit(std::int64_t scene, std::int64_t layer);
    void requestLiveFrame();
    void issueLiveRender();
    void livePreviewTransform();
    // The layer's 3D scene and placement, or the holds in their place.
    std::optional<DeviceScene3D> liveScene3D(const DeviceContent& device) const;
    std::optional<DevicePlacementSpec> livePlacement(const DeviceContent& device) const;
    // The playhead on the layer's own time.
    double layerLocalTime(std::int64_t scene, std::int64_t layer) const;
    // The scene's start on the composition timeline; 0 for no such scene.
    double timelineStartSec(std::int64_t scene) const;
    void dragTo(const DeviceKeyframes::UnifiedState& state);
    void dropLiveEdits();

    // Stores and notifies only on a change.
    template <class T>
    void assign(T& field, T value, void (CompositionEditorModel::*changed)()) {
        assignObserved(*this, field, std::move(value), changed);
    }

    void setIsLoaded(bool value) { assign(isLoaded_, value, &CompositionEditorModel::isLoadedChanged); }
    void setBundleURL(std::optional<std::filesystem::path> value) {
        assign(bundleURL_, std::move(value), &CompositionEditorModel::bundleURLChanged);
    }
    void setSpec(CompositionSpec value) { assign(spec_, std::move(value), &CompositionEditorModel::specChanged); }
    void setHasUnsavedChanges(bool value) {
        assign(hasUnsavedChanges_, value, &CompositionEditorModel::hasUnsavedChangesChanged);
    }
    void setScene3DStash(Scene3DStash value) {
        assign(scene3DStash_, std::move(value), &CompositionEditorModel::scene3DStashChanged);
    }
    void setOutputDuration(double value) {
        assign(outputDuration_, value, &CompositionEditorModel::outputDurationChanged);
    }
    void setCurrentTime(double value) { assign(currentTime_, value, &CompositionEditorModel::currentTimeChanged); }
    void setIsPlaying(bool value) { assign(isPlaying_, value, &CompositionEditorModel::isPlayingChanged); }
    void setSelectedSceneIndex(std::optional<std::int64_t> value) {
        assign(selectedSceneIndex_, value, &CompositionEditorModel::selectedSceneIndexChanged);
    }
    void setSelectedLayerIndex(std::optional<std::int64_t> value) {
        assign(selectedLayerIndex_, value, &CompositionEditorModel::selectedLayerIndexChanged);
    }
    void setStatusMessage(std::string value) {
        assign(statusMessage_, std::move(value), &CompositionEditorModel::statusMessageChanged);
    }
    void setIsAnalyzingMusic(bool value) {
        assign(isAnalyzingMusic_, value, &CompositionEditorModel::isAnalyzingMusicChanged);
    }
    void setIsExporting(bool value) { assign(isExporting_, value, &CompositionEditorModel::isExportingChanged); }
    void setExportProgress(double value) {
        assign(exportProgress_, value, &CompositionEditorModel::exportProgressChanged);
    }
    void setLiveFrame(std::shared_ptr<const Raster> value) {
        assign(liveFrame_, std::move(value), &CompositionEditorModel::liveFrameChanged);
    }

    // Marks the document changed after an in-place edit of spec_ that has
    // already notified, and schedules the refresh.
    void documentEdited();
    template <class Edit>
    void editSpec(Edit edit) {
        edit(spec_);
        emit specChanged();
        documentEdited();
    }

    // The way back to the model's thread for callbacks and background work:
    // it holds the model weakly, so work arriving after the model is gone
    // does nothing.
    using ModelReturn = klipo::ModelReturn<CompositionEditorModel>;
    ModelReturn modelReturn() const;

    // Refresh steps; each continuation checks its epoch.
    struct Refresh;
    void swapFrameSource(std::shared_ptr<Refresh> refresh);
    void rebuildPreview(std::shared_ptr<Refresh> refresh);
    void installPreview(std::shared_ptr<Refresh> refresh, std::shared_ptr<EditorPreview> preview);
    void refreshSucceeded(const std::shared_ptr<Refresh>& refresh);
    void refreshEnded(const std::shared_ptr<Refresh>& refresh);
    void refreshFailed(const std::shared_ptr<Refresh>& refresh, const std::string& description);
    std::string structuralKey() const;
    void redrawCurrentFrame();
    void prewarm3D();
    void prewarmStep(std::shared_ptr<ScheduledTask> task, std::uint64_t epoch, double start, int step);
    std::optional<double> first3DSceneStart() const;

    void issueChainedSeek();
    void chainedSeekEnded(std::uint64_t chained);
    // Full quality from the next frame on, and no settle seek.
    void endScrubQuality();
    // The scrub: the time observer leaves the playhead alone while it is
    // on, playing or paused; the preview draws at scrub quality only while
    // paused.
    void setScrubQualityOn(bool on);
    void setPreviewScrubQuality(bool on);
    // After the whole document was replaced: a selection past the end is
    // pulled back.
    void clampSelectionToSpec();
    bool hasLayer(std::int64_t scene, std::int64_t layer) const;
    void removeAllRenderers();

    ServiceContainer& services_;
    std::shared_ptr<EditorScheduler> scheduler_;
    std::shared_ptr<BackgroundWork> background_;
    std::shared_ptr<EditorPreviewFactory> previews_;
    std::shared_ptr<FileRevealer> revealer_;
    std::shared_ptr<CompositionExport::Engine> exporter_;
    std::filesystem::path carrier_;
    // Cleared by the destructor; posted work holding a weak copy then finds
    // the model gone.
    std::shared_ptr<CompositionEditorModel*> self_;
    // Handed to exports and preview builds on the background work; stopWork
    // and the destructor request it (and stopWork starts a fresh one).
    std::stop_source stop_;

    // Observed.
    bool isLoaded_ = false;
    std::optional<std::filesystem::path> bundleURL_;
    CompositionSpec spec_;
    bool hasUnsavedChanges_ = false;
    Scene3DStash scene3DStash_;
    std::shared_ptr<EditorPlayer> player_;
    double outputDuration_ = 0;
    double currentTime_ = 0;
    bool isPlaying_ = false;
    std::optional<std::int64_t> selectedSceneIndex_;
    std::optional<std::int64_t> selectedLayerIndex_;
    std::map<std::string, LogicalSize, std::less<>> contentSizeCache_;
    std::optional<std::string> errorMessage_;
    std::string statusMessage_;
    bool isAnalyzingMusic_ = false;
    bool isExporting_ = false;
    double exportProgress_ = 0;
    bool exportSheetPresented_ = false;
    bool exportRequested_ = false;
    bool exportPanelPresented_ = false;
    ExportFormat exportFormat_ = ExportFormat::video;
    VideoCodec exportVideoCodec_ = VideoCodec::h264;
    OutputConfig::Container exportContainer_ = OutputConfig::Container::mp4;
    ResolutionPreset exportResolution_ = ResolutionPreset::native;

    // Preview bookkeeping.
    std::shared_ptr<EditorPreview> built_;
    std::string lastStructuralKey_;
    std::uint64_t openGeneration_ = 0;
    std::shared_ptr<ScheduledTask> refreshTask_;
    std::uint64_t refreshEpoch_ = 0;
    bool isRefreshing_ = false;
    std::optional<EditorScheduler::Duration> lastRefreshAt_;  // none: the distant past

    // Live device edits.
    std::shared_ptr<const Raster> liveFrame_;
    bool liveRenderInFlight_ = false;
    bool liveRenderDirty_ = false;
    std::optional<DeviceScene3D> liveScene3DHold_;
    std::optional<DevicePlacementSpec> livePlacementHold_;
    std::optional<std::pair<std::int64_t, std::int64_t>> liveScene3DTarget_;  // (scene, layer)
    std::shared_ptr<ScheduledTask> overscanCommitTask_;
    std::optional<DeviceDragStart> deviceDragStart_;

    // Seeking.
    bool seekInFlight_ = false;
    std::optional<MediaTime> seekTarget_;
    // Numbers the chained seeks, so that a completion arriving after the
    // chain went on without it leaves the seek then in flight alone.
    std::uint64_t chainedSeek_ = 0;
    std::shared_ptr<ScheduledTask> chainedSeekLimitTask_;
    bool scrubQualityOn_ = false;
    // What the preview was last told.
    bool previewScrubQuality_ = false;
    std::shared_ptr<ScheduledTask> scrubEndTask_;
    std::shared_ptr<ScheduledTask> prewarmTask_;

    double previewOverscan_ = 1.0;
    NormalizedVec2 previewPan_ = NormalizedVec2::zero();

    // Authoring: applies a checked edit to a copy and takes it, with its
    // selection, only when the edit went through.
    bool selectingEdit(const std::function<bool(CompositionSpec&, AuthoringSelection&)>& edit);
    bool checkedEdit(const std::function<bool(CompositionSpec&)>& edit);
    MusicAnalysis musicAnalyzer_;
    ContentMeasure contentMeasure_ = &CompositionEditorModel::measureContent;
    LogicalSize imageContentSize(std::int64_t scene, std::int64_t layer, const ImageContent& image);
    PictureSizeReader pictureSizeReader_ = &CompositionEditorModel::readPictureSize;
    // Pictures' sizes by the file as it was read (none: it cannot tell), the
    // files being read, and each layer's size as last measured ("scene/layer").
    std::map<FileStamp, std::optional<LogicalSize>> pictureSizes_;
    std::set<FileStamp> pictureSizesAsked_;
    std::map<std::string, LogicalSize, std::less<>> lastImageSizes_;
};

}  // namespace klipo
