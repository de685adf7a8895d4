/*
 * Computes the overlay's draw list from the runtime's fields, the store, the canvas and the ripple
 * flag, keeping nothing between calls. The pulse square, flash and blip appear even with the touch
 * overlay off; the indicator needs it on, plus showTouch and an active target whose rectangle the
 * store can give.
 */
#include "kit/overlay/TouchDotOverlayView.hpp"

#include <cmath>
#include <numbers>

#include "kit/overlay/SyncFlashView.hpp"
#include "kit/support/RectGeometry.hpp"

namespace klipo {

TouchDotOverlayView::SwipePath TouchDotOverlayView::swipePath(SwipeDirection direction, const LogicalRect& rect,
                                                              const LogicalSize& canvas) {
    const double w = canvas.width, h = canvas.height;
    const double midX = RectGeometry::midX(rect), midY = RectGeometry::midY(rect);
    switch (direction) {
    // On a canvas 400 wide, with the target's middle at y 300, left runs from (320, 300) to (128,
    // 300).
    case SwipeDirection::left: return {{0.8 * w, midY}, {0.32 * w, midY}};
    case SwipeDirection::right: return {{0.2 * w, midY}, {0.68 * w, midY}};
    // On a height of 800, up runs from y 592 to 240; down runs from 240 to 560, a slightly shorter
    // way.
    case SwipeDirection::up: return {{midX, 0.74 * h}, {midX, 0.30 * h}};
    case SwipeDirection::down: return {{midX, 0.30 * h}, {midX, 0.70 * h}};
    }
    return {};
}

double TouchDotOverlayView::pulseGrey(double t) {
    // The sine is first mapped from −1…1 to 0…1: t = 0 gives 0.07, t = 1/24 the peak of 0.09 and t
    // = 1/8 the low of 0.05.
    return 0.05 + 0.04 * (0.5 + 0.5 * std::sin(12 * std::numbers::pi * t));
}

OverlayDrawList TouchDotOverlayView::body(const DriverRuntime& driver, const TargetRectStore& store,
                                          bool showsTouchOverlay, const LogicalSize& canvas, bool ripple) {
    const double h = canvas.height;
    OverlayDrawList list;
    // Bottom-left corner: the 8-point pulse square under the 16-point blip.
    list.pulseSquare = {0, h - 8, 8, 8};
    if (driver.syncFlash()) list.syncFlash = FilledRect{{0, 0, canvas.width, h}, SyncFlashView::color};
    // While up, the blip covers the pulse square: at height 800 it spans y 784 to 800, the square
    // 792 to 800.
    if (driver.markBlip()) list.markBlip = FilledRect{{0, h - 16, 16, 16}, SyncFlashView::color};

    if (!showsTouchOverlay || !driver.activeTargetID() || !driver.showTouch()) return list;
    const std::optional<LogicalRect> rect = store.dotRect(driver.activeTargetID());
    if (!rect) return list;

    const ViewPoint mid{RectGeometry::midX(*rect), RectGeometry::midY(*rect)};
    if (driver.isSwiping()) {
        SwipePath path = swipePath(driver.swipeDirection(), *rect, canvas);
        list.indicator = TouchIndicator{SwipeComet::look(driver.swipeProgress(), path.start, path.end, canvas,
                                                         cometBaseSize, cometGrow, cometBeads),
                                        {canvas.width / 2, h / 2}, std::nullopt, std::nullopt};
    } else if (driver.isLongPressing()) {
        list.indicator = TouchIndicator{LongPressDot::look(driver.holdProgress(), longPressPad, longPressRing), mid,
                                        driver.activeTargetID(), IndicatorTransition{}};
    } else {
        list.indicator = TouchIndicator{TouchDot::look(driver.pressing(), touchDotPad, ripple), mid,
                                        driver.activeTargetID(), IndicatorTransition{}};
    }
    return list;
}

}  // namespace klipo
