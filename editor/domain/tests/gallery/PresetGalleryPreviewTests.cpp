// The gallery model over the real preview build: the demonstrations render
// through the composition renderer and the preview compositor, on the fake
// player only because no clock or sound device is wanted here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "core/composition/CompositionTimeline.hpp"
#include "editor/domain/tests/gallery/GalleryTesting.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// One carrier for the whole run: writing it costs about a second.
const fs::path& sharedCarrier() {
    static const testing::TemporaryFolder folder("klipo-gallery-carrier");
    static const fs::path carrier = folder / "carrier.mov";
    return carrier;
}

// The frame the player's compositor presents at `seconds`.
std::shared_ptr<const Raster> presented(FakePreviewPlayer& player, double seconds) {
    auto shown = std::make_shared<std::promise<std::shared_ptr<const Raster>>>();
    auto frame = shown->get_future();
    player.setFrameOutput([shown](const PresentedFrame& f) { shown->set_value(f.pixels); });
    if (!player.renderFrame(MediaTime::fromSeconds(seconds))) return nullptr;
    if (frame.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return nullptr;
    player.setFrameOutput({});
    return frame.get();
}

struct RealGallery : testing::GalleryRig {
    RealGallery() : GalleryRig(std::make_shared<RenderedPresetGalleryPreviews>(), sharedCarrier()) {}

    const PresetGalleryItem& find(const std::string& id) const {
        for (const auto& item : model->items())
            if (item.id == id) return item;
        throw std::runtime_error("no card " + id);
    }
};

// Share of pixels that differ clearly between two frames of one size.
double changedShare(const Raster& a, const Raster& b) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const uint32_t p = a.pixels[i], q = b.pixels[i];
        auto d = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
        if (d(redOf(p), redOf(q)) + d(greenOf(p), greenOf(q)) + d(blueOf(p), blueOf(q)) > 24) ++changed;
    }
    return double(changed) / double(a.pixels.size());
}

TEST(PresetGalleryPreview, SelectedCardsBuildAndShowTheirFirstFrames) {
    RealGallery g;
    const char* cards[] = {"motion.rise-yaw360", "motion.rise-up", "formation.screenCascade", "formation.fanDeck"};
    const char* saveTo = std::getenv("KLIPO_GALLERY_FRAMES");
    for (const char* id : cards) {
        const PresetGalleryItem& item = g.find(id);
        SCOPED_TRACE(id);
        g.model->select(item);
        g.settle();
        ASSERT_EQ(g.model->errorMessage(), std::nullopt);
        ASSERT_TRUE(g.model->isPlaying());
        ASSERT_TRUE(g.player->currentItem());

        auto first = presented(*g.player, 0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->width, 360);
        EXPECT_EQ(first->height, 640);
        // Towards the end the phones and their artwork cover a good part of
        // the gradient that the first frame of an entrance shows alone. A
        // formation's phones leave with its end; a single phone may arrive
        // only then, in the held pose.
        const double total = g.player->currentItem()->duration().seconds();
        std::shared_ptr<const Raster> end;
        double bestShare = 0;
        for (double t : {0.95 * item.durationSec, total - 0.3}) {
            auto frame = presented(*g.player, t);
            ASSERT_TRUE(frame);
            if (double share = changedShare(*first, *frame); share >= bestShare) {
                bestShare = share;
                end = frame;
            }
        }
        EXPECT_GT(bestShare, 0.05);
        if (saveTo) {
            ImageFile::writePNG(*first, fs::path(saveTo) / (std::string(id) + "-first.png"));
            ImageFile::writePNG(*end, fs::path(saveTo) / (std::string(id) + "-end.png"));
        }
    }
}

TEST(PresetGalleryPreview, EverySelectionAndStopEmptiesTheRendererPool) {
    KLIPO_REQUIRE_GL(gl);
    RealGallery g;
    const Composition3DRendererPool::Invariants invariants{360, 640, 30, {10, 10, 100, 200}, DeviceFinish::silver};
    auto park = [&] {
        RealityDeviceSceneRenderer::Setup s;
        s.device = gl;
        s.outputWidth = 32;
        s.outputHeight = 18;
        s.deviceRect = {12, 2, 7, 14};
        s.backdrop = Image::constant(RGBAColor(0, 0, 0, 0)).cropped(ImageRect::xywh(0, 0, 32, 18));
        auto renderer = RealityDeviceSceneRenderer::create(std::move(s));
        g.model->rendererPool()->store("0.left-behind", invariants, renderer);
        return renderer != nullptr;
    };
    auto parked = [&] { return g.model->rendererPool()->checkout("0.left-behind", invariants) != nullptr; };

    ASSERT_TRUE(park());
    ASSERT_TRUE(parked());
    g.model->select(g.find("motion.rise-up"));
    EXPECT_FALSE(parked());
    g.settle();

    ASSERT_TRUE(park());
    g.model->stop();
    EXPECT_FALSE(parked());
}

}  // namespace
}  // namespace klipo
