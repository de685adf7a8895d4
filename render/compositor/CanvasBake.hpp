#pragma once

#include <optional>

#include "core/geometry/GeometryTypes.hpp"
#include "render/image/Image.hpp"

namespace klipo {

struct EffectsSpec;

// What a reel's frame shows apart from the footage, made once per built reel:
// the background, the device frame in place, its shadow and the mask of the
// phone's screen. Rectangles are output pixels from the top left.
struct CanvasBake {
    PixelRect contentRect;        // the phone's screen
    PixelRect identityFrameRect;  // the device frame at rest
    Image maskImage;              // white rounded screen on clear
    Image bakedForeground;        // the device frame in place
    Image bakedBackground;        // the shadow over the wallpaper
    Image flatWallpaper;
    std::optional<Image> flatShadow;

    // `bounds` is the output (0, 0, W, H). A padding past half the output
    // leaves the device a 1 × 1 pixel space. An enabled 3D scene draws its
    // own shadow, so none is baked then.
    static CanvasBake make(const EffectsSpec& spec, const ImageRect& bounds);
};

}  // namespace klipo
