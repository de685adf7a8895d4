#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorPreview.hpp"
#include "editor/domain/models/EditorScheduler.hpp"
#include "editor/domain/services/FileRevealer.hpp"

namespace klipo {

// Reaches the fields that only later live-edit operations write.
struct CompositionEditorModelTestAccess {
    static void setLiveFrame(CompositionEditorModel& model, std::shared_ptr<const Raster> frame) {
        model.setLiveFrame(std::move(frame));
    }
    static void setLiveRenderInFlight(CompositionEditorModel& model, bool inFlight) {
        model.liveRenderInFlight_ = inFlight;
    }
    static bool liveRenderInFlight(const CompositionEditorModel& model) { return model.liveRenderInFlight_; }
};

}  // namespace klipo

namespace klipo::testing {

using namespace std::chrono_literals;

// Work handed over from any thread, run when the test drains it.
class WorkQueue {
public:
    void push(std::function<void()> work);
    // Runs queued work (and what it queues) until none is left; returns how
    // many ran.
    int runAll();
    std::size_t size() const;
    // Blocks until something is queued.
    void waitForWork();

private:
    mutable std::mutex mutex_;
    std::condition_variable pushed_;
    std::deque<std::function<void()>> queue_;
};

// A clock that moves only when told, and the queues it runs: timers fire in
// due order as time advances; posted work runs when drained.
class ManualScheduler final : public EditorScheduler {
public:
    Duration now() const override;
    std::shared_ptr<ScheduledTask> schedule(Duration delay, std::function<void()> work) override;
    void post(std::function<void()> work) override;

    // Runs posted work (and what it posts) until none is left; returns how
    // many ran.
    int runPosted();
    // Moves the clock forward, firing due timers in order and draining posts.
    void advance(Duration by);
    // Blocks until something is posted from another thread.
    void waitForPost();
    int pendingTimers() const;

private:
    struct Timer {
        Duration due;
        std::uint64_t order;
        std::shared_ptr<ScheduledTask> task;
        std::function<void()> work;
    };
    Duration now_{0};
    std::uint64_t order_ = 0;
    std::vector<Timer> timers_;
    WorkQueue queue_;
};

// Background work that waits until the test runs it.
class ManualBackgroundWork final : public BackgroundWork {
public:
    void post(std::function<void()> work) override;
    // Runs queued jobs (and the ones they queue); returns how many ran.
    int runAll();
    std::size_t pending() const { return queue_.size(); }

private:
    WorkQueue queue_;
};

class FakeFrameSource final : public EditorFrameSource {
public:
    explicit FakeFrameSource(CompositionSpec spec) : spec(std::move(spec)) {}
    CompositionSpec spec;
};

class FakePreview final : public EditorPreview {
public:
    explicit FakePreview(std::shared_ptr<FakeFrameSource> source);
    double totalSec() const override { return total; }
    void setFrameSource(std::shared_ptr<EditorFrameSource> source) override;
    void setScrubQuality(bool on) override { scrubQualityCalls.push_back(on); }
    // A frame of liveFrameWidth × liveFrameHeight, whatever the document says.
    Image renderLiveFrame(double seconds, std::stop_token stop) override;

    double total = 0;
    int liveFrameWidth = 16;
    int liveFrameHeight = 9;
    std::shared_ptr<FakeFrameSource> source;
    int swaps = 0;
    std::vector<bool> scrubQualityCalls;
    std::vector<double> liveRenders;
    // Set: runs inside each live frame, as a long GL frame would.
    std::function<void(std::stop_token)> whileRendering;
};

// Counts what the model asks of the preview build.
class FakePreviewFactory final : public EditorPreviewFactory {
public:
    std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at, std::stop_token stop,
                                        const std::function<void()>& writing,
                                        const std::function<void(const std::string&)>& kept) override;
    std::shared_ptr<EditorPreview> make(const CompositionSpec& spec,
                                        const std::optional<std::filesystem::path>& assetRoot,
                                        const std::filesystem::path& carrier, const EditorPreview* current,
                                        std::stop_token stop) override;
    std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec& spec,
                                                       const std::optional<std::filesystem::path>& assetRoot,
                                                       const EditorPreview* current, std::stop_token stop) override;
    void removeAllRenderers() override { ++removeAlls; }
    void setLiveMode(bool on) override { liveModes.push_back(on); }
    void liveApply(const std::string& key, const DeviceScene3D& scene3D,
                   const std::optional<DevicePlacementSpec>& placement) override;

    struct LiveApply {
        std::string key;
        DeviceScene3D scene3D;
        std::optional<DevicePlacementSpec> placement;
    };
    std::vector<bool> liveModes;
    std::vector<LiveApply> liveApplies;

    int carriers = 0;
    int rebuilds = 0;
    int frameSources = 0;
    int removeAlls = 0;
    std::vector<double> carrierSeconds;
    std::vector<std::shared_ptr<FakePreview>> built;
    // Set to make the next calls fail with this Failure message.
    std::optional<std::string> failCarrier, failMake, failFrameSource;
    // Set: the carrier is written, and this runs while it is.
    std::function<void(std::stop_token)> whileWriting;
    // Set: before that, the wait is said to be for a claim nobody holds,
    // with this sentence.
    std::optional<std::string> keptBy;
    // Handed to each preview built from now on as its `whileRendering`.
    std::function<void(std::stop_token)> whileLiveFrame;
};

