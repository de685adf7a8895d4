#pragma once

#include "core/effects/EffectsSpec.hpp"
#include "core/geometry/CanvasGeometry.hpp"

namespace klipo::CanvasGeometry {

// The frame aspect of the document's 2D device: 0.4982 for a custom frame
// image, else its catalog row's, else the iPhone 16 Pro's.
double deviceFrameAspect(const DeviceMockup& device);

// The 2D device frame of an effects document, in output pixels.
PixelRect deviceFrameRect(const EffectsSpec& spec);

}  // namespace klipo::CanvasGeometry
