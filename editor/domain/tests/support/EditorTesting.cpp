/*
 * Implements the fakes and helpers that let a test drive the editor model step by step. Work
 * posted to the scheduler or the background gathers in WorkQueue objects until the test drains it,
 * and timers fire only inside ManualScheduler::advance. The preview, player and export fakes
 * record their calls, and fields set by the test make them fail, block or hold back a completion.
 * EditorHarness joins them to one model, and its settle() drains both queues until neither has
 * work. WorkQueue is the only one of these that locks its state.
 */
#include "editor/domain/tests/support/EditorTesting.hpp"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/composition/CompositionTimeline.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/domain/services/EditorServices.hpp"

namespace klipo::testing {

namespace fs = std::filesystem;

// --- WorkQueue

void WorkQueue::push(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    // Notified after the lock is released, so a woken waiter can take the mutex straight away.
    pushed_.notify_all();
}

int WorkQueue::runAll() {
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            // The job is taken out under the lock but runs after it is released. Jobs may push to
            // this same queue, and with the mutex held that push would deadlock. A job that keeps
            // queueing itself keeps runAll() from returning.
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ++ran;
    }
}

std::size_t WorkQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void WorkQueue::waitForWork() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and returns at once if work is already queued.
    // Nothing is removed here, so the caller still has to drain the queue.
    pushed_.wait(lock, [&] { return !queue_.empty(); });
}

// --- ManualScheduler

EditorScheduler::Duration ManualScheduler::now() const { return now_; }

std::shared_ptr<ScheduledTask> ManualScheduler::schedule(Duration delay, std::function<void()> work) {
    auto task = std::make_shared<ScheduledTask>();
    // A negative delay counts as zero, so a timer is never due before the current time. The
    // running order_ number decides between timers due at the same moment: the one scheduled first
    // fires first.
    timers_.push_back({now_ + std::max(delay, Duration::zero()), order_++, task, std::move(work)});
    return task;
}

void ManualScheduler::post(std::function<void()> work) { queue_.push(std::move(work)); }

int ManualScheduler::runPosted() { return queue_.runAll(); }

// Steps from timer to timer instead of jumping to the end, so work sees the time at which it was
// due. With the clock at 0 and an advance of 100 ms, a timer due at 30 that schedules another in
// 50 ms makes that one fire at 80, within the same call. A timer due at 130 stays.
void ManualScheduler::advance(Duration by) {
    const Duration target = now_ + by;
    for (;;) {
        // Posted work runs before the next timer is picked, because it may schedule or cancel
        // timers.
        runPosted();
        std::erase_if(timers_, [](const Timer& t) { return t.task->isCancelled(); });
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == timers_.end() || next->due > target) break;
        // The timer is moved out and erased before its work runs. That work may call schedule(),
        // which can reallocate timers_ and invalidate the iterator.
        Timer timer = std::move(*next);
        timers_.erase(next);
        now_ = std::max(now_, timer.due);
        if (!timer.task->isCancelled()) timer.work();
    }
    // The last posts run with the clock at the target. A timer they schedule waits for the next
    // advance(), even with a delay of zero.
    now_ = target;
    runPosted();
}

void ManualScheduler::waitForPost() { queue_.waitForWork(); }

int ManualScheduler::pendingTimers() const {
    // Cancelled timers stay in the vector until advance() erases them, so they are filtered out of
    // the count.
    return int(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.task->isCancelled(); }));
}

// --- ManualBackgroundWork

void ManualBackgroundWork::post(std::function<void()> work) { queue_.push(std::move(work)); }

int ManualBackgroundWork::runAll() { return queue_.runAll(); }

// --- Fake previews

FakePreview::FakePreview(std::shared_ptr<FakeFrameSource> source)
    : total(CompositionTimeline(source->spec).totalSec()), source(std::move(source)) {}

// The total keeps the value computed from the first source. A source of another type turns into
// null through the cast, and the swap is counted all the same.
void FakePreview::setFrameSource(std::shared_ptr<EditorFrameSource> newSource) {
    source = std::dynamic_pointer_cast<FakeFrameSource>(newSource);
    ++swaps;
}

