/*
 * Rebuilds the overlay's draw list when the runtime, the store or the canvas changes, and hands it
 * to the drawing only if it differs from the last one. These triggers all end in redraw, which
 * also tracks which touch dot is shown. A generation number ties a ripple posted to the executor
 * to the dot it was meant for.
 */
#include "kit/overlay/TouchDotOverlay.hpp"

#include "kit/overlay/TouchDotOverlayView.hpp"
#include "kit/tracking/TargetTracking.hpp"

namespace klipo {

TouchDotOverlay::TouchDotOverlay(DriverRuntime& driver, bool showsTouchOverlay, TargetRectStore& store,
                                 OverlayDrawing& drawing, MainExecutor& executor, const LogicalSize& canvas)
    : driver_(driver), showsTouchOverlay_(showsTouchOverlay), store_(store), drawing_(drawing), executor_(executor),
      canvas_(canvas) {
    // The list and the dot are set before subscribing, so the first reported change has something
    // to be compared with.
    current_ = build();
    dot_ = dotIdentity(current_);
    driverSubscription_ = driver_.observe([this](const DriverChange& change) { driverChanged(change); });
    storeSubscription_ = store_.observe([this](TargetRectStore::Map) { redraw(Transaction::plain()); });
    drawing_.draw(current_, Transaction::plain());
}

void TouchDotOverlay::setCanvas(const LogicalSize& canvas) {
    canvas_ = canvas;
    redraw(Transaction::plain());
}

OverlayDrawList TouchDotOverlay::build() const {
    return TouchDotOverlayView::body(driver_, store_, showsTouchOverlay_, canvas_, ripple_);
}

// A long-press dot has an identity too but counts as no dot here, since the ripple belongs to
// touch dots.
std::optional<std::string> TouchDotOverlay::dotIdentity(const OverlayDrawList& list) const {
    if (list.indicator && std::holds_alternative<TouchDot>(list.indicator->look)) return list.indicator->identity;
    return std::nullopt;
}

void TouchDotOverlay::redraw(const Transaction& transaction) {
    OverlayDrawList list = build();
    std::optional<std::string> dot = dotIdentity(list);
    if (dot != dot_) {
        // Another dot, or none: its ripple state goes with it.
        dot_ = dot;
        ++dotGeneration_;
        if (ripple_) {
            ripple_ = false;
            // The first list was built with the old dot's ripple, so it is built again at rest.
            list = build();
        }
    }
    if (list == current_) return;
    current_ = std::move(list);
    drawing_.draw(current_, transaction);
}

void TouchDotOverlay::driverChanged(const DriverChange& change) {
    if (change.field != DriverField::pressing) {
        redraw(change.transaction);
        return;
    }
    // The dot springs with the press. A press on a dot already shown sends one
    // ripple: reset at once, sent out on the next turn of the queue.
    const bool rippleFromDot = driver_.pressing() && dot_.has_value();
    const std::uint64_t generation = dotGeneration_;
    if (rippleFromDot) ripple_ = false;
    redraw(TouchTiming::press);
    if (!rippleFromDot || generation != dotGeneration_) return;
    std::weak_ptr<const bool> alive = lifetime_;
    executor_.post([this, alive, generation] {
        // A dot hidden and shown again on the same target has a new generation, so an old ripple
        // can't reach it.
        if (alive.expired() || generation != dotGeneration_) return;
        ripple_ = true;
        redraw(Transaction::easeOut(0.55));
    });
}

}  // namespace klipo
