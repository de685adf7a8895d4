#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/effects/EffectsSpec.hpp"

namespace klipo {

// The edits of a reel's look: canvas size and aspect, device frame and
// background image.
struct LookEdits {
    // In the order a picker lists them.
    enum class CanvasFormat { device, vertical, horizontal };
    static constexpr std::array<CanvasFormat, 3> allCanvasFormats{CanvasFormat::device, CanvasFormat::vertical,
                                                                  CanvasFormat::horizontal};
    // "Device", "9:16", "16:9".
    static std::string_view rawValue(CanvasFormat format);
    static std::optional<CanvasFormat> canvasFormat(std::string_view rawValue);

    // Read from the size alone: a recording of exactly 1920 × 1080 shown in
    // its own size reads horizontal although its aspect is vertical.
    static CanvasFormat canvasFormat(const EffectsOutput& output);

    // Sets size and aspect (the recording's own size is vertical whatever its
    // shape), swaps the caption bar between its landscape (0.55) and portrait
    // (1.0) widths while it has one of them, and re-plans or resets side
    // captions when the reel has their settings. `device` needs the
    // recording's size.
    static void setCanvasFormat(EffectsSpec& spec, CanvasFormat format, std::int64_t recordingWidthPx,
                                std::int64_t recordingHeightPx);

    // A frame picture of the user's, with the screen hole found in it.
    static DeviceMockup importedDevice(const std::string& framePath, const NormalizedRect& screen,
                                       double cornerRadiusFraction);
    // No path: the default background image.
    static void setBackgroundImage(EffectsSpec& spec, std::optional<std::string> path);
    static void setBundledBackground(EffectsSpec& spec, const BundledBackground& background);
};

}  // namespace klipo
