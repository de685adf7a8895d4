#pragma once

#include <optional>

#include "core/geometry/GeometryTypes.hpp"
#include "kit/driver/DriverRuntime.hpp"

namespace klipo {

// Wraps the app's root content: places the runtime in the content's
// environment (so tagged views find it), hands it the content's size, the
// display scale and the tagged views' resolved rectangles, and shows the sync
// flash while the runtime asks for it. Draws no touch indicator.
class TouchOverlayHost {
public:
    TouchOverlayHost(DriverRuntime& driver, double displayScale) : driver_(driver), displayScale_(displayScale) {}

    // Each evaluation of the content's geometry reader: its size in points and
    // every tagged view's anchor resolved in its space (origin at the content's
    // top-left corner). The first hands over geometry, then the rectangles;
    // afterwards each is handed over when it changes.
    void layout(const LogicalSize& size, TargetRects resolved);

    bool showsSyncFlash() const { return driver_.syncFlash(); }
    DriverRuntime& driver() const { return driver_; }

private:
    DriverRuntime& driver_;
    double displayScale_;
    std::optional<LogicalSize> size_;
    std::optional<TargetRects> rects_;
};

}  // namespace klipo