Image FakePreview::renderLiveFrame(double seconds, std::stop_token stop) {
    // Recorded before the hook and the stop check, so a render that is stopped and returns an
    // empty image still counts.
    liveRenders.push_back(seconds);
    if (whileRendering) whileRendering(stop);
    if (stop.stop_requested()) return Image();
    return Image::fromRaster(Raster(liveFrameWidth, liveFrameHeight));
}

void FakePreviewFactory::liveApply(const std::string& key, const DeviceScene3D& scene3D,
                                   const std::optional<DevicePlacementSpec>& placement) {
    liveApplies.push_back({key, scene3D, placement});
}

fs::path FakePreviewFactory::ensureCarrier(double seconds, const fs::path& at, std::stop_token stop,
                                           const std::function<void()>& writing,
                                           const std::function<void(const std::string&)>& kept) {
    ++carriers;
    carrierSeconds.push_back(seconds);
    // The callbacks depend on this hook: without whileWriting, neither writing nor kept is called,
    // even if keptBy is set. With it, the order is writing, then kept, then the hook, and a
    // failure is thrown after all three. No file is created at the returned path.
    if (whileWriting) {
        writing();
        if (keptBy) kept(*keptBy);
        whileWriting(stop);
    }
    if (failCarrier) throw Failure(*failCarrier);
    return at;
}

std::shared_ptr<EditorPreview> FakePreviewFactory::make(const CompositionSpec& spec, const std::optional<fs::path>&,
                                                        const fs::path&, const EditorPreview*, std::stop_token) {
    // Counted before the failure check, so rebuilds includes failed attempts while built holds
    // only the previews that were made.
    ++rebuilds;
    if (failMake) throw Failure(*failMake);
    built.push_back(std::make_shared<FakePreview>(std::make_shared<FakeFrameSource>(spec)));
    // The hook is copied at this point, so changing whileLiveFrame later leaves existing previews
    // as they are.
    built.back()->whileRendering = whileLiveFrame;
    return built.back();
}

std::shared_ptr<EditorFrameSource> FakePreviewFactory::makeFrameSource(const CompositionSpec& spec,
                                                                       const std::optional<fs::path>&,
                                                                       const EditorPreview*, std::stop_token) {
    ++frameSources;
    if (failFrameSource) throw Failure(*failFrameSource);
    return std::make_shared<FakeFrameSource>(spec);
}

// --- FakePlayer

void FakePlayer::replaceCurrentItem(std::shared_ptr<EditorPreview> preview) {
    item = std::move(preview);
    ++itemReplacements;
}

void FakePlayer::seek(MediaTime target, std::function<void()> completion) {
    seeks.push_back(target);
    // The time jumps at once, even when the completion is held back for completeSeek().
    time = target.seconds();
    if (autoCompleteSeeks)
        completion();
    else
        outstanding.push_back(std::move(completion));
}

void FakePlayer::setPeriodicTimeObserver(MediaTime interval, std::function<void(double)> observer) {
    observerInterval = interval;
    timeObserver = std::move(observer);
}

bool FakePlayer::completeSeek() {
    if (outstanding.empty()) return false;
    // Taken off the queue before it is called, because a completion may start another seek that
    // appends to outstanding.
    auto completion = std::move(outstanding.front());
    outstanding.pop_front();
    completion();
    return true;
}

void FakePlayer::tick() const {
    if (timeObserver) timeObserver(time);
}

void FakePlayer::playToEnd() const {
    if (endObserver) endObserver();
}

// --- Documents

CompositionLayer textLayer(std::string text, double fromSec, std::optional<double> durationSec) {
    CompositionLayer layer;
    TextContent content;
    content.text = std::move(text);
    layer.content.value = std::move(content);
    layer.fromSec = fromSec;
    layer.durationSec = durationSec;
    return layer;
}

CompositionScene scene(double durationSec, std::optional<double> transitionSec, std::vector<CompositionLayer> layers) {
    CompositionScene s;
    s.durationSec = durationSec;
    if (transitionSec) {
        s.transition = SceneTransition{};
        s.transition->durationSec = *transitionSec;
    }
    s.layers = std::move(layers);
    return s;
}

CompositionSpec composition(std::vector<CompositionScene> scenes) {
    CompositionSpec spec;
    spec.scenes = std::move(scenes);
    return spec;
}

