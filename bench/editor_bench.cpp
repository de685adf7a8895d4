// What an edit costs on the editor model's thread when it only swaps the
// preview's frame source: the edit itself, the lint, the structural key,
// the preview's copy of the document, and installing the new source, over
// 60 scenes of 10 layers each. Building the source runs on the background
// work and is not counted. The goal is one frame at 60 Hz, 16 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"
#include "editor/domain/models/EditorPreview.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/domain/services/EditorServices.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// Timers and posts in one queue, run when drained; delays are ignored.
struct QueueScheduler final : EditorScheduler, BackgroundWork {
    Duration now() const override { return now_ += std::chrono::seconds(1); }
    std::shared_ptr<ScheduledTask> schedule(Duration, std::function<void()> work) override {
        auto task = std::make_shared<ScheduledTask>();
        queue.push_back([task, work = std::move(work)] {
            if (!task->isCancelled()) work();
        });
        return task;
    }
    void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
    void drain() {
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    mutable Duration now_{0};
    std::deque<std::function<void()>> queue;
};

struct Preview final : EditorPreview {
    double totalSec() const override { return 60; }
    void setFrameSource(std::shared_ptr<EditorFrameSource> s) override { source = std::move(s); }
    void setScrubQuality(bool) override {}
    Image renderLiveFrame(double, std::stop_token) override { return {}; }
    std::shared_ptr<EditorFrameSource> source;
};

struct Previews final : EditorPreviewFactory {
    fs::path ensureCarrier(double, const fs::path& at, std::stop_token, const std::function<void()>&,
                           const std::function<void(const std::string&)>&) override {
        return at;
    }
    std::shared_ptr<EditorPreview> make(const CompositionSpec&, const std::optional<fs::path>&, const fs::path&,
                                        const EditorPreview*, std::stop_token) override {
        return std::make_shared<Preview>();
    }
    std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec&, const std::optional<fs::path>&,
                                                       const EditorPreview*, std::stop_token) override {
        return std::make_shared<EditorFrameSource>();
    }
    void removeAllRenderers() override {}
    void setLiveMode(bool) override {}
    void liveApply(const std::string&, const DeviceScene3D&, const std::optional<DevicePlacementSpec>&) override {}
};

struct Player final : EditorPlayer {
    void play() override {}
    void pause() override {}
    double rate() const override { return 0; }
    double currentTime() const override { return 0; }
    bool hasItem() const override { return item != nullptr; }
    void replaceCurrentItem(std::shared_ptr<EditorPreview> preview) override { item = std::move(preview); }
    void seek(MediaTime, std::function<void()> completion) override { completion(); }
    void redrawCurrentFrame() override {}
    void setPeriodicTimeObserver(MediaTime, std::function<void(double)>) override {}
    void setEndOfItemObserver(std::function<void()>) override {}
    std::shared_ptr<EditorPreview> item;
};

CompositionSpec largeComposition() {
    CompositionSpec spec;
    for (int s = 0; s < 60; ++s) {
        CompositionScene scene;
        scene.id = "scene-" + std::to_string(s);
        scene.durationSec = 3;
        if (s + 1 < 60) {
            scene.transition = SceneTransition{};
            scene.transition->durationSec = 0.4;
        }
        CompositionLayer phone;
        DeviceContent device;
        device.screen = ScreenSource::still("screen.png");
        DevicePlacementSpec placement;
        placement.track = {DevicePlacementKeyframe(0, {}, 1), DevicePlacementKeyframe(2, {0.1, 0}, 1.1)};
        device.placement = placement;
        phone.content.value = device;
        scene.layers.push_back(phone);
        for (int j = 0; j < 9; ++j) {
            CompositionLayer layer;
            TextContent text;
            text.text = "Ship every release faster, number " + std::to_string(s * 10 + j);
            layer.content.value = text;
            layer.fromSec = 0.1 * j;
            layer.durationSec = 1.5;
            CompositionKeyframe from, to;
            to.t = 0.3;
            to.value = 1;
            layer.tracks = {PropertyTrack{AnimProperty::opacity, {from, to}}};
            scene.layers.push_back(layer);
        }
        spec.scenes.push_back(std::move(scene));
    }
    spec.audio.emplace();
    spec.audio->music = MusicBed("song.m4a", 0.8, 0, 0.5, 1.5, 124, 0.3);
    return spec;
}

// A model on the fake player and previews, whose work runs when its queues drain.
struct FakeEditor {
    explicit FakeEditor(const fs::path& root) : model(dependencies(root)) {}

    CompositionEditorModel::Dependencies dependencies(const fs::path& root) {
        EditorServices::registerAll(services);
        CompositionEditorModel::Dependencies made;
        made.services = &services;
        made.scheduler = queue;
        made.background = background;
        made.player = std::make_shared<Player>();
        made.previews = std::make_shared<Previews>();
        made.carrier = root / "carrier.mov";
        return made;
    }

    ServiceContainer services;
    std::shared_ptr<QueueScheduler> queue = std::make_shared<QueueScheduler>();
    std::shared_ptr<QueueScheduler> background = std::make_shared<QueueScheduler>();
    CompositionEditorModel model;
};

