#include "core/composition/CompositionTimeline.hpp"

#include <algorithm>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

CompositionTimeline::CompositionTimeline(const CompositionSpec& spec) {
    const std::size_t n = spec.scenes.size();
    startSec_.reserve(n);
    transitionDurations_.reserve(n);
    double cursor = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CompositionScene& scene = spec.scenes[i];
        startSec_.push_back(cursor);
        double overlap = 0;
        // A transition on the last scene has no partner. NaN fails `> 0`.
        if (scene.transition && i + 1 < n && scene.transition->durationSec > 0)
            overlap = scene.transition->durationSec;
        transitionDurations_.push_back(overlap);
        const double length = scene.durationSec > 0 ? scene.durationSec : 0;
        cursor += length - overlap;
    }
    totalSec_ = cursor;
}

std::optional<CompositionTimeline::Sample> CompositionTimeline::sample(double t) const {
    const std::size_t n = startSec_.size();
    if (n == 0) return std::nullopt;
    const double c = t >= 0 ? std::min(t, totalSec_) : std::min(0.0, totalSec_);

    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (startSec_[k] <= c) i = k;

    if (i >= 1) {
        const double overlap = transitionDurations_[i - 1];
        if (overlap > 0 && c < startSec_[i] + overlap) {
            return Sample(ActiveScene{static_cast<std::int64_t>(i - 1), c - startSec_[i - 1]},
                          ActiveScene{static_cast<std::int64_t>(i), c - startSec_[i]},
                          (c - startSec_[i]) / overlap);
        }
    }
    return Sample(ActiveScene{static_cast<std::int64_t>(i), c - startSec_[i]}, std::nullopt, 0);
}

std::optional<double> CompositionTimeline::globalTime(std::int64_t sceneIndex, double localSeconds) const {
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= startSec_.size()) return std::nullopt;
    return startSec_[static_cast<std::size_t>(sceneIndex)] + localSeconds;
}

}  // namespace klipo
