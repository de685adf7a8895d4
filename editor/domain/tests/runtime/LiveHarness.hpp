#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/support/ServiceContainer.hpp"
#include "editor/domain/runtime/LiveEditorPlayer.hpp"
#include "editor/domain/runtime/LivePreviewFactory.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/testing/FakePreviewPlayer.hpp"
#include "render/composition/Composition3D.hpp"

namespace klipo::testing {

// The model over the real preview build and export, with the fake player
// drawing every frame it seeks to through the preview's compositor.
struct LiveHarness {
    explicit LiveHarness(FrameSourceBox::Threads threads = {}) : root(makeTemporaryFolder("klipo-live")) {
        make(std::make_shared<LivePreviewFactory>(LivePreviewFactory::Options{pool, nullptr, std::move(threads)}));
    }
    // Over another preview build, such as one wrapping the real one.
    explicit LiveHarness(std::shared_ptr<EditorPreviewFactory> previews) : root(makeTemporaryFolder("klipo-live")) {
        make(std::move(previews));
    }
    // Playing through `player` (the real engine on the test's threads)
    // rather than the fake: `runPlayer` runs what its threads have to do and
    // says how much ran.
    LiveHarness(std::shared_ptr<PreviewPlayer> player, std::function<int()> runPlayer, FrameSourceBox::Threads threads)
        : root(makeTemporaryFolder("klipo-live")), runPlayer_(std::move(runPlayer)) {
        make(std::make_shared<LivePreviewFactory>(LivePreviewFactory::Options{pool, nullptr, std::move(threads)}),
             std::move(player));
    }
    ~LiveHarness() {
        model.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void settle() {
        while (background->runAll() + scheduler->runPosted() + int(fakePlayer->completeSeek()) +
                   (runPlayer_ ? runPlayer_() : 0) >
               0) {
        }
    }
    void advance(std::chrono::milliseconds by) {
        scheduler->advance(by);
        settle();
    }

    std::filesystem::path root;
    ServiceContainer services;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualBackgroundWork> background = std::make_shared<ManualBackgroundWork>();
    std::shared_ptr<FakePreviewPlayer> fakePlayer = std::make_shared<FakePreviewPlayer>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<Composition3DRendererPool> pool = std::make_shared<Composition3DRendererPool>();
    std::unique_ptr<CompositionEditorModel> model;

private:
    std::function<int()> runPlayer_;

    void make(std::shared_ptr<EditorPreviewFactory> previews, std::shared_ptr<PreviewPlayer> player = nullptr) {
        useSettingsFolder(root / "settings");
        EditorServices::registerAll(services);
        fakePlayer->renderFrames = true;
        CompositionEditorModel::Dependencies d;
        d.services = &services;
        d.scheduler = scheduler;
        d.background = background;
        d.player = std::make_shared<LiveEditorPlayer>(player ? std::move(player) : fakePlayer);
        d.previews = std::move(previews);
        d.revealer = revealer;
        d.exporter = std::make_shared<RendererExportEngine>();
        d.carrier = root / "carrier.mov";
        model = std::make_unique<CompositionEditorModel>(std::move(d));
    }
};

}  // namespace klipo::testing
