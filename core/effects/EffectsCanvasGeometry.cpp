/*
 * Works out the 2D device frame's shape and place from an effects document.
 */
#include "core/effects/EffectsCanvasGeometry.hpp"

#include "core/theme/DeviceCatalog.hpp"

namespace klipo::CanvasGeometry {

double deviceFrameAspect(const DeviceMockup& device) {
    // A custom frame image takes precedence over a bundled ID.
    if (device.framePath) return customFrameAspect;
    if (device.bundledID)
        if (auto row = DeviceCatalog::device(*device.bundledID)) return row->frameAspect;
    // Reached without an ID and also when the catalog has no row for it.
    return DeviceCatalog::iPhone16Pro().frameAspect;
}

PixelRect deviceFrameRect(const EffectsSpec& spec) {
    return deviceFrameRect(static_cast<double>(spec.output.widthPx), static_cast<double>(spec.output.heightPx),
                           spec.background.padding, deviceFrameAspect(spec.background.device));
}

}  // namespace klipo::CanvasGeometry
