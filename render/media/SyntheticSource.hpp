#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>

namespace klipo {

// The preview's black carrier clip.
struct SyntheticSource {
    // Writes a QuickTime movie of max(1, round(seconds × fps)) H.264 frames
    // (halves away from zero) of all-zero BGRA, frame i at (i, fps), encoder
    // defaults otherwise, into `into` (a plain file there is written over in
    // place: makeWayForWriter). Throws Failure, "The carrier clip was
    // stopped." once `stop` is requested.
    // Lengths are capped at six hours; a non-number counts as 0.
    // The preview needs about 95 s; six hours bounds the time a bad length costs.
    static constexpr double maxSeconds = 6.0 * 3600.0;

    static void blackClip(double seconds, int width, int height, int fps, const std::filesystem::path& into,
                          std::stop_token stop = {});

    static std::int64_t frameCount(double seconds, int fps);
};

}  // namespace klipo
