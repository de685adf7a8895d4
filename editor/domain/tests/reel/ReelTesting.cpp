#include "ReelTesting.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/support/Failure.hpp"
#include "editor/domain/reel/ReelServices.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "render/media/VideoWriter.hpp"

namespace fs = std::filesystem;

namespace klipo::testing {
namespace {

Raster solid(int w, int h, std::uint32_t pixel) {
    Raster r(w, h);
    std::fill(r.pixels.begin(), r.pixels.end(), pixel);
    return r;
}

// Finishes every request with a grey frame of the render size.
class GreyCompositor final : public VideoCompositor {
public:
    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override { context_ = context; }
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override {
        auto frame = std::make_shared<Raster>(solid(context_->width(), context_->height(), 0xFF808080u));
        request->finish(frame);
    }

private:
    std::shared_ptr<PreviewRenderContext> context_;
};

}  // namespace

void writeRecording(const fs::path& path, int width, int height, int fps, int frames, int flashFrom,
                    int flashFrames) {
    fs::create_directories(path.parent_path());
    VideoWriter writer(path);
    VideoWriter::Settings settings;
    settings.muxer = "mov";
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.bt709 = true;
    ASSERT_FALSE(writer.addInput(settings));
    ASSERT_FALSE(writer.start());
    const Raster screen = solid(width, height, 0xFFF0F0EBu);
    const Raster flash = solid(width, height, 0xFFFF00FFu);
    for (int i = 0; i < frames; ++i) {
        const bool isFlash = i >= flashFrom && i < flashFrom + flashFrames;
        ASSERT_FALSE(writer.append((isFlash ? flash : screen).view(), std::int64_t(i) * 600 / fps));
    }
    ASSERT_FALSE(writer.finish());
}

VideoProbe FakeProbeService::probe(const fs::path&, double) const {
    if (failure) throw Failure(*failure);
    return result;
}

std::vector<TransitionSource> FakeReelPreviewBuilder::extractTransitionSources(const fs::path&, double,
                                                                               const EffectsSpec& spec) {
    ++extractions;
    std::vector<TransitionSource> sources;
    for (const ScreenTransition& t : spec.transitions) sources.push_back({t, Image(), Image()});
    return sources;
}

EffectsComposition::Built FakeReelPreviewBuilder::make(const fs::path& rawVideo, double trimStart, double trimEnd,
                                                       const EffectsSpec& spec, int, int,
                                                       std::vector<TransitionSource> transitionSources) {
    makes.push_back({rawVideo, trimStart, trimEnd, spec, transitionSources.size()});
    if (failMake) throw Failure(*failMake);
    EffectsComposition::Built built;
    built.composition = std::make_shared<PreviewComposition>();
    built.videoComposition = std::make_shared<VideoComposition>();
    built.videoComposition->customVideoCompositor = [] { return std::make_shared<GreyCompositor>(); };
    built.videoComposition->renderWidth = 16;
    built.videoComposition->renderHeight = 9;
    built.outputDuration = outputDuration;
    built.rawVideo = rawVideo;
    return built;
}

LoadedReelProject loadedProject(const fs::path& raw, int keyframes, int cuts) {
    LoadedReelProject loaded;
    loaded.rawVideoURL = raw;
    loaded.probe.widthPx = 1179;
    loaded.probe.heightPx = 2556;
    loaded.probe.fps = 59.94;
    loaded.probe.syncSeconds = 2.0;
    loaded.rawDuration = 30;
    loaded.spec.output = {1179, 2556, 60, OutputConfig::Aspect::vertical};
    for (int i = 0; i < keyframes; ++i) {
        CameraKeyframe key;
        key.tSec = i;
        loaded.spec.cameraTrack.push_back(key);
    }
    for (int i = 0; i < cuts; ++i) {
        Cut cut;
        cut.dropRange = {2.0 + 3 * i, 2.5 + 3 * i};
        loaded.spec.cuts.push_back(cut);
    }
    loaded.trimStart = 2.085;
    return loaded;
}

void ControlledBackgroundWork::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(work));
}

int ControlledBackgroundWork::runAll() {
    int ran = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return ran;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        ++ran;
    }
}

bool ControlledBackgroundWork::runNewest() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.back());
        jobs_.pop_back();
    }
    job();
    return true;
}

std::size_t ControlledBackgroundWork::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

fs::path FakeReelProjectService::rawVideoURL(const fs::path& url) const {
    return url.extension() == ".klipoproj" ? url / "raw.mov" : url;
}

LoadedReelProject FakeReelProjectService::load(const fs::path& url) const {
    if (auto failure = failures.find(url); failure != failures.end()) throw Failure(failure->second);
    return projects.at(url);
}

ReelEditorHarness::ReelEditorHarness(std::shared_ptr<ReelPreviewBuilder> previewBuilder) {
    services.add(ReelServices::reelProjectService, [p = projects] { return p; });
    services.add(EditorServices::recentProjectsService, [r = recents] { return r; },
                 ServiceContainer::Scope::cached);
    EditorModel::Dependencies dependencies;
    dependencies.services = &services;
    dependencies.scheduler = scheduler;
    dependencies.background = background;
    dependencies.player = player;
    dependencies.previewBuilder = previewBuilder ? std::move(previewBuilder) : builder;
    dependencies.revealer = revealer;
    model = std::make_unique<EditorModel>(std::move(dependencies));
}

ReelEditorHarness::~ReelEditorHarness() { model.reset(); }

void ReelEditorHarness::settle() {
    while (background->runAll() + scheduler->runPosted() + (player->hasPendingSeek() ? player->completeSeek() : 0) >
           0) {
    }
}

void ReelEditorHarness::open(const fs::path& url) {
    model->open(url);
    settle();
}

}  // namespace klipo::testing
