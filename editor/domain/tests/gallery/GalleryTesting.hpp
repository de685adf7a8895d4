#pragma once

#include <filesystem>
#include <memory>

#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/testing/FakePreviewPlayer.hpp"

namespace klipo::testing {

// A gallery model on the manual clock and background work, with a fake
// player; the previews and the artwork are the test's.
struct GalleryRig {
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
        while (background->runAll() + scheduler->runPosted() > 0) {
        }
    }

    std::shared_ptr<PresetGalleryPreviews> builder;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualBackgroundWork> background = std::make_shared<ManualBackgroundWork>();
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    std::unique_ptr<PresetGalleryModel> model;
};

}  // namespace klipo::testing