void BM_SwapRefreshOnTheModelThread(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / "klipo-editor-bench";
    fs::create_directories(root / "Large.klipocomp");
    CompositionProjectBundle::save(largeComposition(), root / "Large.klipocomp");

    FakeEditor fake(root);
    CompositionEditorModel& model = fake.model;
    QueueScheduler* queue = fake.queue.get();
    QueueScheduler* background = fake.background.get();
    model.open(root / "Large.klipocomp");
    while (!queue->queue.empty() || !background->queue.empty()) {
        background->drain();
        queue->drain();
    }

    int i = 0;
    for (auto _ : state) {
        model.update([&](CompositionSpec& s) { s.scenes[30].layers[3].content.asText()->text = std::to_string(++i); });
        queue->drain();  // the refresh up to handing the source build over
        state.PauseTiming();
        background->drain();
        state.ResumeTiming();
        queue->drain();  // the new source swapped in
    }
    // A lint stop would skip the swap and flatter the figure.
    if (model.errorMessage()) state.SkipWithError(model.errorMessage()->c_str());
    fs::remove_all(root);
}
BENCHMARK(BM_SwapRefreshOnTheModelThread)->Unit(benchmark::kMillisecond);

// One text layer of a 60 s scene fading through `keys` opacity keyframes:
// the shape of a document that is large for its keyframes alone.
CompositionSpec keyframeHeavyComposition(int keys) {
    CompositionSpec spec;
    CompositionScene scene;
    scene.durationSec = 60;
    CompositionLayer layer;
    TextContent text;
    text.text = "Fading";
    layer.content.value = text;
    PropertyTrack track{AnimProperty::opacity, {}};
    track.keyframes.reserve(std::size_t(keys));
    for (int k = 0; k < keys; ++k) {
        CompositionKeyframe key;
        key.t = 60.0 * k / keys;
        key.value = k % 2 == 0 ? 0.25 : 0.75;
        track.keyframes.push_back(key);
    }
    layer.tracks = {std::move(track)};
    scene.layers.push_back(std::move(layer));
    spec.scenes.push_back(std::move(scene));
    return spec;
}

// Opening a document of many keyframes: the time the model's thread is held
// (reading, resolving, the refresh's lint and copies, installing the
// preview); the preview's build runs on the background work and is not
// counted (the fake previews make it instant). Then one edit's swap
// refresh, and a save.
void BM_OpenKeyframeHeavyDocument(benchmark::State& state) {
    const int keys = int(state.range(0));
    const fs::path root = fs::temp_directory_path() / "klipo-editor-bench-keys";
    fs::remove_all(root);
    fs::create_directories(root / "Keys.klipocomp");
    CompositionProjectBundle::save(keyframeHeavyComposition(keys), root / "Keys.klipocomp");
    state.counters["file MB"] = double(fs::file_size(root / "Keys.klipocomp" / "composition.json")) / 1e6;

    FakeEditor fake(root);
    CompositionEditorModel& model = fake.model;
    QueueScheduler* queue = fake.queue.get();
    QueueScheduler* background = fake.background.get();
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    double openModel = 0, edit = 0, save = 0;
    for (auto _ : state) {
        Clock::duration onModel{};
        auto start = Clock::now();
        model.open(root / "Keys.klipocomp");
        onModel += Clock::now() - start;
        while (!queue->queue.empty() || !background->queue.empty()) {
            background->drain();
            start = Clock::now();
            queue->drain();
            onModel += Clock::now() - start;
        }
        openModel += seconds(onModel);

        start = Clock::now();
        model.update([](CompositionSpec& s) { s.scenes[0].layers[0].content.asText()->text = "Faded"; });
        queue->drain();
        background->drain();
        queue->drain();
        edit += seconds(Clock::now() - start);

        start = Clock::now();
        model.save();
        save += seconds(Clock::now() - start);
    }
    if (model.errorMessage()) state.SkipWithError(model.errorMessage()->c_str());
    const double runs = double(state.iterations());
    state.counters["open, model s"] = openModel / runs;
    state.counters["edit s"] = edit / runs;
    state.counters["save s"] = save / runs;
    fs::remove_all(root);
}
BENCHMARK(BM_OpenKeyframeHeavyDocument)->Arg(100000)->Arg(800000)->Iterations(1)->Unit(benchmark::kSecond);

// The same document opened in the editor as the program runs it (the real
// preview build on the thread pool, timers on this thread's event loop): how
// long until the preview plays, and the longest the event loop went without
// turning meanwhile, which is how long the window could not redraw.
void BM_OpenKeyframeHeavyDocumentInTheRuntime(benchmark::State& state) {
    const int keys = int(state.range(0));
    const fs::path root = fs::temp_directory_path() / "klipo-editor-bench-runtime";
    fs::remove_all(root);
    fs::create_directories(root / "Keys.klipocomp");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((root / "settings").string()));
    CompositionProjectBundle::save(keyframeHeavyComposition(keys), root / "Keys.klipocomp");

    ServiceContainer services;
    EditorServices::registerAll(services);
    EditorRuntime::Options options;
    options.services = &services;
    options.sound = false;
    options.carrier = root / "carrier.mov";
    EditorRuntime::Editor editor = EditorRuntime::make(std::move(options));
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    double longestStall = 0, open = 0;
    for (auto _ : state) {
        // A timer every 10 ms: the gap between two of its ticks is how long
        // the loop was held.
        Clock::time_point lastTick = Clock::now();
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longestStall = std::max(longestStall, seconds(now - lastTick));
            lastTick = now;
        });
        ticks.start(10);
        bool done = false;
        const Clock::time_point start = Clock::now();
        QTimer::singleShot(0, [&] { editor.model->open(root / "Keys.klipocomp", [&] { done = true; }); });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        open = seconds(Clock::now() - start);
        // The ticks the open held back.
        QCoreApplication::processEvents();
    }
    if (editor.model->errorMessage()) state.SkipWithError(editor.model->errorMessage()->c_str());
    state.counters["open s"] = open;
    state.counters["longest stall s"] = longestStall;
    editor.model->close();
    fs::remove_all(root);
}
BENCHMARK(BM_OpenKeyframeHeavyDocumentInTheRuntime)->Arg(100000)->Arg(800000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace klipo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
