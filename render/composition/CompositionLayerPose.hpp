#pragma once

#include <stop_token>

#include "core/composition/CompositionLayer.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

// What a layer's enter and exit phases and its tracks make of it at one
// moment: how it moves, turns, scales and fades as a whole.
struct CompositionLayerPose {
    double opacity = 1;
    double dx = 0, dy = 0;  // canvas heights, y down
    double scale = 1, scaleX = 1, scaleY = 1;
    double rotationDeg = 0;  // clockwise on screen
    double skewXDeg = 0, skewYDeg = 0;
    double blur = 0;  // canvas heights

    // At layer-local time `t` of a window `length` seconds long.
    static CompositionLayerPose at(const CompositionLayer& layer, double t, double length);
    // The most the pose ever enlarges the layer, in any direction, over a
    // window `length` seconds long (at least 0.001): sampled far finer than
    // any frame rate, at every keyframe, and where an eased change turns
    // back. Its cost grows with the keyframes and the seconds the layer
    // moves, not with their product. Once `stop` is requested it ends with
    // the Failure "The render was cancelled.".
    static double largestScale(const CompositionLayer& layer, double length, std::stop_token stop = {});

    bool transforms() const;
    // About `anchor` (y up) on a canvas `H` pixels high.
    ImageTransform transform(ImagePoint anchor, double H) const;
};

}  // namespace klipo
