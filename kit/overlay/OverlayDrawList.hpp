#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/RGBAColor.hpp"
#include "kit/overlay/TouchIndicators.hpp"
#include "kit/support/Transaction.hpp"

namespace klipo {

struct FilledRect {
    LogicalRect rect;
    RGBAColor color;

    bool operator==(const FilledRect&) const = default;
};

// How a dot comes and goes: fading while it shrinks from 1.25 times its size
// on the way in, fading while it grows to 1.55 times on the way out.
struct IndicatorTransition {
    double insertionScale = 1.25;
    double removalScale = 1.55;

    bool operator==(const IndicatorTransition&) const = default;
};

struct TouchIndicator {
    std::variant<TouchDot, LongPressDot, SwipeComet> look;
    // The dots are centred on the target; the comet fills the canvas.
    ViewPoint center;
    // A dot is identified by its target: another identity replaces it through
    // its transition. The comet has neither.
    std::optional<std::string> identity;
    std::optional<IndicatorTransition> transition;

    bool operator==(const TouchIndicator&) const = default;
};

// What the overlay window shows, bottom layer first, in window points (origin
// top-left). The pulse square's grey changes on every display refresh
// (`TouchDotOverlayView::pulseGrey`); everything else only when the list does.
struct OverlayDrawList {
    LogicalRect pulseSquare;
    std::optional<FilledRect> syncFlash;
    std::optional<FilledRect> markBlip;
    std::optional<TouchIndicator> indicator;

    bool operator==(const OverlayDrawList&) const = default;
};

// The overlay window's drawing: the platform draws each list it is handed,
// animating to it inside `transaction`.
class OverlayDrawing {
public:
    virtual ~OverlayDrawing() = default;
    virtual void draw(const OverlayDrawList& list, const Transaction& transaction) = 0;
};

}  // namespace klipo
