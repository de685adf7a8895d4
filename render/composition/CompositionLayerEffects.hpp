#pragma once

#include <vector>

#include "core/composition/LayerEffect.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// A layer's effect list applied to its content image. Parameters are
// clamped into the effect's legal ranges; lengths named …Fraction are
// fractions of the height of `bounds` (the canvas).
struct CompositionLayerEffects {
    static Image apply(const Image& image, const std::vector<LayerEffect>& effects, const ImageRect& bounds);
    static Image apply(const Image& image, const LayerEffect& effect, const ImageRect& bounds);
    // Value clamped into the first legal range of `kind` named `param`;
    // unchanged when there is none. A non-number takes the range's lower end.
    static double clamp(double value, std::string_view kind, std::string_view param);
    // The grain of a `noise` effect: 128 × 128 seeded grey bytes tiled over
    // `bounds` at `alpha`, over the image, cut to the image's extent.
    static Image noiseTile(std::int64_t seed, double alpha, const Image& over, const ImageRect& bounds);
};

}  // namespace klipo
