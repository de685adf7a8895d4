/*
 * Works out what the export sheet offers and shows as selected for canvas, container, frame rate
 * and resolution. The functions keep no changing state: each derives its answer from its arguments
 * and constant tables. GIF rates, sizes and caps come from ReelExporter, so the sheet follows the
 * exporter's numbers.
 */
#include "editor/app/editing/ExportSheetRules.hpp"

#include <algorithm>
#include <iterator>

#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo::ExportSheetRules {

// canvasSelection builds the same "1920x1080" form and canvasPreset compares against it, so the
// format must change in both places together.
std::string CanvasPreset::tag() const { return std::to_string(width) + "x" + std::to_string(height); }

const std::vector<CanvasPreset>& canvasPresets() {
    static const std::vector<CanvasPreset> presets = {
        {"16:9 \u00B7 1920\u00D71080", 1920, 1080},
        {"9:16 \u00B7 1080\u00D71920", 1080, 1920},
        {"1:1 \u00B7 1080\u00D71080", 1080, 1080},
        {"4:5 \u00B7 1080\u00D71350", 1080, 1350},
    };
    return presets;
}

// Width and height must both match a preset exactly; 1920 by 1081 is custom.
bool isCustomCanvas(const CompositionOutput& output) {
    const auto& presets = canvasPresets();
    return std::none_of(presets.begin(), presets.end(), [&](const CanvasPreset& p) {
        return p.width == output.widthPx && p.height == output.heightPx;
    });
}

std::string canvasSelection(const CompositionOutput& output) {
    if (isCustomCanvas(output)) return "custom";
    return std::to_string(output.widthPx) + "x" + std::to_string(output.heightPx);
}

// Returns null for "custom" and any other tag without a row; otherwise a pointer into the static
// table, which the caller doesn't own.
const CanvasPreset* canvasPreset(std::string_view tag) {
    for (const auto& preset : canvasPresets())
        if (preset.tag() == tag) return &preset;
    return nullptr;
}

OutputConfig::Container containerAfterCodecChange(VideoCodec codec, OutputConfig::Container container) {
    // ProRes forces mov. Going back to another codec keeps the container passed in, so mov stays.
    return isProRes(codec) ? OutputConfig::Container::mov : container;
}

FpsChoice fpsChoice(std::int64_t documentFps, ExportFormat format) {
    if (format == ExportFormat::gif) {
        const std::int64_t exported = ReelExporter::targetFps(documentFps, format);
        // A GIF gets one option, already selected: the rate the exporter gives for this document.
        return {{exported}, exported};
    }
    const auto& offered = CompositionEditorModel::exportFpsOptions;
    // A document rate that isn't offered leaves selected empty instead of moving to the nearest
    // option.
    FpsChoice choice{{std::begin(offered), std::end(offered)}, std::nullopt};
    if (std::find(std::begin(offered), std::end(offered), documentFps) != std::end(offered))
        choice.selected = documentFps;
    return choice;
}

ResolutionChoice resolutionChoice(const CompositionOutput& output, ResolutionPreset chosen, ExportFormat format) {
    ResolutionChoice choice{{}, chosen};
    if (format == ExportFormat::gif) {
        using ReelExporter::targetDimensions;
        const auto gif = targetDimensions(output.widthPx, output.heightPx, chosen, ExportFormat::gif);
        const auto video = targetDimensions(output.widthPx, output.heightPx, chosen, ExportFormat::video);
        // When the GIF's size differs from the video's, its shorter side becomes the label: 480 by
        // 270 would read "270p". The klipo:: is needed because the local label hides the function.
        const std::string label =
            gif == video ? std::string(klipo::label(chosen)) : std::to_string(std::min(gif.width, gif.height)) + "p";
        choice.options.push_back({label, chosen});
        return choice;
    }
    for (const auto& [preset, name] : JsonEnum<ResolutionPreset>::cases)
        choice.options.push_back({std::string(klipo::label(preset)), preset});
    return choice;
}

std::string gifNote() {
    return "Auto-optimized for sharing (silent, \u2264" + std::to_string(ReelExporter::animatedWidthCap) + "px, \u2264" +
           std::to_string(ReelExporter::animatedFpsCap) + "fps).";
}

}  // namespace klipo::ExportSheetRules
