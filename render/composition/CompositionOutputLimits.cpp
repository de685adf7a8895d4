/*
 * Turns away an output whose sides, area or rate are out of range, and rounds a length in seconds
 * to a frame count, throwing Failure with a sentence that names the limit.
 */
#include "render/composition/CompositionOutputLimits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/composition/CompositionSpec.hpp"
#include "core/support/Failure.hpp"

namespace klipo {

void CompositionOutputLimits::check(const CompositionOutput& o) { check(o.widthPx, o.heightPx, o.fps); }

void CompositionOutputLimits::check(std::int64_t widthPx, std::int64_t heightPx, std::int64_t fps) {
    auto side = [](std::int64_t v) { return v >= 1 && v <= maxSidePx; };
    if (!side(widthPx) || !side(heightPx))
        throw Failure(fmt::format("The output size {}×{} is not supported: each side must be 1 to {} pixels.",
                                  widthPx, heightPx, maxSidePx));
    // Both sides are at most 16384 by now, so the product stays within 2^28 and cannot overflow.
    // 8192×8192 is exactly 2^26 and passes.
    if (widthPx * heightPx > maxPixels)
        throw Failure(fmt::format("The output size {}×{} is too large: a frame holds at most {} pixels.", widthPx,
                                  heightPx, maxPixels));
    if (fps > maxFps)
        throw Failure(fmt::format("The frame rate {} fps is not supported: at most {} fps.", fps, maxFps));
}

std::int64_t CompositionOutputLimits::frameCount(double totalSec, std::int64_t fps) {
    double frames = std::round(totalSec * double(fps));
    // NaN compares false with every number, so the finite test must catch it. Both tests come
    // before the cast, which is undefined for a value the integer cannot hold.
    if (!std::isfinite(frames) || frames > double(maxFrames))
        throw Failure(fmt::format("The composition is too long to render: at most {} frames.", maxFrames));
    return frames < 0 ? 0 : std::int64_t(frames);
}

}  // namespace klipo
