#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo {

// Pixels that exist already, with their bottom-left corner at (x, y).
struct PlacedPixels {
    std::shared_ptr<const Raster> raster;
    int x = 0, y = 0;
};

// One step of an image recipe. Nodes are immutable and may be rendered from
// several threads at once.
class ImageNode {
public:
    virtual ~ImageNode() = default;
    virtual ImageRect extent() const = 0;
    // Writes every pixel of `region` into `out` (same size), transparent
    // where the image has none.
    virtual void render(const PixelRegion& region, RasterView out, const ImageContext& context) const = 0;
    // The whole image as pixels held already (a raster, or what the
    // context's cache keeps for it), for readers that sample or composite
    // them where they lie instead of having them copied out; none for an
    // image that is computed.
    virtual std::optional<PlacedPixels> placedPixels(const ImageContext&) const { return std::nullopt; }
};

// An input of a kernel, rendered over the region the kernel asked for.
struct KernelInput {
    PixelRegion region;
    Raster raster;
};

// A filter over rendered inputs: the general form every kernel of ours takes.
struct KernelSpec {
    std::vector<Image> inputs;
    // The output's extent; the kernel is only asked for pixels inside it.
    ImageRect extent;
    // The part of input i the kernel reads to make the pixels of `out`.
    std::function<PixelRegion(const PixelRegion& out, size_t input)> regionOfInterest;
    // Fills `dst` (the size of `out`) from the inputs.
    std::function<void(const std::vector<KernelInput>& inputs, const PixelRegion& out, RasterView dst,
                       const ImageContext& context)>
        apply;
};

Image makeKernelImage(KernelSpec spec);

// A kernel that maps each pixel on its own: `row(in, out, n)` over runs of
// pixels. The output keeps the input's extent.
using PixelRowFunction = std::function<void(const uint32_t* in, uint32_t* out, int count)>;
Image makePointwiseImage(const Image& input, PixelRowFunction row);

// An image computed from the position alone: `row(y, x0, out, n)` fills the
// n pixels whose centres are (x0 + i + 0.5, y + 0.5).
using GeneratorRowFunction = std::function<void(int y, int x0, uint32_t* out, int count)>;
Image makeGeneratorImage(const ImageRect& extent, GeneratorRowFunction row);

// Every channel times `factor` (0…1; 1 returns the image itself). Drawn
// over a background, the factor goes into the compositing pass as a mask.
Image makeFadedImage(const Image& image, double factor);

// Pixels over `area` painted straight into each region drawn and never
// kept: for a picture that costs less to paint again than to hold (a
// gradient the size of the canvas). `paint(out, firstColumn, firstRow)`
// fills `out` with the area's pixels from that column and row on (row 0 at
// the top) and runs band by band, on several threads at once.
using AreaPainter = std::function<void(RasterView out, int firstColumn, int firstRow)>;
Image makePaintedImage(const PixelRegion& area, AreaPainter paint);

// The same pixels as `image`, painted once per rendering context over the
// pixels its extent touches and kept in the context's cache while the
// returned image lives: for a recipe drawn unchanged frame after frame.
// An infinite or huge image is returned as it is.
Image makeKeptImage(const Image& image);

// Working memory of a kernel, drawn from the context's pool and returned on
// destruction. Contents start undefined.
template <class T>
class ScratchBuffer {
public:
    ScratchBuffer(const ImageContext& context, size_t count)
        : pool_(context.pool()), bytes_(count * sizeof(T)), data_(static_cast<T*>(pool_->take(bytes_))) {}
    ~ScratchBuffer() { pool_->give(data_, bytes_); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    T* data() const { return data_; }

private:
    std::shared_ptr<PixelBufferPool> pool_;
    size_t bytes_;
    T* data_;
};

// Fills `dst` with zeros.
void clearRaster(RasterView dst);
// Renders `image` over `region` into a new raster.
KernelInput renderInput(const Image& image, const PixelRegion& region, const ImageContext& context);

}  // namespace klipo
