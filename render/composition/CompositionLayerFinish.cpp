#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/composition/CompositionMath.hpp"
#include "core/support/Failure.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/composition/CompositionLayerEffects.hpp"
#include "render/composition/CompositionLayerPose.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/kinetictext/KineticImageFX.hpp"

namespace klipo {

namespace {

// How much a phase scales the layer at q = 1 − progress.
double phaseScale(const KineticPhase& phase, double q) {
    return q > 0 && phase.scale > 0 ? std::exp(q * std::log(phase.scale)) : 1;
}

// A phase's pose weighted by q = 1 − progress: full at q = 1, none at 0.
void add(CompositionLayerPose& f, const KineticPhase& phase, double q) {
    if (!(q > 0)) return;
    f.dx += q * phase.offset.x;
    f.dy += q * phase.offset.y;
    f.scale *= phaseScale(phase, q);
    f.rotationDeg += q * phase.rotationDeg.z;
    f.opacity *= 1 - q * (1 - std::clamp(phase.opacity, 0.0, 1.0));
    f.blur += q * std::max(phase.blurRadiusFraction, 0.0);
}

// The largest singular value of the 2 × 2 part of an affine map: how much
// it stretches the direction it stretches most.
double largestStretch(const ImageTransform& t) {
    const double a = t.m[0], c = t.m[1], b = t.m[3], d = t.m[4];
    const double s = a * a + b * b + c * c + d * d, det = a * d - b * c;
    return std::sqrt(std::max(0.0, (s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2));
}

// A property track read as `CompositionMath::sample` reads it, at times
// that go forward: its keyframes are walked once however many times are
// read. Between two neighbouring keyframe times (of the list in any order)
// it eases between the same two keyframes, so a time there may be read
// again, or an earlier one.
class TrackCursor {
public:
    TrackCursor(std::span<const CompositionKeyframe> keys, bool logSpace) : keys_(keys), logSpace_(logSpace) {}

    // The value, and how fast the eased progress between the two keyframes
    // goes (0 where the value holds).
    std::pair<double, double> at(double t) {
        const std::size_t n = keys_.size();
        const CompositionKeyframe& first = keys_.front();
        if (n == 1 || std::isnan(t) || first.t >= t) return {first.value, 0};
        const CompositionKeyframe& last = keys_.back();
        if (t >= last.t) return {last.value, 0};
        while (next_ < n - 1 && keys_[next_].t < t) ++next_;
        const CompositionKeyframe& a = keys_[next_ - 1];
        const CompositionKeyframe& b = keys_[next_];
        const KineticMath::Evaluation p = KineticMath::evaluate(b.ease, t - a.t, b.t - a.t);
        const double pace = a.value == b.value ? 0 : p.velocity;
        if (logSpace_ && a.value > 0 && b.value > 0) {
            const double la = std::log(a.value);
            const double lb = std::log(b.value);
            return {std::exp(la + (lb - la) * p.value), pace};
        }
        return {a.value + (b.value - a.value) * p.value, pace};
    }

    std::span<const CompositionKeyframe> keys() const { return keys_; }

private:
    std::span<const CompositionKeyframe> keys_;
    bool logSpace_;
    std::size_t next_ = 1;
};

// What of a layer's pose stretches it, read forward in time: the phases
// that scale it and its scale and skew tracks. Offsets, turns, blur and
// opacity never change how far it is stretched.
class StretchReader {
public:
    // The enter phase, the exit phase, then the tracks, in `kStretching` order.
    static constexpr std::size_t kMovers = 7;
    using Paces = std::array<double, kMovers>;

    StretchReader(const CompositionLayer& layer, double length) : length_(length) {
        auto scales = [](const std::optional<KineticPhase>& p) {
            return p && p->durationSec > 0 && p->scale > 0 && p->scale != 1 ? &*p : nullptr;
        };
        enter_ = scales(layer.enter);
        exit_ = scales(layer.exit);
        for (std::size_t i = 0; i < std::size(kStretching); ++i) {
            // The first track of a property decides, as when sampled.
            auto track = std::find_if(layer.tracks.begin(), layer.tracks.end(),
                                      [&](const PropertyTrack& t) { return t.property == kStretching[i]; });
            if (track != layer.tracks.end() && !track->keyframes.empty())
                tracks_[i].emplace(track->keyframes, AnimProperties::blendsInLogSpace(kStretching[i]));
        }
    }

    // How far the layer is stretched at `t`, and each mover's pace there.
    double at(double t, Paces& paces) {
        CompositionLayerPose f;
        paces.fill(0);
        if (enter_ && t < enter_->durationSec) {
            const auto p = KineticMath::evaluate(enter_->curve, t, enter_->durationSec);
            f.scale *= phaseScale(*enter_, 1 - p.value);
            paces[0] = p.velocity;
        }
        if (exit_ && std::isfinite(length_) && t > length_ - exit_->durationSec) {
            const auto p = KineticMath::evaluate(exit_->curve, length_ - t, exit_->durationSec);
            f.scale *= phaseScale(*exit_, 1 - p.value);
            paces[1] = -p.velocity;
        }
        // As `at` applies them: the bound comes first in each max so a value
        // that is not a number takes it.
        for (std::size_t i = 0; i < tracks_.size(); ++i) {
            if (!tracks_[i]) continue;
            const auto [v, pace] = tracks_[i]->at(t);
            paces[2 + i] = pace;
            switch (kStretching[i]) {
                case AnimProperty::scale: f.scale *= std::max(0.001, v); break;
                case AnimProperty::scaleX: f.scaleX = std::max(0.001, v); break;
                case AnimProperty::scaleY: f.scaleY = std::max(0.001, v); break;
                case AnimProperty::skewXDeg: f.skewXDeg = v; break;
                default: f.skewYDeg = v; break;
            }
        }
        return largestStretch(f.transform({0, 0}, 1));
    }

    // Each range of a window `span` seconds long in which a phase or a
    // track moves the stretch, ends included.
    template <class Each>
    void eachMovingRange(double span, Each each) const {
        if (enter_) each(0.0, std::min(enter_->durationSec, span));
        if (exit_) each(std::max(span - exit_->durationSec, 0.0), span);
        for (const auto& track : tracks_) {
            if (!track) continue;
            double first = span, last = 0;
            for (const auto& key : track->keys()) {
                if (!std::isfinite(key.t)) continue;
                first = std::min(first, std::max(key.t, 0.0));
                last = std::max(last, std::min(key.t, span));
            }
            each(first, last);
        }
    }

    template <class Each>
    void eachKeyframeTime(Each each) const {
        for (const auto& track : tracks_)
            if (track)
                for (const auto& key : track->keys())
                    if (std::isfinite(key.t)) each(key.t);
    }

private:
    static constexpr AnimProperty kStretching[] = {AnimProperty::scale, AnimProperty::scaleX, AnimProperty::scaleY,
                                                   AnimProperty::skewXDeg, AnimProperty::skewYDeg};

    double length_;
    const KineticPhase* enter_ = nullptr;
    const KineticPhase* exit_ = nullptr;
    std::array<std::optional<TrackCursor>, std::size(kStretching)> tracks_;
};

}  // namespace

CompositionLayerPose CompositionLayerPose::at(const CompositionLayer& layer, double t, double L) {
    CompositionLayerPose f;
    f.opacity = layer.opacity;
    if (layer.enter && layer.enter->durationSec > 0 && t < layer.enter->durationSec) {
        const double d = layer.enter->durationSec;
        add(f, *layer.enter, 1 - KineticMath::evaluate(layer.enter->curve, t, d).value);
    }
    if (layer.exit && layer.exit->durationSec > 0 && std::isfinite(L) && t > L - layer.exit->durationSec) {
        const double d = layer.exit->durationSec;
        add(f, *layer.exit, 1 - KineticMath::evaluate(layer.exit->curve, L - t, d).value);
    }

    const auto& tracks = layer.tracks;
    auto sample = [&](AnimProperty p) { return CompositionMath::sample(tracks, p, t); };
    // The bound comes first in each max so a value that is not a number takes it.
    if (auto v = sample(AnimProperty::opacity)) f.opacity *= std::clamp(*v, 0.0, 1.0);
    if (auto v = sample(AnimProperty::x)) f.dx += *v;
    if (auto v = sample(AnimProperty::y)) f.dy += *v;
    if (auto v = sample(AnimProperty::scale)) f.scale *= std::max(0.001, *v);
    if (auto v = sample(AnimProperty::scaleX)) f.scaleX = std::max(0.001, *v);
    if (auto v = sample(AnimProperty::scaleY)) f.scaleY = std::max(0.001, *v);
    if (auto v = sample(AnimProperty::rotationDeg)) f.rotationDeg += *v;
    if (auto v = sample(AnimProperty::skewXDeg)) f.skewXDeg = *v;
    if (auto v = sample(AnimProperty::skewYDeg)) f.skewYDeg = *v;
    if (auto v = sample(AnimProperty::blur)) f.blur += std::max(0.0, *v);
    return f;
}

double CompositionLayerPose::largestScale(const CompositionLayer& layer, double length, std::stop_token stop) {
    // Four samples a frame at 120 fps, and no more than a long scene needs,
    // over each range the pose moves in; and a few between any two
    // neighbouring keyframes, however close.
    constexpr double kSamplesPerSecond = 480;
    constexpr double kMostSamples = 1 << 18;
    constexpr double kLeastSamples = 16;
    // Halvings that find where an eased change turns back: to a
    // millionth of the gap between two samples.
    constexpr int kHalvings = 20;
    const double span = std::isfinite(length) && length > 0 ? length : 0;

    StretchReader stretch(layer, length);
    // The pose moves only within the phases and between a track's first and
    // last keyframes; elsewhere it holds. It is read at every keyframe and
    // phase end, and between them where something moves.
    struct Range {
        double from, to, perSecond;
    };
    std::vector<Range> moving;
    std::vector<double> times{0, span};
    stretch.eachMovingRange(span, [&](double from, double to) {
        times.push_back(from);
        times.push_back(to);
        if (from < to) moving.push_back({from, to, std::min(kSamplesPerSecond, kMostSamples / (to - from))});
    });
    stretch.eachKeyframeTime([&](double t) { times.push_back(t); });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    double largest = 0.001;
    std::size_t reads = 0;
    StretchReader::Paces paces{};
    auto consider = [&](double t) {
        if (++reads % 1024 == 0 && stop.stop_requested())
            throw Failure(std::string(CompositionRenderer::cancelledMessage));
        const double s = stretch.at(t, paces);
        if (std::isfinite(s)) largest = std::max(largest, s);
    };
    // A mover whose pace changed sign between `from` and `to` turned back
    // in between: where it did, it is at its most or its least.
    auto findTurn = [&](std::size_t mover, double from, double to, bool risingAtFrom) {
        for (int i = 0; i < kHalvings; ++i) {
            const double mid = from + (to - from) / 2;
            consider(mid);
            if (paces[mover] == 0) return;
            ((paces[mover] > 0) == risingAtFrom ? from : to) = mid;
        }
    };

    consider(times.front());
    for (std::size_t k = 1; k < times.size(); ++k) {
        // No keyframe lies strictly between the two, so every track eases
        // between the same two keyframes all along: the reader may go back
        // within it.
        const double lo = times[k - 1], hi = times[k];
        double perSecond = 0;
        for (const Range& r : moving)
            if (r.from <= lo && hi <= r.to) perSecond = std::max(perSecond, r.perSecond);
        if (perSecond > 0) {
            const double samples = std::max(std::ceil((hi - lo) * perSecond), kLeastSamples);
            StretchReader::Paces last{};
            std::array<double, StretchReader::kMovers> lastAt{};
            for (double i = 1; i < samples; ++i) {
                const double t = lo + (hi - lo) * i / samples;
                consider(t);
                const StretchReader::Paces now = paces;
                for (std::size_t m = 0; m < StretchReader::kMovers; ++m) {
                    if (now[m] == 0 || !std::isfinite(now[m])) continue;
                    if (last[m] != 0 && (now[m] > 0) != (last[m] > 0)) findTurn(m, lastAt[m], t, last[m] > 0);
                    last[m] = now[m];
                    lastAt[m] = t;
                }
            }
        }
        consider(hi);
    }
    return largest;
}

bool CompositionLayerPose::transforms() const {
    return dx != 0 || dy != 0 || rotationDeg != 0 || skewXDeg != 0 || skewYDeg != 0 || scale != 1 || scaleX != 1 ||
           scaleY != 1;
}

ImageTransform CompositionLayerPose::transform(ImagePoint anchor, double H) const {
    const double ax = anchor.x, ay = anchor.y;
    constexpr double degree = std::numbers::pi / 180;
    return ImageTransform::translation(-ax, -ay)
        .then(ImageTransform::scale(scale * scaleX, scale * scaleY))
        .then(ImageTransform::affine(1, std::tan(skewYDeg * degree), std::tan(skewXDeg * degree), 1, 0, 0))
        .then(ImageTransform::rotation(-rotationDeg * degree))
        .then(ImageTransform::translation(ax + dx * H, ay - dy * H));
}

std::optional<Image> ResolvedCompositionLayer::finish(const Image& content, double t, double H,
                                                      const ImageRect& bounds) const {
    Image img = layer.effects.empty() ? content : CompositionLayerEffects::apply(content, layer.effects, bounds);

    const CompositionLayerPose f = CompositionLayerPose::at(layer, t, window.end - window.start);
    if (!(f.opacity > 0.001)) return std::nullopt;
    if (f.transforms()) img = img.transformed(f.transform(anchor, H));
    if (f.blur > 0.0005) {
        const double r = f.blur * H;
        const ImageRect extent = img.extent();
        img = ImageFilters::gaussianBlur(img.clampedToExtent(), r).cropped(extent.insetBy(-3 * r, -3 * r));
    }
    if (f.opacity < 0.999) img = KineticImageFX::alphaMul(img, f.opacity);
    return img.cropped(bounds);
}

}  // namespace klipo
