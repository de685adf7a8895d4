#pragma once

// The reel the reel benches start from: a vertical reel on a dark gradient.

#include "core/effects/EffectsSpec.hpp"

namespace klipo::bench {

inline EffectsSpec verticalReel(int width, int height, int fps) {
    EffectsSpec spec;
    spec.output = {width, height, fps, OutputConfig::Aspect::vertical};
    LinearGradient g;
    g.stops = {GradientStop{RGBAColor(0.06, 0.08, 0.16, 1), 0}, GradientStop{RGBAColor(0.3, 0.2, 0.5, 1), 1}};
    g.angleDegrees = 30;
    spec.background.fill = BackgroundFill::gradient(g);
    return spec;
}

}  // namespace klipo::bench
