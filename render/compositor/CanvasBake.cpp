/*
 * Lays out the device inside the padded canvas once and derives the still layers from that
 * placement: the content rectangle, mask and shadow all come from the one resolved device, so they
 * line up.
 */
#include "render/compositor/CanvasBake.hpp"

#include <algorithm>

#include "core/effects/EffectsSpec.hpp"
#include "render/compositor/CameraRendererImages.hpp"

namespace klipo {

CanvasBake CanvasBake::make(const EffectsSpec& spec, const ImageRect& bounds) {
    const Background& background = spec.background;
    const double padding = background.padding;
    // On a 1000 wide canvas, padding 600 gives 1000 - 1200 = -200, which is raised to 1.
    const PixelRect available{padding, padding, std::max(bounds.width() - 2 * padding, 1.0),
                              std::max(bounds.height() - 2 * padding, 1.0)};
    auto device = CameraRendererImages::resolveDevice(background.device, available, bounds);
    Image wallpaper = CameraRendererImages::resolveBackgroundFill(background.fill, bounds);
    std::optional<Image> shadow;
    if (!(spec.deviceScene && spec.deviceScene->enabled))
        shadow = CameraRendererImages::castShadow(device.silhouette, background.shadow, bounds);

    CanvasBake bake;
    bake.contentRect = device.screenRect;
    bake.identityFrameRect = device.frameRect;
    bake.maskImage = CameraRendererImages::makeRoundedRectMask(device.screenRect, device.screenRadius, bounds);
    bake.bakedForeground = device.overlay;
    // The wallpaper and shadow are also stored apart below, so a caller can still composite them
    // separately.
    bake.bakedBackground = shadow ? shadow->over(wallpaper) : wallpaper;
    bake.flatWallpaper = wallpaper;
    bake.flatShadow = shadow;
    return bake;
}

}  // namespace klipo
