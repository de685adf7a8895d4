#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "core/composition/CompositionMath.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/composition/CompositionLayerEffects.hpp"
#include "render/composition/CompositionLayerPose.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/kinetictext/KineticImageFX.hpp"

namespace klipo {

namespace {

// A phase's pose weighted by q = 1 − progress: full at q = 1, none at 0.
void add(CompositionLayerPose& f, const KineticPhase& phase, double q) {
    if (!(q > 0)) return;
    f.dx += q * phase.offset.x;
    f.dy += q * phase.offset.y;
    if (phase.scale > 0) f.scale *= std::exp(q * std::log(phase.scale));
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

double CompositionLayerPose::largestScale(const CompositionLayer& layer, double length) {
    // Four samples a frame at 120 fps, and no more than a long scene needs.
    constexpr double kSamplesPerSecond = 480;
    constexpr double kMostSamples = 1 << 18;
    const double span = std::isfinite(length) && length > 0 ? length : 0;
    double largest = 0.001;
    auto consider = [&](double t) {
        const double s = largestStretch(at(layer, t, length).transform({0, 0}, 1));
        if (std::isfinite(s)) largest = std::max(largest, s);
    };
    // The pose moves only within the phases and between a track's first and
    // last keyframes; elsewhere it holds.
    std::vector<std::pair<double, double>> moving;
    if (layer.enter && layer.enter->durationSec > 0) moving.emplace_back(0, std::min(layer.enter->durationSec, span));
    if (layer.exit && layer.exit->durationSec > 0)
        moving.emplace_back(std::max(span - layer.exit->durationSec, 0.0), span);
    for (const auto& track : layer.tracks) {
        double first = span, last = 0;
        for (const auto& key : track.keyframes) {
            if (!std::isfinite(key.t)) continue;
            first = std::min(first, std::max(key.t, 0.0));
            last = std::max(last, std::min(key.t, span));
            consider(key.t);
        }
        if (first < last) moving.emplace_back(first, last);
    }
    consider(0);
    consider(span);
    for (const auto& [from, to] : moving) {
        const double samples = std::min(std::ceil((to - from) * kSamplesPerSecond), kMostSamples);
        for (double i = 0; i <= samples; ++i) consider(samples > 0 ? from + (to - from) * i / samples : from);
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
