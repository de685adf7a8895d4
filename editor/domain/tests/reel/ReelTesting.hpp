#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/services/RecentProjects.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/testing/FakePreviewPlayer.hpp"
#include "editor/domain/reel/PreviewPlayerModel.hpp"
#include "editor/domain/reel/ReelProjectService.hpp"
#include "render/export/VideoProbe.hpp"

namespace klipo::testing {

// A BT.709 H.264 QuickTime recording of a light screen whose frames
// [flashFrom, flashFrom + flashFrames) are the magenta sync flash.
void writeRecording(const std::filesystem::path& path, int width, int height, int fps, int frames, int flashFrom,
                    int flashFrames);

// Reports `result` for every movie, or throws `failure`.
class FakeProbeService final : public VideoProbeService {
public:
    using VideoProbeService::probe;
    VideoProbe probe(const std::filesystem::path& rawVideo, double scanLimit) const override;

    VideoProbe result;
    std::optional<std::string> failure;
};

// Stands in for the effects composition: counts what it is asked and
// returns reels of `outputDuration` whose frames are flat grey.
class FakeReelPreviewBuilder final : public ReelPreviewBuilder {
public:
    std::vector<TransitionSource> extractTransitionSources(const std::filesystem::path& rawVideo, double trimStart,
                                                           const EffectsSpec& spec) override;
    EffectsComposition::Built make(const std::filesystem::path& rawVideo, double trimStart, double trimEnd,
                                   const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                   std::vector<TransitionSource> transitionSources) override;

    struct Make {
        std::filesystem::path rawVideo;
        double trimStart = 0, trimEnd = 0;
        EffectsSpec spec;
        std::size_t sources = 0;
    };
    double outputDuration = 10;
    std::optional<std::string> failMake;
    int extractions = 0;
    std::vector<Make> makes;
};

// A loaded project of a 1179 × 2556 recording at 59.94 fps: 30 s long,
// flash at 2 s, with `keyframes` camera keyframes and `cuts` cuts.
LoadedReelProject loadedProject(const std::filesystem::path& raw, int keyframes = 12, int cuts = 3);

// Background jobs the test runs in the order it picks.
class ControlledBackgroundWork final : public BackgroundWork {
public:
    void post(std::function<void()> work) override;
    // Runs queued jobs, oldest first, and what they queue; returns how many.
    int runAll();
    // Runs the newest queued job only.
    bool runNewest();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// Loads what the test set for each URL, or fails with its message.
class FakeReelProjectService final : public ReelProjectService {
public:
    std::filesystem::path rawVideoURL(const std::filesystem::path& url) const override;
    LoadedReelProject load(const std::filesystem::path& url) const override;

    std::map<std::filesystem::path, LoadedReelProject> projects;
    std::map<std::filesystem::path, std::string> failures;
};

class RecordingRecents final : public RecentProjectsService {
public:
    void add(const std::filesystem::path& url) override { added.push_back(url); }
    std::vector<RecentProjects::Item> list() override { return {}; }
    std::vector<std::filesystem::path> added;
};

// The reel editor over fakes: a manual clock, background work the test
// runs, a fake player and pipeline, and services in a container of its own.
struct ReelEditorHarness {
    // The fake pipeline `builder` unless another is given.
    explicit ReelEditorHarness(std::shared_ptr<ReelPreviewBuilder> previewBuilder = nullptr);
    ~ReelEditorHarness();

    // Runs background jobs, posted work and player seeks until none is left.
    void settle();
    void open(const std::filesystem::path& url);

    ServiceContainer services;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ControlledBackgroundWork> background = std::make_shared<ControlledBackgroundWork>();
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    std::shared_ptr<FakeReelPreviewBuilder> builder = std::make_shared<FakeReelPreviewBuilder>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<FakeReelProjectService> projects = std::make_shared<FakeReelProjectService>();
    std::shared_ptr<RecordingRecents> recents = std::make_shared<RecordingRecents>();
    std::unique_ptr<EditorModel> model;
};

}  // namespace klipo::testing
