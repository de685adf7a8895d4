#include <gtest/gtest.h>

#include <cstring>

#include "core/tests/support/LogLinesTesting.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/support/GoldenTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

// A composition with a lit 3D phone playing a clip, exported to H.264 at
// 160 × 90 and compared frame by frame with committed pictures. The
// tolerance takes llvmpipe's rounding at the phone's edges and the encoder's
// loss, which differs with the processor x264 runs on (between its paths for
// AVX-512, AVX2, SSE2 and none, at most 8 pixels of a frame differ by more
// than 24); a moved, missing or unlit phone, a frozen or wrong screen, or a
// flat fallback exceed it. Look at a rewritten golden before committing it.

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::layerOf;
using testing::matchesGolden;
using testing::specOf;

constexpr int W = 160, H = 90;

class Composition3DGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("composition3d-golden");
        // Each frame of the screen recording is a different picture.
        FrameSequenceEncoder clip(dir / "recording.mp4", 96, 208, 30, CompositionVideoCodec::h264, OutputContainer::mp4);
        for (int i = 0; i < 30; ++i) clip.append(testing::testFrame(96, 208, i * 7).view(), i);
        clip.finish();
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // The phone turns from three-quarter left to three-quarter right over
    // the scene, beside a card.
    static CompositionSpec phoneScene(std::vector<CompositionLayer> extra = {}) {
        CompositionSpec spec = specOf(W, H, 30, {1});
        LinearGradient g;
        g.stops = {GradientStop{RGBAColor(0.1, 0.12, 0.2, 1), 0}, GradientStop{RGBAColor(0.28, 0.3, 0.45, 1), 1}};
        g.angleDegrees = 20;
        spec.background = BackgroundFill::gradient(g);
        DeviceContent phone;
        VideoClip recording;
        recording.path = "recording.mp4";
        phone.screen = ScreenSource::video(recording);
        phone.basePaddingPx = 6;
        DeviceScene3D scene;
        scene.driftDegrees = 0;
        scene.finish = DeviceFinish::cosmicOrange;
        scene.poseTrack = {DevicePoseKeyframe{0, {6, -35, 0}}, DevicePoseKeyframe{1, {6, 35, 0}}};
        phone.scene3D = scene;
        CompositionLayer layer = layerOf(LayerContent{phone});
        layer.id = "phone";
        spec.scenes[0].layers.push_back(layer);
        ShapeContent card;
        card.fill = ShapeFill::solid(RGBAColor(1, 0.8, 0.25, 1));
        card.widthFraction = 0.18;
        card.heightFraction = 0.3;
        card.cornerRadiusFraction = 0.2;
        spec.scenes[0].layers.push_back(layerOf(LayerContent{card}, {130, 45}));
        for (auto& l : extra) spec.scenes[0].layers.push_back(std::move(l));
        return spec;
    }

    static Raster fromDecoded(const std::vector<std::uint8_t>& bgra) {
        Raster r(W, H);
        std::memcpy(r.pixels.data(), bgra.data(), bgra.size());
        return r;
    }

    static inline fs::path dir;
};

TEST_F(Composition3DGolden, ExportedPhonePlaysItsClipAndTurns) {
    KLIPO_REQUIRE_GL(gl);
    auto config = testing::configOf(phoneScene(), dir / "phone3d.mp4");
    config.assetRoot = dir;
    testing::captureStandardOutput();
    CompositionRenderer::render(config, {});
    EXPECT_EQ(testing::capturedStandardOutput(), "");  // no fallback line

    int w = 0, h = 0;
    const auto frames = testing::decodeAll(dir / "phone3d.mp4", &w, &h);
    ASSERT_EQ(frames.size(), 30u);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    for (int i : {0, 15, 29})
        EXPECT_TRUE(matchesGolden(fromDecoded(frames[std::size_t(i)]), "composition-device3d-" + std::to_string(i), 24,
                                  0.005))
            << "frame " << i;
}

// What the preview draws with a pool: the same pictures as the export up to
// the export's supersampling.
TEST_F(Composition3DGolden, PooledPreviewFrameMatchesTheExportedOne) {
    KLIPO_REQUIRE_GL(gl);
    auto config = testing::configOf(phoneScene());
    config.assetRoot = dir;
    config.rendererPool = std::make_shared<Composition3DRendererPool>();
    ResolvedComposition resolved(config);
    ASSERT_TRUE(resolved.needsMainActorRender());
    const Image frame = resolved.renderOwner()->run([&] { return resolved.frameAsync(0.5); });
    const Raster preview = ImageContext(2).render(frame, PixelRegion{0, 0, W, H});
    EXPECT_TRUE(matchesGolden(preview, "composition-device3d-preview", 24, 0.02));
}

// Two phones whose keys clash, with equal invariants but their own pose and
// placement: each must draw its own scene (one shared renderer would draw
// the later scene twice, one phone over the other).
TEST_F(Composition3DGolden, LayersWithClashingKeysEachDrawTheirOwnPhone) {
    KLIPO_REQUIRE_GL(gl);
    auto phone = [](std::optional<std::string> id, double x, double yaw) {
        DeviceContent d;
        VideoClip recording;
        recording.path = "recording.mp4";
        d.screen = ScreenSource::video(recording);
        d.basePaddingPx = 6;
        d.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {x, 0}, 0.7)}, 0.9, 0.85);
        DeviceScene3D scene;
        scene.driftDegrees = 0;
        scene.tiltDegrees = {6, yaw, 0};
        d.scene3D = scene;
        CompositionLayer layer = layerOf(LayerContent{d});
        layer.id = std::move(id);
        return layer;
    };
    struct Case {
        const char* name;
        std::vector<CompositionLayer> layers;
    } cases[] = {
        {"an id used twice", {phone("phone", -0.45, -30), phone("phone", 0.45, 30)}},
        // "0.2" twice: the id "2", then the third layer without an id.
        {"an id that is another layer's index", {phone("2", -0.45, -30), testing::solidLayer(RGBAColor(0, 0, 0, 0)), phone(std::nullopt, 0.45, 30)}},
    };
    for (const Case& c : cases) {
        CompositionSpec spec = specOf(W, H, 30, {1});
        spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.12, 1));
        spec.scenes[0].layers = c.layers;
        auto config = testing::configOf(spec);
        config.assetRoot = dir;
        config.rendererPool = std::make_shared<Composition3DRendererPool>();
        // Twice over one pool, as a preview refresh swaps in a new source.
        for (int round = 0; round < 2; ++round) {
            ResolvedComposition resolved(config);
            const Image frame = resolved.renderOwner()->run([&] { return resolved.frameAsync(0.5); });
            const Raster r = ImageContext(2).render(frame, PixelRegion{0, 0, W, H});
            // Phone pixels are far from the flat background.
            auto phoneIn = [&](int x0, int x1) {
                int n = 0;
                for (int y = 10; y < H - 10; ++y)
                    for (int x = x0; x < x1; ++x) n += r.at(x, y) != r.at(0, 0);
                return n;
            };
            EXPECT_GT(phoneIn(5, 50), 200) << c.name << ", round " << round;
            EXPECT_GT(phoneIn(110, 155), 200) << c.name << ", round " << round;
            if (round == 1 && c.layers.size() == 2) {
                EXPECT_TRUE(matchesGolden(r, "composition-device3d-clash", 24, 0.02));
            }
        }
    }
}

}  // namespace
}  // namespace klipo
