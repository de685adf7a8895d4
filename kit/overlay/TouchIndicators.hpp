#pragma once

#include <cstdint>
#include <vector>

#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

// A position in view points, y down from the top-left corner.
struct ViewPoint {
    double x = 0, y = 0;
    bool operator==(const ViewPoint&) const = default;
};

struct DropShadow {
    RGBAColor color;
    double radius = 0;
    ViewPoint offset;

    bool operator==(const DropShadow&) const = default;
};

// The frosted pad of the touch dots: a circle of `diameter` filled with a
// radial white gradient (opacity `innerOpacity` at radius 1 to
// `outerOpacity` at the rim), an inner rim stroke, and a gloss over the upper
// half fading from the top edge to clear at the centre.
struct FrostedPad {
    double diameter = 0;
    double innerOpacity = 0;
    double outerOpacity = 0;

    static constexpr double gradientStartRadius = 1;
    static constexpr double rimOpacity = 0.9;
    static constexpr double rimWidth = 1.5;
    static constexpr double glossOpacity = 0.35;

    double gradientEndRadius() const { return diameter / 2; }

    bool operator==(const FrostedPad&) const = default;
};

// The indicators are white, black or clear at some opacity; sizes are points.
inline RGBAColor white(double opacity) { return {1, 1, 1, opacity}; }
inline RGBAColor black(double opacity) { return {0, 0, 0, opacity}; }

// Both dots stand in a square frame of this side, centred on the target.
inline constexpr double touchDotFrame = 92;

// A tap or any other press: a pad that dips while pressed and a ring that
// ripples out once per press.
struct TouchDot {
    // Stroked circle of `diameter`, scaled about its centre.
    struct Ring {
        double diameter = 0;
        double lineWidth = 2.5;  // butt caps, miter joins, miter limit 10
        RGBAColor stroke = white(0.85);
        DropShadow shadow{black(0.35), 2, {}};
        double scale = 0;
        double opacity = 0;

        bool operator==(const Ring&) const = default;
    };
    struct Pad {
        FrostedPad pad;
        double scale = 1;
        // Drawn in this order over the pad.
        DropShadow nearShadow{black(0.22), 2.5, {0, 1}};
        DropShadow farShadow{black(0.16), 8, {0, 3}};

        bool operator==(const Pad&) const = default;
    };

    Ring ring;  // under the pad
    Pad pad;

    // `ripple` is the dot's own state: false at rest, true once a press has
    // sent the ring out.
    static TouchDot look(bool pressing, double pad, bool ripple);

    bool operator==(const TouchDot&) const = default;
};

// A long press: a ring that closes in and thickens over the hold around a
// pad that shrinks and, near the end, glows.
struct LongPressDot {
    struct Ring {
        double diameter = 0;
        double lineWidth = 0;  // miter limit 10
        RGBAColor stroke = white(0.85);
        DropShadow shadow{black(0.3), 2, {}};
        double scale = 1;

        bool operator==(const Ring&) const = default;
    };
    struct Pad {
        FrostedPad pad;
        double scale = 1;
        double glow = 0;  // 0…1
        // Drawn in this order over the pad.
        DropShadow glowShadow;
        DropShadow nearShadow{black(0.22), 2.5, {0, 1}};
        DropShadow farShadow{black(0.16), 8, {0, 3}};

        bool operator==(const Pad&) const = default;
    };

    Ring ring;  // under the pad
    Pad pad;

    // `progress` is held to 0…1.
    static LongPressDot look(double progress, double pad, double ringD);
    static Pad frostedPad(double pad, double scale, double glow);

    bool operator==(const LongPressDot&) const = default;
};

// A swipe or scroll: a trail of beads from the start of the path to its head,
// growing and brightening towards the head.
struct SwipeComet {
    struct Bead {
        ViewPoint center;
        double diameter = 0;
        RGBAColor fill;
        DropShadow shadow;  // clear for all but the head
        double opacity = 0;

        bool operator==(const Bead&) const = default;
    };

    LogicalSize canvas;
    std::vector<Bead> beads;  // drawn in order: tail first, head last

    // Beads 0…`beads`, the last being the head; fewer than one bead draws nothing.
    static SwipeComet look(double progress, ViewPoint start, ViewPoint end, LogicalSize canvas, double baseSize,
                           double grow, std::int64_t beads);

    bool operator==(const SwipeComet&) const = default;
};

}  // namespace klipo
