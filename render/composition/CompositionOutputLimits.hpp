#pragma once

#include <cstdint>

namespace klipo {

struct CompositionOutput;

// What a render or a preview accepts of a document's output, checked before
// anything is allocated: documents come from outside tools and need not have
// passed the lint. A frame rate of 0 or less stays legal (the preview draws
// such a document at 1 frame per second; an export finds it empty).
struct CompositionOutputLimits {
    static constexpr std::int64_t maxSidePx = 16384;
    static constexpr std::int64_t maxPixels = std::int64_t{1} << 26;
    // The encoders take the rate as an `int`; no player shows more.
    static constexpr std::int64_t maxFps = 240;
    static constexpr std::int64_t maxFrames = std::int64_t{1} << 31;

    // Throws Failure naming the size or rate that is out of range.
    static void check(const CompositionOutput& output);
    static void check(std::int64_t widthPx, std::int64_t heightPx, std::int64_t fps);
    // totalSec × fps to the nearest integer, halves away from zero. Throws
    // Failure when that is not a finite number of at most `maxFrames`.
    static std::int64_t frameCount(double totalSec, std::int64_t fps);
};

}  // namespace klipo
