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
    // The drawing's buffers come from a small pool it needs back: the caller
    // gets pixels of its own, however many frames it keeps.
    const std::shared_ptr<const Raster> drawn = frames_.frameAt(heldTime(atOutputSeconds));
    auto own = std::make_shared<Raster>(Raster::uninitialized(drawn->width, drawn->height));
    std::copy(drawn->pixels.begin(), drawn->pixels.end(), own->pixels.begin());
    return own;
}

}  // namespace klipo
