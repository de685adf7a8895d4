#pragma once

#include <memory>

#include "render/image/ImageGeometry.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

struct RGBAColor;
class ImageNode;

// An immutable image recipe in canvas coordinates (y up). Copies are cheap
// and share their graph; pixels are produced only when an `ImageContext`
// renders a region. Outside its extent an image is transparent unless it was
// clamped. Consecutive transforms and crops resample their source once.
class Image {
public:
    // The empty image: no extent, draws nothing.
    Image();
    explicit Image(std::shared_ptr<const ImageNode> node);

    // An infinite image of one colour; components are straight (not
    // premultiplied) and limited to 0…1 when painted.
    static Image constant(const RGBAColor& color);
    // Pixels placed with their bottom-left corner at (originX, originY).
    static Image fromRaster(std::shared_ptr<const Raster> raster, int originX = 0, int originY = 0);
    static Image fromRaster(Raster raster, int originX = 0, int originY = 0);

    ImageRect extent() const;
    bool isEmpty() const { return extent().isEmpty(); }

    Image cropped(const ImageRect& rect) const;
    Image transformed(const ImageTransform& t) const;
    Image translated(double dx, double dy) const { return transformed(ImageTransform::translation(dx, dy)); }
    // Infinite: every point outside the extent takes the nearest edge pixel.
    Image clampedToExtent() const;
    // Source-over: this image over `background`.
    Image over(const Image& background) const;
    // Addition compositing: channel sums limited to 255.
    Image plus(const Image& background) const;

    const ImageNode& node() const { return *node_; }
    const std::shared_ptr<const ImageNode>& nodePointer() const { return node_; }
    // Same recipe object (not pixel equality).
    bool sharesRecipeWith(const Image& other) const { return node_ == other.node_; }

private:
    std::shared_ptr<const ImageNode> node_;
};

}  // namespace klipo
