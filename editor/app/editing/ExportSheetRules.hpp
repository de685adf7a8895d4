#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/composition/CompositionSpec.hpp"
#include "editor/domain/export/ExportSettings.hpp"

namespace klipo {

// The export sheet's canvas presets and the rules between its pickers.
namespace ExportSheetRules {

struct CanvasPreset {
    std::string_view label;
    std::int64_t width, height;
    std::string tag() const;
};
const std::vector<CanvasPreset>& canvasPresets();

bool isCustomCanvas(const CompositionOutput& output);
// The Canvas picker's selection: a preset's tag, or "custom".
std::string canvasSelection(const CompositionOutput& output);
// The preset a tag names; none for "custom" or anything else.
const CanvasPreset* canvasPreset(std::string_view tag);

// The container after the user picks a codec: ProRes forces QuickTime.
OutputConfig::Container containerAfterCodecChange(VideoCodec codec, OutputConfig::Container container);

// The FPS picker's rates and the one it shows chosen. For a GIF that is the
// one rate the exporter will use, its cap applied to the document's rate;
// the document keeps the rate chosen for video, shown again on the way back.
struct FpsChoice {
    std::vector<std::int64_t> options;
    std::optional<std::int64_t> selected;  // none: a document rate not offered
    bool operator==(const FpsChoice&) const = default;
};
FpsChoice fpsChoice(std::int64_t documentFps, ExportFormat format);

// The Resolution picker's rows and the one it shows chosen. Video offers
// every preset. A GIF shows the one size its export uses: the chosen
// preset's name while the width cap leaves its size whole, else the capped
// size's shorter side, the length a preset names ("720p"). Its one row
// carries the chosen preset, which the model keeps for video.
struct ResolutionChoice {
    struct Option {
        std::string label;
        ResolutionPreset preset = ResolutionPreset::native;
        bool operator==(const Option&) const = default;
    };
    std::vector<Option> options;
    ResolutionPreset selected = ResolutionPreset::native;
    bool operator==(const ResolutionChoice&) const = default;
};
ResolutionChoice resolutionChoice(const CompositionOutput& output, ResolutionPreset chosen, ExportFormat format);

std::string gifNote();

}  // namespace ExportSheetRules

}  // namespace klipo
