/*
 * Checks the edits that change a reel's look: canvas format, device frame and background. Setting
 * a format writes the output size and aspect, and may also adjust narration settings that depend
 * on the shape, namely the bar width and the caption positions. The format is then read back from
 * the output size, so the tests go through both directions.
 */
#include "core/reelediting/LookEdits.hpp"

#include <gtest/gtest.h>

#include "core/reelediting/CaptionEdits.hpp"
#include "core/theme/BackgroundCatalog.hpp"

namespace klipo {
namespace {

using Format = LookEdits::CanvasFormat;

TEST(LookEditsTests, FormatsConvertToAndFromTheirNames) {
    // Round trip through the names; an unknown name such as "9x16" gives no format instead of a
    // fallback.
    for (auto format : LookEdits::allCanvasFormats)
        EXPECT_EQ(LookEdits::canvasFormat(LookEdits::rawValue(format)), format);
    EXPECT_EQ(LookEdits::rawValue(Format::vertical), "9:16");
    EXPECT_EQ(LookEdits::canvasFormat("9x16"), std::nullopt);
}

TEST(LookEditsTests, TheFormatIsReadFromTheSizeAlone) {
    EffectsSpec spec;
    // The device format takes over the recording's size. At 1920 by 1080 that equals the
    // horizontal canvas, so it reads back as horizontal although the stored aspect still says
    // vertical.
    LookEdits::setCanvasFormat(spec, Format::device, 1920, 1080);
    EXPECT_EQ(spec.output.aspect, OutputConfig::Aspect::vertical);
    EXPECT_EQ(LookEdits::canvasFormat(spec.output), Format::horizontal);
    LookEdits::setCanvasFormat(spec, Format::device, 1170, 2532);
    EXPECT_EQ(LookEdits::canvasFormat(spec.output), Format::device);
    // The fixed formats bring their own size, so a recording size of zero does no harm here.
    LookEdits::setCanvasFormat(spec, Format::horizontal, 0, 0);
    EXPECT_EQ(spec.output.widthPx, 1920);
    EXPECT_EQ(spec.output.aspect, OutputConfig::Aspect::landscape);
}

TEST(LookEditsTests, TheBarWidthSwapsOnlyBetweenItsTwoDefaults) {
    EffectsSpec spec;
    spec.narration = CaptionEdits::defaultNarration();
    LookEdits::setCanvasFormat(spec, Format::horizontal, 0, 0);
    EXPECT_EQ(spec.narration->style.maxBarWidthFraction, 0.55);
    LookEdits::setCanvasFormat(spec, Format::vertical, 0, 0);
    EXPECT_EQ(spec.narration->style.maxBarWidthFraction, 1.0);
    // 0.8 is neither 0.55 nor 1.0, so it counts as the user's choice and survives a format change.
    spec.narration->style.maxBarWidthFraction = 0.8;
    LookEdits::setCanvasFormat(spec, Format::horizontal, 0, 0);
    EXPECT_EQ(spec.narration->style.maxBarWidthFraction, 0.8);
}

TEST(LookEditsTests, PortraitResetsSideCaptionsOnlyWhenTheReelHasTheirSettings) {
    EffectsSpec spec;
    spec.narration = CaptionEdits::defaultNarration();
    Caption caption;
    caption.text = "middle";
    caption.window = {1, 2};
    // Right of centre, so a reset to the portrait placement shows as a changed position.
    caption.position = NormalizedPoint{0.8, 0.5};
    caption.kinetic = KineticStyle{};
    spec.narration->captions = {caption};
    auto without = spec;
    LookEdits::setCanvasFormat(without, Format::vertical, 0, 0);
    EXPECT_EQ(without.narration->captions[0].position, caption.position);

    spec.sideCaptions = SideCaptionSettings{};
    // The presence of the settings decides, not their enabled flag: captions are reset even with
    // side captions switched off.
    spec.sideCaptions->enabled = false;
    LookEdits::setCanvasFormat(spec, Format::vertical, 0, 0);
    EXPECT_NE(spec.narration->captions[0].position, caption.position);
}

TEST(LookEditsTests, FramesAndBackgrounds) {
    auto device = LookEdits::importedDevice("/frames/phone.png", {0.1, 0.2, 0.8, 0.6}, 0.12);
    EXPECT_EQ(device.framePath, "/frames/phone.png");
    EXPECT_EQ(device.screen, (NormalizedRect{0.1, 0.2, 0.8, 0.6}));
    EXPECT_EQ(device.screenCornerRadiusFraction, 0.12);
    EXPECT_FALSE(device.bundledID);

    EffectsSpec spec;
    LookEdits::setBackgroundImage(spec, "/bg/sky.png");
    EXPECT_EQ(spec.background.fill.asImage()->path, "/bg/sky.png");
    // No path means the default image, not an empty background.
    LookEdits::setBackgroundImage(spec, std::nullopt);
    EXPECT_EQ(*spec.background.fill.asImage(), BackgroundImage::defaultImage());
    const auto& bundled = BackgroundCatalog::all().front();
    LookEdits::setBundledBackground(spec, bundled);
    EXPECT_EQ(spec.background.fill.asImage()->bundledID, bundled.id);
    // Choosing a bundled background must drop an earlier path, so that one source remains.
    EXPECT_FALSE(spec.background.fill.asImage()->path);
}

}  // namespace
}  // namespace klipo
