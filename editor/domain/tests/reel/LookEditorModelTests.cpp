/*
 * Tests the look settings of the editor: canvas format, device frames with their detected screen
 * cutout, backgrounds and live tilt drags. Frames are real PNG files written to a temporary
 * folder, so detection runs on actual pixels, while effectOf() counts the notifications and
 * rebuilds an edit causes. Those counts separate edits that are ignored, shown live or rebuilt.
 */
#include "editor/domain/reel/LookEditorModel.hpp"

#include <unistd.h>

#include "core/support/Failure.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "editor/domain/reel/DeviceFrameCutoutService.hpp"
#include "editor/domain/reel/ReelServices.hpp"
#include "editor/domain/tests/reel/ReelEditingTesting.hpp"
#include "render/image/ImageFile.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

// Registers the reel services with the harness, so that importing a frame can reach the cutout
// detection.
struct LookEditorFixture : testing::ReelEditingFixture {
    LookEditorFixture() {
        fs::create_directories(dir);
        ReelServices::registerAll(h.services);
    }
    ~LookEditorFixture() override { fs::remove_all(dir); }

    // 40 × 60, opaque around a 20 × 30 hole at (10, 15) of alpha `holeAlpha`.
    fs::path writeFrame(const std::string& name, std::uint32_t holeAlpha) {
        Raster r(40, 60);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                // Half-open bounds give columns 10 to 29 and rows 15 to 44. As fractions of the
                // frame the hole starts at 10/40 = 0.25 and 15/60 = 0.25 and is 30/60 = 0.5 high.
                bool hole = x >= 10 && x < 30 && y >= 15 && y < 45;
                std::uint32_t a = hole ? holeAlpha : 255;
                r.pixels[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] = packPixel(a, 0, 0, 0);
            }
        fs::path path = dir / name;
        EXPECT_TRUE(ImageFile::writePNG(r, path));
        return path;
    }

    // The process id keeps test processes that run side by side out of each other's folder, which
    // the destructor deletes whole.
    const fs::path dir = fs::temp_directory_path() / ("klipo-look-editor-" + std::to_string(::getpid()));
};

TEST_F(LookEditorFixture, CanvasFormatsSetSizeAspectAndBarWidth) {
    auto& look = model.lookEditor();
    // The bar width belongs to the narration's style, so a narration must exist for the format
    // change to have something to set.
    model.update([](EffectsSpec& s) { s.narration = Narration{}; });
    look.setCanvasFormat(LookEditorModel::CanvasFormat::horizontal);
    EXPECT_EQ(look.canvasFormat(), LookEditorModel::CanvasFormat::horizontal);
    EXPECT_EQ(spec().narration->style.maxBarWidthFraction, 0.55);
    look.setCanvasFormat(LookEditorModel::CanvasFormat::device);
    EXPECT_EQ(spec().output.widthPx, 1179);
    EXPECT_EQ(spec().output.aspect, OutputConfig::Aspect::vertical);
    EXPECT_EQ(spec().narration->style.maxBarWidthFraction, 1.0);

    // The device format takes its size from the probe. Without one the call must change nothing:
    // no notification and no rebuild timer.
    model.document().setProbe(std::nullopt);
    auto ignored = effectOf([&] { look.setCanvasFormat(LookEditorModel::CanvasFormat::device); });
    EXPECT_EQ(ignored.notifications, 0);
    EXPECT_EQ(h.scheduler->pendingTimers(), 0);
}

TEST_F(LookEditorFixture, TheCutoutServiceFindsTheHoleBelowAlphaSixteen) {
    auto service = h.services.resolve(ReelServices::deviceFrameCutoutService);
    EXPECT_NE(service, h.services.resolve(ReelServices::deviceFrameCutoutService)) << "a new one every time";
    // Alpha 15 is the highest value still seen as hole and 16 the lowest seen as frame, so the two
    // files pin the limit from both sides.
    auto result = service->detect(writeFrame("faint.png", 15));
    EXPECT_NEAR(result.screen.x, 0.25, 1e-9);
    EXPECT_NEAR(result.screen.height, 0.5, 1e-9);
    EXPECT_EQ(result.frameWidth, 40);
    EXPECT_EQ(result.frameHeight, 60);
    EXPECT_THROW(service->detect(writeFrame("solid.png", 16)), Failure) << "alpha 16 is frame";
}

TEST_F(LookEditorFixture, ImportingAFrameReportsInTheStatusOrTheBanner) {
    model.setStatusMessage("before");
    auto before = spec();
    model.importDeviceFrame(writeFrame("solid.png", 255));
    EXPECT_EQ(model.errorMessage(), "Could not load frame: No interior transparent screen region found in solid.png.");
    // A failed import speaks only through the banner; the status text and the whole spec stay as
    // they were.
    EXPECT_EQ(model.statusMessage(), "before");
    EXPECT_EQ(spec(), before);

    auto frame = writeFrame("phone.png", 0);
    model.importDeviceFrame(frame);
    EXPECT_EQ(model.statusMessage(), "Loaded frame phone.png (cutout auto-detected).");
    EXPECT_EQ(spec().background.device.framePath, frame.string());
    EXPECT_FALSE(spec().background.device.bundledID);
    EXPECT_NEAR(spec().background.device.screen.y, 0.25, 1e-9);

    // The bundled device replaces the whole mockup, so the imported path and its detected screen
    // go with it.
    model.setBundledDevice(DeviceCatalog::iPhone16Pro());
    EXPECT_EQ(spec().background.device, DeviceMockup::bundled(DeviceCatalog::iPhone16Pro()));
    model.setBackgroundImage(std::nullopt);
    EXPECT_EQ(*spec().background.fill.asImage(), BackgroundImage::defaultImage());
}

TEST_F(LookEditorFixture, ALiveTiltDragRebuildsOnceOnCommitAndTheNextBuildKeepsIt) {
    model.update([](EffectsSpec& s) { s.deviceScene = DeviceScene(); });
    // The scene exists but is not enabled, so a drag on it is dropped without notifying.
    auto disabled = effectOf([&] { model.liveSetDeviceTilt({1, 2, 3}); });
    EXPECT_EQ(disabled.notifications, 0);

    model.update([](EffectsSpec& s) { s.deviceScene->enabled = true; });
    auto drag = effectOf([&] {
        // Five writes with y from 0 to 4 give five notifications and leave the tilt at y = 4, with
        // no rebuild until the commit.
        for (double y = 0; y < 5; ++y) model.liveSetDeviceTilt({4, y, 0});
    });
    EXPECT_EQ(drag.notifications, 5);
    EXPECT_EQ(drag.rebuilds, 0);
    EXPECT_EQ(spec().deviceScene->tiltDegrees, (Vector3{4, 4, 0}));
    auto commit = effectOf([&] { model.commitLiveEdits(); });
    EXPECT_EQ(commit.rebuilds, 1);
    // The spec handed to the builder carries the last dragged value, not the one from before the
    // drag.
    EXPECT_EQ(h.builder->makes.back().spec.deviceScene->tiltDegrees, (Vector3{4, 4, 0}));
}

}  // namespace
}  // namespace klipo
