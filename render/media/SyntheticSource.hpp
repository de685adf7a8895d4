#pragma once

#include <cstdint>
#include <filesystem>

namespace klipo {

// The preview's black carrier clip.
struct SyntheticSource {
    // Writes a QuickTime movie of max(1, round(seconds × fps)) H.264 frames
    // (halves away from zero) of all-zero BGRA, frame i at (i, fps), encoder
    // defaults otherwise. Replaces any file at `into`. Throws Failure.
    // Lengths are capped at six hours; a non-number counts as 0.
    // The preview needs about 95 s; six hours bounds the time a bad length costs.
    static constexpr double maxSeconds = 6.0 * 3600.0;

    static void blackClip(double seconds, int width, int height, int fps, const std::filesystem::path& into);

    static std::int64_t frameCount(double seconds, int fps);
};

}  // namespace klipo
