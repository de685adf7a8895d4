#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/driver/DriverRuntime.hpp"
#include "kit/overlay/OverlayDrawList.hpp"
#include "kit/support/MainExecutor.hpp"
#include "kit/targets/TargetRectStore.hpp"

namespace klipo {

// The overlay window's live view: watches the runtime and the store and hands
// the window's drawing a new list whenever what it shows changes, in the
// transaction of the change. Keeps the touch dot's ripple state, which lives
// as long as one dot does.
class TouchDotOverlay {
public:
    // Draws its first list at once.
    TouchDotOverlay(DriverRuntime& driver, bool showsTouchOverlay, TargetRectStore& store, OverlayDrawing& drawing,
                    MainExecutor& executor, const LogicalSize& canvas);
    TouchDotOverlay(const TouchDotOverlay&) = delete;
    TouchDotOverlay& operator=(const TouchDotOverlay&) = delete;

    // The window's size in points, from its geometry reader, when it changes.
    void setCanvas(const LogicalSize& canvas);

    const OverlayDrawList& current() const { return current_; }
    bool showsTouchOverlay() const { return showsTouchOverlay_; }

private:
    void driverChanged(const DriverChange& change);
    void redraw(const Transaction& transaction);
    OverlayDrawList build() const;
    std::optional<std::string> dotIdentity(const OverlayDrawList& list) const;

    DriverRuntime& driver_;
    bool showsTouchOverlay_;
    TargetRectStore& store_;
    OverlayDrawing& drawing_;
    MainExecutor& executor_;
    LogicalSize canvas_;
    OverlayDrawList current_;

    // The touch dot shown now, and its ripple; a new dot starts at rest.
    std::optional<std::string> dot_;
    std::uint64_t dotGeneration_ = 0;
    bool ripple_ = false;

    Subscription driverSubscription_;
    Subscription storeSubscription_;
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
};

}  // namespace klipo
