#pragma once

#include "core/flow/FlowStep.hpp"
#include "kit/driver/DriverRuntime.hpp"
#include "kit/overlay/OverlayDrawList.hpp"
#include "kit/targets/TargetRectStore.hpp"

namespace klipo {

// What the overlay window draws over the app, from the runtime's fields and
// the store: the pulse square, the sync flash, the marker blip square and the
// touch indicator of the current step.
struct TouchDotOverlayView {
    struct SwipePath {
        ViewPoint start, end;
        bool operator==(const SwipePath&) const = default;
    };

    static constexpr double touchDotPad = 60;
    static constexpr double longPressPad = 56;
    static constexpr double longPressRing = 74;
    static constexpr double cometBaseSize = 22;
    static constexpr double cometGrow = 1.1;
    static constexpr std::int64_t cometBeads = 30;

    // The comet runs along the swipe's axis over a fixed stretch of the canvas;
    // only the cross-axis coordinate comes from the target.
    static SwipePath swipePath(SwipeDirection direction, const LogicalRect& rect, const LogicalSize& canvas);

    // The pulse square's white level at `t` seconds since 1 January 2001:
    // 0.05…0.09, six times a second.
    static double pulseGrey(double t);

    // `ripple` is the touch dot's own ripple state.
    static OverlayDrawList body(const DriverRuntime& driver, const TargetRectStore& store, bool showsTouchOverlay,
                                const LogicalSize& canvas, bool ripple);
};

}  // namespace klipo
