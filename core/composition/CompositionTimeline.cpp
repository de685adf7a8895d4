#include "core/composition/CompositionTimeline.hpp"

#include <algorithm>
#include <cmath>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

namespace {

// Far above the rounding of a sum of document lengths or of k / fps (about
// 2^-52 of the time), far below a frame at any rate and length the renderer
// takes.
double tolerance(double start) { return 1e-9 + std::abs(start) * 0x1p-40; }

// A running sum of seconds that carries what each addition rounds away
// (Neumaier), so a start after thousands of scenes is as near its exact sum
// as one after a few.
class SecondsSum {
public:
    void add(double x) {
        const double s = sum_ + x;
        if (std::isfinite(s)) carry_ += std::abs(sum_) >= std::abs(x) ? (sum_ - s) + x : (x - s) + sum_;
        sum_ = s;
    }
    double value() const { return std::isfinite(sum_) ? sum_ + carry_ : sum_; }

private:
    double sum_ = 0, carry_ = 0;
};

}  // namespace

bool CompositionTimeline::reached(double t, double start) { return t >= start || start - t <= tolerance(start); }

double CompositionTimeline::since(double t, double start) {
    const double d = t - start;
    return d < 0 && reached(t, start) ? 0 : d;
}

template <class LengthOf, class OverlapOf>
void CompositionTimeline::place(std::size_t n, LengthOf lengthOf, OverlapOf overlapOf) {
    startSec_.reserve(n);
    transitionDurations_.reserve(n);
    SecondsSum cursor;
    for (std::size_t i = 0; i < n; ++i) {
        startSec_.push_back(cursor.value());
        // A transition on the last scene has no partner. NaN fails `> 0`.
        const double overlap = i + 1 < n && overlapOf(i) > 0 ? overlapOf(i) : 0;
        transitionDurations_.push_back(overlap);
        const double length = lengthOf(i);
        cursor.add(length > 0 ? length : 0);
        cursor.add(-overlap);
    }
    totalSec_ = cursor.value();
}

CompositionTimeline::CompositionTimeline(const CompositionSpec& spec) {
    place(
        spec.scenes.size(), [&](std::size_t i) { return spec.scenes[i].durationSec; },
        [&](std::size_t i) {
            const auto& transition = spec.scenes[i].transition;
            return transition ? transition->durationSec : 0.0;
        });
}

CompositionTimeline::CompositionTimeline(const std::vector<double>& lengths, const std::vector<double>& overlaps) {
    place(
        lengths.size(), [&](std::size_t i) { return lengths[i]; },
        [&](std::size_t i) { return i < overlaps.size() ? overlaps[i] : 0.0; });
}

std::optional<CompositionTimeline::Sample> CompositionTimeline::sample(double t) const {
    const std::size_t n = startSec_.size();
    if (n == 0) return std::nullopt;
    const double c = t >= 0 ? std::min(t, totalSec_) : std::min(0.0, totalSec_);

    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (reached(c, startSec_[k])) i = k;

    if (i >= 1) {
        const double overlap = transitionDurations_[i - 1];
        if (overlap > 0 && !reached(c, startSec_[i] + overlap)) {
            const double into = since(c, startSec_[i]);
            return Sample(ActiveScene{static_cast<std::int64_t>(i - 1), since(c, startSec_[i - 1])},
                          ActiveScene{static_cast<std::int64_t>(i), into}, into / overlap);
        }
    }
    return Sample(ActiveScene{static_cast<std::int64_t>(i), since(c, startSec_[i])}, std::nullopt, 0);
}

std::optional<double> CompositionTimeline::globalTime(std::int64_t sceneIndex, double localSeconds) const {
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= startSec_.size()) return std::nullopt;
    return startSec_[static_cast<std::size_t>(sceneIndex)] + localSeconds;
}

}  // namespace klipo
