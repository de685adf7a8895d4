#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/composition/CompositionMath.hpp"
#include "core/typography/KineticMath.hpp"
#include "render/composition/CompositionLayerEffects.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/kinetictext/KineticImageFX.hpp"

namespace klipo {

namespace {

// The layer-wide values of an enter or exit phase and of the tracks.
struct Finish {
    double opacity = 1;
    double dx = 0, dy = 0;  // canvas heights, y down
    double scale = 1, scaleX = 1, scaleY = 1;
    double rotationDeg = 0;  // clockwise on screen
    double skewXDeg = 0, skewYDeg = 0;
    double blur = 0;  // canvas heights

    // A phase's pose weighted by q = 1 − progress: full at q = 1, none at 0.
    void add(const KineticPhase& phase, double q) {
        if (!(q > 0)) return;
        dx += q * phase.offset.x;
        dy += q * phase.offset.y;
        if (phase.scale > 0) scale *= std::exp(q * std::log(phase.scale));
        rotationDeg += q * phase.rotationDeg.z;
        opacity *= 1 - q * (1 - std::clamp(phase.opacity, 0.0, 1.0));
        blur += q * std::max(phase.blurRadiusFraction, 0.0);
    }

    bool transforms() const {
        return dx != 0 || dy != 0 || rotationDeg != 0 || skewXDeg != 0 || skewYDeg != 0 || scale != 1 ||
               scaleX != 1 || scaleY != 1;
    }
};

}  // namespace

std::optional<Image> ResolvedCompositionLayer::finish(const Image& content, double t, double H,
                                                      const ImageRect& bounds) const {
    Image img = layer.effects.empty() ? content : CompositionLayerEffects::apply(content, layer.effects, bounds);

    Finish f;
    f.opacity = layer.opacity;
    if (layer.enter && layer.enter->durationSec > 0 && t < layer.enter->durationSec) {
        const double d = layer.enter->durationSec;
        f.add(*layer.enter, 1 - KineticMath::evaluate(layer.enter->curve, t, d).value);
    }
    const double L = window.end - window.start;
    if (layer.exit && layer.exit->durationSec > 0 && std::isfinite(L) && t > L - layer.exit->durationSec) {
        const double d = layer.exit->durationSec;
        f.add(*layer.exit, 1 - KineticMath::evaluate(layer.exit->curve, L - t, d).value);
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

    if (!(f.opacity > 0.001)) return std::nullopt;

    if (f.transforms()) {
        const double ax = anchor.x, ay = anchor.y;
        constexpr double degree = std::numbers::pi / 180;
        const ImageTransform m =
            ImageTransform::translation(-ax, -ay)
                .then(ImageTransform::scale(f.scale * f.scaleX, f.scale * f.scaleY))
                .then(ImageTransform::affine(1, std::tan(f.skewYDeg * degree), std::tan(f.skewXDeg * degree), 1, 0, 0))
                .then(ImageTransform::rotation(-f.rotationDeg * degree))
                .then(ImageTransform::translation(ax + f.dx * H, ay - f.dy * H));
        img = img.transformed(m);
    }
    if (f.blur > 0.0005) {
        const double r = f.blur * H;
        const ImageRect extent = img.extent();
        img = ImageFilters::gaussianBlur(img.clampedToExtent(), r).cropped(extent.insetBy(-3 * r, -3 * r));
    }
    if (f.opacity < 0.999) img = KineticImageFX::alphaMul(img, f.opacity);
    return img.cropped(bounds);
}

}  // namespace klipo
