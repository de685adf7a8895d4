#include "render/reel/PreviewFrameProvider.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

PreviewFrameProvider::PreviewFrameProvider(const EffectsComposition::Built& built)
    : frames_(built), outputDuration_(built.outputDuration) {}

double PreviewFrameProvider::heldTime(double t) const {
    const double latest = outputDuration_ - 0.002;
    double held = std::isnan(t) ? latest : std::min(t, latest);
    return std::max(held, 0.0);
}

std::shared_ptr<const Raster> PreviewFrameProvider::image(double atOutputSeconds) const {
    return frames_.frameAt(heldTime(atOutputSeconds));
}

}  // namespace klipo
