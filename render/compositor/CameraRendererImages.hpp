#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry/GeometryTypes.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

struct DeviceMockup;
struct BackgroundImage;
struct BackgroundFill;
struct LinearGradient;
struct Shadow;

// Static image operations that turn document values into images on the
// output canvas. Document rectangles (`PixelRect`) are y-down from the top
// left; images are y-up. `bounds` is the canvas with its origin at (0, 0);
// only its height takes part in the flip. The effects renderer class builds
// on these (it can derive from this struct to offer them under its name).
struct CameraRendererImages {
    // A 2D device placed on the canvas.
    struct ResolvedDevice {
        PixelRect screenRect;
        double screenRadius = 0;  // pixels
        Image silhouette;         // the placed frame; its alpha is the outline
        Image overlay;            // drawn over the screen; the same image
        PixelRect frameRect;
    };

    // Stretches the image to fill `r` exactly; an image without area is
    // returned unmoved.
    static Image place(const Image& image, const PixelRect& r, const ImageRect& bounds);
    // Fits the frame inside `avail`, centred, keeping its aspect. With no
    // frame picture at all the geometry uses the catalog aspect 0.4982 and
    // both images are empty.
    static ResolvedDevice resolveDevice(const DeviceMockup& device, const PixelRect& avail, const ImageRect& bounds);
    // The frame file, else the catalog frame, else the default device's,
    // else the empty image. Cached per key, failures too; the cache holds the
    // 64 most recently added keys.
    static Image resolveFrameImage(const DeviceMockup& mockup);
    // The user file, else the catalog image, else the default catalog image,
    // else an infinite dark grey. Not cached. A page (PDF) is drawn to cover
    // `size`.
    static Image resolveBackgroundImage(const BackgroundImage& image,
                                        const std::optional<ImageFile::DrawSize>& size = std::nullopt);
    // How a user's picture file ("~" expanded) is read at a page size:
    // `ImageFile::loadNamed` unless a caller reads its own way.
    using PictureLoader =
        std::function<std::optional<Image>(const std::string& file, const std::optional<ImageFile::DrawSize>& size)>;
    static Image resolveBackgroundImage(const BackgroundImage& image, const std::optional<ImageFile::DrawSize>& size,
                                        const PictureLoader& load);
    // The user file that comes first, "~" expanded; none without a path.
    static std::optional<std::string> backgroundImageFile(const BackgroundImage& image);
    static Image resolveBackgroundFill(const BackgroundFill& fill, const ImageRect& bounds);
    static Image resolveBackgroundFill(const BackgroundFill& fill, const ImageRect& bounds, const PictureLoader& load);
    // Rasterised over the bounds: 0° runs bottom (first stop) to top, 90°
    // left to right.
    static Image renderGradient(const LinearGradient& gradient, const ImageRect& bounds);
    // Nothing when opacity or radius is not above 0.
    static std::optional<Image> castShadow(const Image& silhouette, const Shadow& shadow, const ImageRect& bounds);
    // White rounded rectangle on transparent, cut to the bounds; the radius
    // is limited to half the shorter side.
    static Image makeRoundedRectMask(const PixelRect& rect, double cornerRadius, const ImageRect& bounds);
    // A resource image "<name>.<ext>" from the render resources (device
    // frames, backgrounds); nothing when missing or unreadable.
    static std::optional<Image> loadBundled(std::string_view name, std::string_view ext);
};

}  // namespace klipo
