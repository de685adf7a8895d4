/*
 * Turns progress values and sizes into plain drawing values for the press dot, the long press dot
 * and the swipe trail. Nothing is kept between calls, so equal inputs give equal looks and a
 * caller can compare them.
 */
#include "kit/overlay/TouchIndicators.hpp"

#include <algorithm>

namespace klipo {

TouchDot TouchDot::look(bool pressing, double pad, bool ripple) {
    TouchDot dot;
    dot.ring.diameter = pad;
    // At rest the ring sits just inside the pad's edge; a ripple carries it out
    // to 1.9 times the pad while it fades.
    dot.ring.scale = ripple ? 1.9 : 0.85;
    dot.ring.opacity = ripple ? 0.0 : 0.7;
    dot.pad.pad = FrostedPad{pad, 0.55, 0.24};
    dot.pad.scale = pressing ? 0.88 : 1.0;
    return dot;
}

LongPressDot::Pad LongPressDot::frostedPad(double pad, double scale, double glow) {
    Pad p;
    p.pad = FrostedPad{pad, 0.58, 0.26};
    p.scale = scale;
    p.glow = glow;
    // Glow drives both opacity and radius, so at 0 the shadow is clear with no radius, and at 1 it
    // is half-opaque white with radius 14.
    p.glowShadow = DropShadow{white(0.5 * glow), 14 * glow, {}};
    return p;
}

LongPressDot LongPressDot::look(double progress, double pad, double ringD) {
    const double p = std::clamp(progress, 0.0, 1.0);
    LongPressDot dot;
    dot.ring.diameter = ringD;
    // Half way through the hold the line is 3.5 wide and the ring's scale 0.79; at the end they
    // are 4.5 and 0.58.
    dot.ring.lineWidth = 2.5 + 2 * p;
    dot.ring.scale = 1 - 0.42 * p;
    // No glow until 82 % of the hold, full glow at its end.
    dot.pad = frostedPad(pad, 1 - 0.12 * p, std::max(0.0, (p - 0.82) / 0.18));
    return dot;
}

SwipeComet SwipeComet::look(double progress, ViewPoint start, ViewPoint end, LogicalSize canvas, double baseSize,
                            double grow, std::int64_t beads) {
    SwipeComet comet;
    comet.canvas = canvas;
    // Leaves before the division by the count below; the result still carries the canvas.
    if (beads < 1) return comet;
    comet.beads.reserve(static_cast<std::size_t>(beads) + 1);
    for (std::int64_t i = 0; i <= beads; ++i) {
        const bool head = i == beads;
        const double t = static_cast<double>(i) / static_cast<double>(beads);
        // Progress stretches the whole trail: with 4 beads at progress 0.5 they sit at 0, 0.125,
        // 0.25, 0.375 and 0.5 of the path. Size follows this value, opacity follows the place in
        // the trail.
        const double f = progress * t;
        Bead bead;
        bead.diameter = std::max(baseSize * (1 + grow * f), 2.0);
        bead.fill = white(head ? 0.96 : 0.85);
        bead.shadow = DropShadow{head ? black(0.22) : RGBAColor{0, 0, 0, 0}, 6, {0, 2}};
        bead.opacity = head ? 0.96 : 0.35 + 0.45 * t;
        bead.center = {start.x + f * (end.x - start.x), start.y + f * (end.y - start.y)};
        comet.beads.push_back(bead);
    }
    return comet;
}

}  // namespace klipo
