/*
 * Writes an all-black H.264 movie by appending one raster under the numbers 0 to n − 1. The
 * timescale equals the frame rate, so one tick is one frame. A refusal by the writer at any step
 * is thrown as a Failure, and a stop request is honoured before each frame.
 */
#include "render/media/SyntheticSource.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "render/media/VideoWriter.hpp"

namespace klipo {

namespace fs = std::filesystem;

std::int64_t SyntheticSource::frameCount(double seconds, int fps) {
    // Not-a-number is replaced first because clamp would let it through to the rounding.
    double s = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, maxSeconds);
    // Half frames round up: 0.5 s at 25 frames per second gives 13. Zero seconds still gives one
    // frame, so the movie is never empty.
    return std::max<std::int64_t>(1, std::llround(s * double(std::max(fps, 1))));
}

void SyntheticSource::blackClip(double seconds, int width, int height, int fps, const fs::path& into,
                                std::stop_token stop) {
    makeWayForWriter(into);
    fps = std::max(fps, 1);

    VideoWriter::Settings s;
    s.codec = VideoWriter::Codec::h264;
    s.muxer = "mov";
    s.width = width;
    s.height = height;
    s.fps = fps;
    s.timescale = fps;
    if (auto odd = evenSizeProblem(s.codec, width, height))
        throw Failure("Could not start the synthetic source: " + *odd + ".");
    VideoWriter writer(into);
    if (writer.addInput(s)) throw Failure("Writer rejected the synthetic source input.");
    if (auto e = writer.start()) throw Failure("Could not start the synthetic source: " + *e + ".");

    const std::int64_t n = frameCount(seconds, fps);
    const Raster black(width, height);
    for (std::int64_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) throw Failure("The carrier clip was stopped.");
        if (auto e = writer.append(black.view(), i)) throw Failure("Synthetic source write failed: " + *e + ".");
    }
    if (auto e = writer.finish()) throw Failure("Synthetic source write failed: " + *e + ".");
}

}  // namespace klipo
