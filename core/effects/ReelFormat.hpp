#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/effects/EffectsOutput.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// The output shape of a reel made from a screen recording: the recording's
// own size, a vertical 1080 × 1920 frame or a horizontal 1920 × 1080 frame.
enum class ReelFormat { deviceNative, vertical, horizontal };

// Reading any other text fails.
template <>
struct JsonEnum<ReelFormat> {
    static constexpr std::string_view typeName = "ReelFormat";
    static constexpr std::pair<ReelFormat, std::string_view> cases[] = {
        {ReelFormat::deviceNative, "deviceNative"},
        {ReelFormat::vertical, "vertical"},
        {ReelFormat::horizontal, "horizontal"},
    };
};

inline constexpr ReelFormat allReelFormats[] = {ReelFormat::deviceNative, ReelFormat::vertical,
                                                ReelFormat::horizontal};

constexpr std::string_view rawValue(ReelFormat f) { return enumName(f); }
// Exact, case-sensitive.
constexpr std::optional<ReelFormat> reelFormat(std::string_view rawValue) {
    return enumFromName<ReelFormat>(rawValue);
}

// A user's format option: any letter case, dashes anywhere; nothing trimmed.
std::optional<ReelFormat> parseReelFormat(std::string_view text);

// The output settings of a format; size and frame rate pass through
// unchecked. `deviceNative` is always vertical, whatever its proportions.
EffectsOutput output(ReelFormat format, std::int64_t sourceWidthPx, std::int64_t sourceHeightPx, std::int64_t fps);

}  // namespace klipo
