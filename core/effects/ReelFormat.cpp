/*
 * Turns a format option typed by a user into a ReelFormat, and a ReelFormat into output settings.
 */
#include "core/effects/ReelFormat.hpp"

#include <algorithm>
#include <string>

#include "core/support/Text.hpp"

namespace klipo {

std::optional<ReelFormat> parseReelFormat(std::string_view text) {
    std::string folded = Text::lowercased(text);
    // Folding makes "Device-Native" and "devicenative" equal, so the names compared below must be
    // lower case and free of dashes.
    folded.erase(std::remove(folded.begin(), folded.end(), '-'), folded.end());
    if (folded == "vertical") return ReelFormat::vertical;
    if (folded == "horizontal") return ReelFormat::horizontal;
    if (folded == "devicenative") return ReelFormat::deviceNative;
    return std::nullopt;
}

EffectsOutput output(ReelFormat format, std::int64_t sourceWidthPx, std::int64_t sourceHeightPx, std::int64_t fps) {
    switch (format) {
        case ReelFormat::vertical: return {1080, 1920, fps, OutputConfig::Aspect::vertical};
        case ReelFormat::horizontal: return {1920, 1080, fps, OutputConfig::Aspect::landscape};
        // Leaves the switch for the final return, the only path that uses the source size.
        case ReelFormat::deviceNative: break;
    }
    return {sourceWidthPx, sourceHeightPx, fps, OutputConfig::Aspect::vertical};
}

}  // namespace klipo
