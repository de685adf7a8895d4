/*
 * Resolves asset paths, on their own or inside a background fill, through one shared rule, and
 * separately cuts images by fractional rectangles.
 */
#include "render/composition/CompositionAssets.hpp"

#include <algorithm>

#include "core/composition/CompositionAssetPath.hpp"

namespace klipo {

std::filesystem::path CompositionAssets::resolve(std::string_view path,
                                                 const std::optional<std::filesystem::path>& assetRoot) {
    return CompositionAssetPath::resolve(path, assetRoot);
}

BackgroundFill CompositionAssets::absolutized(const BackgroundFill& fill,
                                              const std::optional<std::filesystem::path>& assetRoot) {
    const BackgroundImage* image = fill.asImage();
    if (!image || !image->path || image->path->empty()) return fill;
    BackgroundImage resolved = *image;
    resolved.path = resolve(*image->path, assetRoot).string();
    return BackgroundFill::image(std::move(resolved));
}

Image CompositionSourceCrop::apply(const Image& image, const std::optional<NormalizedRect>& rect) {
    if (!rect) return image;
    const double x = std::min(std::max(rect->x, 0.0), 1.0);
    const double y = std::min(std::max(rect->y, 0.0), 1.0);
    // The edge limit is applied last and wins over the minimum: x 0.8 with width 0.5 leaves about
    // 0.2, and x 1 leaves 0.
    const double w = std::min(std::max(rect->width, 0.001), 1 - x);
    const double h = std::min(std::max(rect->height, 0.001), 1 - y);
    const ImageRect e = image.extent();
    // The rect counts y down but the image counts it up, hence the flip: on an extent 100 high, y
    // 0.2 and height 0.3 put the lower edge 50 above `minY`.
    const ImageRect crop =
        ImageRect::xywh(e.minX + x * e.width(), e.minY + (1 - y - h) * e.height(), w * e.width(), h * e.height());
    return image.cropped(crop).translated(-crop.minX, -crop.minY);
}

}  // namespace klipo
