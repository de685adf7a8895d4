/*
 * Tests what the export sheet offers and selects for a given output, codec and format. For video
 * the pickers list the real choices; for a GIF they collapse to one row that reports what the
 * exporter's caps leave. The expected values are tables, so a changed cap or preset shows up as a
 * failing row.
 */
#include "editor/app/editing/ExportSheetRules.hpp"

#include <gtest/gtest.h>

namespace klipo {
namespace {

using namespace ExportSheetRules;
using Container = OutputConfig::Container;

// Both sides must match a preset exactly: 1280x720 has the 16:9 shape but still counts as custom.
TEST(ExportSheetRules, CanvasSelectionIsAPresetTagOrCustom) {
    const struct {
        std::int64_t w, h;
        const char* selection;
    } cases[] = {
        {1920, 1080, "1920x1080"}, {1080, 1920, "1080x1920"}, {1080, 1080, "1080x1080"},
        {1080, 1350, "1080x1350"}, {1280, 720, "custom"},     {1081, 1080, "custom"},
    };
    for (const auto& c : cases) {
        const CompositionOutput output{c.w, c.h, 60};
        EXPECT_EQ(canvasSelection(output), c.selection) << c.w << "x" << c.h;
        EXPECT_EQ(isCustomCanvas(output), std::string(c.selection) == "custom");
    }
}

// Tags are looked up by exact text, so a capital X finds nothing. "custom" is a selection without
// a preset, and a caller must expect null for it.
TEST(ExportSheetRules, PresetsCarryTheirLabelsAndTags) {
    ASSERT_EQ(canvasPresets().size(), 4u);
    EXPECT_EQ(canvasPresets()[0].label, "16:9 · 1920×1080");
    EXPECT_EQ(canvasPresets()[3].label, "4:5 · 1080×1350");
    const CanvasPreset* portrait = canvasPreset("1080x1920");
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->width, 1080);
    EXPECT_EQ(portrait->height, 1920);
    EXPECT_EQ(canvasPreset("custom"), nullptr);
    EXPECT_EQ(canvasPreset("1920X1080"), nullptr);
}

// Going back from ProRes to H.264 does not restore MP4, because the other codecs leave the
// container as it is.
TEST(ExportSheetRules, ProResForcesQuickTimeAndTheOthersKeepTheContainer) {
    EXPECT_EQ(containerAfterCodecChange(VideoCodec::proRes4444, Container::mp4), Container::mov);
    EXPECT_EQ(containerAfterCodecChange(VideoCodec::proRes422HQ, Container::mp4), Container::mov);
    EXPECT_EQ(containerAfterCodecChange(VideoCodec::h264, Container::mov), Container::mov);
    EXPECT_EQ(containerAfterCodecChange(VideoCodec::hevc, Container::mp4), Container::mp4);
}

// Video offers its rates and selects the document's when offered; a GIF
// shows the one rate its export uses.
TEST(ExportSheetRules, TheFpsPickerShowsTheRateTheExportUses) {
    // A video rate outside this list, such as 25, leaves nothing selected. GIF rates are held
    // between 1 and 18, so 60 shows 18 and 0 shows 1.
    const std::vector<std::int64_t> videoRates{24, 30, 60};
    const struct {
        std::int64_t fps;
        ExportFormat format;
        FpsChoice shown;
    } cases[] = {
        {24, ExportFormat::video, {videoRates, 24}},
        {60, ExportFormat::video, {videoRates, 60}},
        {25, ExportFormat::video, {videoRates, std::nullopt}},
        {30, ExportFormat::gif, {{18}, 18}},
        {60, ExportFormat::gif, {{18}, 18}},
        {18, ExportFormat::gif, {{18}, 18}},
        {12, ExportFormat::gif, {{12}, 12}},
        {0, ExportFormat::gif, {{1}, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fpsChoice(c.fps, c.format), c.shown) << c.fps << (c.format == ExportFormat::gif ? " gif" : " video");
}

// Video offers every preset with the chosen one selected; a GIF shows the one
// size its export uses, by the preset's name while the width cap leaves it
// whole, else by the capped size's shorter side. Its one row keeps the
// chosen preset as its value.
TEST(ExportSheetRules, TheResolutionPickerShowsTheSizeTheExportUses) {
    using R = ResolutionPreset;
    const std::vector<std::string> presets{"Native", "1080p", "4K"};
    // The GIF cap is 720 wide. 1920x1080 would become 720x405, and the label reads 404p, an even
    // number. 640x360 at 1080p is scaled up first and then capped, so it also reads 404p, while at
    // native size it stays whole. 721x1280 is one pixel too wide and already loses the name
    // Native.
    const struct {
        std::int64_t w, h;
        ResolutionPreset chosen;
        ExportFormat format;
        std::vector<std::string> shown;
    } cases[] = {
        {1080, 1920, R::p1080, ExportFormat::video, presets},
        {1080, 1920, R::native, ExportFormat::gif, {"720p"}},
        {1080, 1920, R::k4, ExportFormat::gif, {"720p"}},
        {1920, 1080, R::p1080, ExportFormat::gif, {"404p"}},
        {1080, 1350, R::native, ExportFormat::gif, {"720p"}},
        {640, 360, R::native, ExportFormat::gif, {"Native"}},
        {640, 360, R::p1080, ExportFormat::gif, {"404p"}},
        {720, 1280, R::native, ExportFormat::gif, {"Native"}},
        {721, 1280, R::native, ExportFormat::gif, {"720p"}},
    };
    for (const auto& c : cases) {
        const ResolutionChoice choice = resolutionChoice({c.w, c.h, 30}, c.chosen, c.format);
        std::vector<std::string> labels;
        for (const auto& option : choice.options) labels.push_back(option.label);
        EXPECT_EQ(labels, c.shown) << c.w << "x" << c.h;
        EXPECT_EQ(choice.selected, c.chosen);
        if (c.format == ExportFormat::gif) {
            ASSERT_EQ(choice.options.size(), 1u);
            // The label may say 720p, yet the value must remain the chosen preset, or showing a
            // GIF would change the user's choice.
            EXPECT_EQ(choice.options[0].preset, c.chosen);
        } else {
            ASSERT_EQ(choice.options.size(), 3u);
            EXPECT_EQ(choice.options[2].preset, R::k4);
        }
    }
}

// The text repeats the 720 and 18 that the two picker tests rely on, so the three must change
// together.
TEST(ExportSheetRules, TheGifNoteNamesTheExportersCaps) {
    EXPECT_EQ(gifNote(), "Auto-optimized for sharing (silent, ≤720px, ≤18fps).");
}

}  // namespace
}  // namespace klipo
