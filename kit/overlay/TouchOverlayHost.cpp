/*
 * Compares each layout with the last one kept, so repeated evaluations with equal values do not
 * reach the driver.
 */
#include "kit/overlay/TouchOverlayHost.hpp"

namespace klipo {

void TouchOverlayHost::layout(const LogicalSize& size, TargetRects resolved) {
    if (size_ != size) {
        size_ = size;
        driver_.updateGeometry(size, displayScale_);
    }
    if (rects_ != resolved) {
        // Copied before the next line moves the map away.
        rects_ = resolved;
        driver_.setResolvedRects(std::move(resolved));
    }
}

}  // namespace klipo