CompositionLayer deviceLayer(std::optional<DeviceScene3D> scene3D, std::optional<DevicePlacementSpec> placement,
                             double fromSec) {
    CompositionLayer layer;
    layer.fromSec = fromSec;
    DeviceContent device;
    device.screen = ScreenSource::still("screen.png");
    device.scene3D = std::move(scene3D);
    device.placement = std::move(placement);
    layer.content = {device};
    return layer;
}

// --- Harness

void useSettingsFolder(const fs::path& folder) {
    // Existing QSettings objects keep their old path, so this has to run before the code under
    // test opens its settings. Both formats are redirected, so it does not matter which of the two
    // that code uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
}

fs::path makeTemporaryFolder(const std::string& prefix) {
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
    // string. Afterwards it holds the name of the folder created.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw Failure("Could not create a temporary folder.");
    return fs::path(pattern);
}

// --- FakeExportEngine

void FakeExportEngine::checkOutput(const CompositionOutput& output) const {
    // Only the width is examined: 16384 passes and 16385 throws.
    if (output.widthPx > 16384) throw Failure("The output size is not supported.");
}

void FakeExportEngine::render(const CompositionExport::Render& render, const CompositionExport::Progress& progress,
                              std::stop_token) {
    renders.push_back(render);
    // Listed before the output is written, so it shows what the caller had already put in the
    // folder when rendering began.
    foldersAtRender = namesIn(render.output.parent_path());
    // A failing render leaves "partial" on disk before it throws, so a test can see how the caller
    // deals with an unfinished file.
    writeText(render.output, failRender ? "partial" : "frames");
    if (failRender) throw Failure(renderFailure);
    if (onRender) onRender();
    progress(0.5);
    progress(1.0);
}

MovieSound FakeExportEngine::mux(const fs::path& visual, const CompositionAudio&, const std::optional<fs::path>& assetRoot,
                                 double totalSec, HeldFile& output, OutputConfig::Container container,
                                 std::stop_token) {
    muxes.push_back({visual, output.path(), assetRoot, totalSec, container});
    // A silent mux is recorded but writes nothing. failMux takes precedence over silence, so a
    // failure still leaves its partial file.
    if (sound.silent && !failMux) return sound;
    // The result shows which input was used: a visual holding "frames" yields "frames+sound".
    writeText(output.path(), failMux ? "partial" : readFile(visual) + "+sound");
    if (failMux) throw Failure(muxFailure);
    if (onMux) onMux();
    return sound;
}

// The stream is a temporary, so the file is closed when the statement ends and can be read
// straight after. Earlier contents are replaced.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

EditorHarness::EditorHarness() : root(makeTemporaryFolder("klipo-editor")) {
    // Comes before the services are registered and the model is built, so that settings opened by
    // either land in the temporary folder.
    useSettingsFolder(root / "settings");
    EditorServices::registerAll(services);
    CompositionEditorModel::Dependencies dependencies;
    dependencies.services = &services;
    dependencies.scheduler = scheduler;
    dependencies.background = background;
    dependencies.player = player;
    dependencies.previews = previews;
    dependencies.revealer = revealer;
    dependencies.exporter = exporter;
    dependencies.carrier = root / "carrier.mov";
    model = std::make_unique<CompositionEditorModel>(std::move(dependencies));
}

EditorHarness::~EditorHarness() {
    // The model goes first, while its folder and the fakes still exist. The error code keeps
    // remove_all from throwing out of the destructor.
    model.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void EditorHarness::settle() {
    // The sum makes both queues run in each round, as either may fill the other, and the loop ends
    // after a round in which neither ran anything. The clock does not move, so pending timers do
    // not fire.
    while (background->runAll() + scheduler->runPosted() > 0) {
    }
}

fs::path EditorHarness::writeBundle(const CompositionSpec& spec, const std::string& name) {
    const fs::path bundle = root / name;
    fs::create_directories(bundle);
    CompositionProjectBundle::save(spec, bundle);
    return bundle;
}

void EditorHarness::openBundle(const fs::path& bundle) {
    model->open(bundle);
    settle();
}

}  // namespace klipo::testing
