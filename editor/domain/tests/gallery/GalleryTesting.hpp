/*
 * Test doubles that let the gallery model run step by step on one thread. FakeGalleryPreviews
 * stands in for the preview builder: it logs each request, then either throws a Failure or returns
 * a composition as long as the requested timeline. GalleryRig wires that builder, a manual
 * scheduler, manual background work and a fake player into a real PresetGalleryModel. Queued work
 * moves when a test runs the background or the scheduler by hand, or calls settle() to drain both.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/composition/CompositionTimeline.hpp"
#include "core/support/Failure.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/testing/FakePreviewPlayer.hpp"

namespace klipo::testing {

// Records what the model asks for and hands back previews that only a
// player can tell apart; fails for the scenes it is told to.
class FakeGalleryPreviews final : public PresetGalleryPreviews {
public:
    // The call is logged before the failure check, so a test also sees attempts that failed. No
    // file is written; the requested path simply comes back.
    std::filesystem::path ensureCarrier(double seconds, const std::filesystem::path& at) override {
        carrierCalls.push_back({seconds, at});
        if (failCarrier) throw Failure(*failCarrier);
        return at;
    }
    CompositionPreview::Built make(const CompositionSpec& spec, const std::filesystem::path& assetRoot,
                                   const std::filesystem::path&, const std::shared_ptr<Composition3DRendererPool>& pool) override {
        specs.push_back(spec);
        assetRoots.push_back(assetRoot);
        pools.push_back(pool);
        // Failures are keyed by the id of the first scene, and at(0) throws if the spec has no
        // scene.
        const std::string scene = spec.scenes.at(0).id.value_or("");
        if (auto it = failScenes.find(scene); it != failScenes.end()) throw Failure(it->second);
        CompositionPreview::Built built;
        built.composition = std::make_shared<PreviewComposition>();
        built.composition->insertVideoRange("carrier.mov", MediaTime{0, 600},
                                            MediaTime::fromSeconds(CompositionTimeline(spec).totalSec()),
                                            MediaTime{0, 600});
        built.videoComposition = std::make_shared<VideoComposition>();
        built.audioMix = AudioMix{};
        built.totalSec = CompositionTimeline(spec).totalSec();
        // The key is a bare address that keeps nothing alive, so look up only a composition that
        // something still holds, such as the player's current item.
        madeFor[built.composition.get()] = scene;
        return built;
    }

    std::vector<std::pair<double, std::filesystem::path>> carrierCalls;
    std::vector<CompositionSpec> specs;
    std::vector<std::filesystem::path> assetRoots;
    std::vector<std::shared_ptr<Composition3DRendererPool>> pools;
    std::optional<std::string> failCarrier;
    std::map<std::string, std::string> failScenes;
    std::map<const PreviewComposition*, std::string> madeFor;
};

// A gallery model on the manual clock and background work, with a fake
// player; the previews and the artwork are the test's.
struct GalleryRig {
    // builder takes its copy of the pointer first, so the body may move previews into the
    // dependencies. The default member initializers have also run by then, so scheduler,
    // background and player exist.
    GalleryRig(std::shared_ptr<PresetGalleryPreviews> previews, std::filesystem::path carrier,
               PresetGalleryModel::ArtworkLookup artwork = {})
        : builder(previews) {
        PresetGalleryModel::Dependencies d;
        d.scheduler = scheduler;
        d.background = background;
        d.player = player;
        d.previews = std::move(previews);
        d.artwork = std::move(artwork);
        d.carrier = std::move(carrier);
        model = std::make_unique<PresetGalleryModel>(std::move(d));
    }

    // Runs background jobs and posted work until both are idle.
    void settle() {
        // Both operands of the sum run on each pass, so a job that posts work, or posted work that
        // queues a job, is picked up by this pass or the next. The loop ends after a pass in which
        // neither ran anything.
        while (background->runAll() + scheduler->runPosted() > 0) {
        }
    }

    std::shared_ptr<PresetGalleryPreviews> builder;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualBackgroundWork> background = std::make_shared<ManualBackgroundWork>();
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    // Declared last, so it is destroyed first, while the rig still holds the scheduler, background
    // work and player.
    std::unique_ptr<PresetGalleryModel> model;
};

}  // namespace klipo::testing