// A player whose seeks complete when the test says (or at once).
class FakePlayer final : public EditorPlayer {
public:
    void play() override { playRate = 1; }
    void pause() override { playRate = 0; }
    double rate() const override { return playRate; }
    double currentTime() const override { return time; }
    bool hasItem() const override { return item != nullptr; }
    void replaceCurrentItem(std::shared_ptr<EditorPreview> preview) override;
    void seek(MediaTime time, std::function<void()> completion) override;
    void redrawCurrentFrame() override { ++redraws; }
    void setPeriodicTimeObserver(MediaTime interval, std::function<void(double)> observer) override;
    void setEndOfItemObserver(std::function<void()> observer) override { endObserver = std::move(observer); }

    // Completes the oldest outstanding seek; false when none is.
    bool completeSeek();
    // The periodic observer's call at the current time.
    void tick() const;
    void playToEnd() const;

    bool autoCompleteSeeks = true;
    double playRate = 0;
    double time = 0;
    std::shared_ptr<EditorPreview> item;
    int itemReplacements = 0;
    int redraws = 0;
    std::vector<MediaTime> seeks;
    std::deque<std::function<void()>> outstanding;
    std::optional<MediaTime> observerInterval;
    std::function<void(double)> timeObserver;
    std::function<void()> endObserver;
};

// Writes what it would render or mux; fails when told, after it wrote part
// of its file, as a real encoder might.
struct FakeExportEngine final : CompositionExport::Engine {
    void checkOutput(const CompositionOutput& output) const override;
    void render(const CompositionExport::Render& render, const CompositionExport::Progress& progress,
                std::stop_token stop) override;
    MovieSound mux(const std::filesystem::path& visual, const CompositionAudio& audio,
                   const std::optional<std::filesystem::path>& assetRoot, double totalSec, HeldFile& output,
                   OutputConfig::Container container, std::stop_token stop) override;

    struct Mux {
        std::filesystem::path visual, output;
        std::optional<std::filesystem::path> assetRoot;
        double totalSec = 0;
        OutputConfig::Container container = OutputConfig::Container::mp4;
    };
    std::vector<CompositionExport::Render> renders;
    std::vector<Mux> muxes;
    std::set<std::string> foldersAtRender;  // the names beside the render's output
    bool failRender = false, failMux = false;
    std::string renderFailure = "The encoder failed.", muxFailure = "The mix could not be written.";
    MovieSound sound;  // what each mux says went under the movie; silent: nothing written
    std::function<void()> onRender;  // runs once the frames are written
    std::function<void()> onMux;     // runs once the sound is under them
};

class RecordingRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    std::vector<std::filesystem::path> revealed;
};

// A model over fakes, with the editor services registered in a container
// of its own and recent projects kept in a temporary settings folder.
struct EditorHarness {
    EditorHarness();
    ~EditorHarness();

    // Runs background jobs and posted work until both are idle.
    void settle();
    // Writes `spec` as a bundle under the temporary folder and returns it.
    std::filesystem::path writeBundle(const CompositionSpec& spec, const std::string& name = "Demo.klipocomp");
    // Opens and settles.
    void openBundle(const std::filesystem::path& bundle);

    std::filesystem::path root;
    ServiceContainer services;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualBackgroundWork> background = std::make_shared<ManualBackgroundWork>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::shared_ptr<FakePreviewFactory> previews = std::make_shared<FakePreviewFactory>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<FakeExportEngine> exporter = std::make_shared<FakeExportEngine>();
    std::unique_ptr<CompositionEditorModel> model;
};

// Small documents.
CompositionLayer textLayer(std::string text, double fromSec = 0, std::optional<double> durationSec = std::nullopt);
CompositionScene scene(double durationSec, std::optional<double> transitionSec = std::nullopt,
                       std::vector<CompositionLayer> layers = {textLayer("Hello")});
CompositionSpec composition(std::vector<CompositionScene> scenes);
// A phone showing "screen.png".
CompositionLayer deviceLayer(std::optional<DeviceScene3D> scene3D = std::nullopt,
                             std::optional<DevicePlacementSpec> placement = std::nullopt, double fromSec = 0);

// The user settings live under `folder` for the rest of the process.
void writeText(const std::filesystem::path& path, const std::string& text);
std::set<std::string> namesIn(const std::filesystem::path& folder);

void useSettingsFolder(const std::filesystem::path& folder);
std::filesystem::path makeTemporaryFolder(const std::string& prefix);

}  // namespace klipo::testing
