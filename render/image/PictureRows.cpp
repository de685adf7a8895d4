#include "render/image/PictureRows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "render/image/RasterHalving.hpp"

namespace klipo {

std::optional<std::string> pictureSizeProblem(long long width, long long height, std::uintmax_t fileBytes, bool page) {
    if (width <= 0 || height <= 0) return fmt::format("it declares {} × {} pixels", width, height);
    // Each side is checked first, so the product cannot overflow.
    if (width > ImageFile::kMaxPixels || height > ImageFile::kMaxPixels || width * height > ImageFile::kMaxPixels)
        return fmt::format("its {} × {} pixels are more than the {} allowed", width, height, ImageFile::kMaxPixels);
    if (!page && static_cast<unsigned long long>(width * height) >
                     static_cast<unsigned long long>(fileBytes) * ImageFile::kMaxPixelsPerByte)
        return fmt::format("it declares {} × {} pixels in only {} bytes", width, height, fileBytes);
    return std::nullopt;
}

int exifOrientation(const unsigned char* tiff, std::size_t size) {
    if (size >= 6 && std::equal(tiff, tiff + 6, "Exif\0\0")) {
        tiff += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8 : unsigned(tiff[at]) << 8 | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42) return 1;
    const std::size_t directory = u32(4);
    if (directory > size - 2) return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (entry + 12 > size) break;
        if (u16(entry) != 0x0112) continue;
        // Written as a SHORT, but found as any integer type; a tag without
        // a value says nothing.
        const unsigned type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        // BYTE, SBYTE: 1; SHORT, SSHORT: 2; LONG, SLONG: 4.
        const std::size_t width = type == 1 || type == 6   ? 1
                                  : type == 3 || type == 8 ? 2
                                  : type == 4 || type == 9 ? 4
                                                           : 0;
        if (width == 0 || count == 0) continue;
        std::size_t at = entry + 8;
        if (std::uint64_t(count) * width > 4) {
            at = u32(entry + 8);
            if (at > size || size - at < width) continue;
        }
        long long value = 0;
        switch (type) {
            case 1: value = tiff[at]; break;
            case 6: value = static_cast<signed char>(tiff[at]); break;
            case 3: value = u16(at); break;
            case 8: value = static_cast<std::int16_t>(u16(at)); break;
            case 4: value = u32(at); break;
            default: value = static_cast<std::int32_t>(u32(at)); break;
        }
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

namespace {

// Stored rows a quarter turn gathers before it places them. Placing one
// stored column of the band reads a cache line of each of its rows, and the
// next fifteen columns read the same lines: the band's lines stay in the
// processor's nearest cache, and every write is a run of an upright row.
// Placed a row at a time, each pixel was a write to another row.
constexpr int kBandRows = 64;

}  // namespace

UprightRows::UprightRows(int width, int height, int orientation)
    : width_(width), height_(height), orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1) {
    const bool swaps = orientationSwapsSides(orientation_);
    out_ = Raster::uninitialized(swaps ? height : width, swaps ? width : height);
    if (orientation_ != 1) scratch_.resize(static_cast<std::size_t>(width) * (swaps ? kBandRows : 1));
}

std::uint32_t* UprightRows::row(int y) {
    if (orientation_ == 1) return out_.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    if (!orientationSwapsSides(orientation_)) return scratch_.data();
    if (bandRows_ == 0) bandTop_ = y;
    return scratch_.data() + static_cast<std::size_t>(y - bandTop_) * static_cast<std::size_t>(width_);
}

void UprightRows::place(int y) {
    if (orientation_ == 1) return;
    const int W = width_, H = height_;
    if (orientationSwapsSides(orientation_)) {
        bandRows_ = y - bandTop_ + 1;
        if (bandRows_ == kBandRows || y == H - 1) placeBand();
        return;
    }
    // A mirror or a half turn: the stored row is one upright row.
    const int Y = orientation_ == 2 ? y : H - 1 - y;
    std::uint32_t* to = out_.pixels.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W);
    if (orientation_ == 4)
        std::copy(scratch_.begin(), scratch_.begin() + W, to);
    else
        std::reverse_copy(scratch_.begin(), scratch_.begin() + W, to);  // 2, 3: mirrored left to right
}

// Stored pixel (x, y) lands at column X(y), row Y(x) of the upright picture:
//   5 transposed: (y, x)           6 a quarter clockwise: (H − 1 − y, x)
//   7 transversed: (H − 1 − y, W − 1 − x)   8 a quarter anticlockwise: (y, W − 1 − x)
// A band of stored rows is a band of upright columns.
void UprightRows::placeBand() {
    const int W = width_, H = height_, rows = bandRows_, top = bandTop_;
    const bool fromRight = orientation_ == 6 || orientation_ == 7;  // stored row y lands at column H − 1 − y
    const bool fromBottom = orientation_ == 7 || orientation_ == 8;  // stored column x lands at row W − 1 − x
    const std::size_t outWidth = static_cast<std::size_t>(out_.width);
    for (int x = 0; x < W; ++x) {
        const std::size_t Y = static_cast<std::size_t>(fromBottom ? W - 1 - x : x);
        const std::uint32_t* from = scratch_.data() + x;
        if (fromRight) {
            std::uint32_t* to = out_.pixels.data() + Y * outWidth + static_cast<std::size_t>(H - 1 - top);
            for (int r = 0; r < rows; ++r) *(to - r) = from[static_cast<std::size_t>(r) * W];
        } else {
            std::uint32_t* to = out_.pixels.data() + Y * outWidth + static_cast<std::size_t>(top);
            for (int r = 0; r < rows; ++r) to[r] = from[static_cast<std::size_t>(r) * W];
        }
    }
    bandRows_ = 0;
}

std::optional<ImageFile::DrawSize> keptWithin(const std::optional<ImageFile::DrawSize>& most) {
    if (!most) return std::nullopt;
    const double w = most->width, h = most->height;
    if (!(w >= 0) || !(h >= 0) || !std::isfinite(w) || !std::isfinite(h) || (w == 0 && h == 0)) return std::nullopt;
    return most;
}

int shrinkLevels(ImageFile::PixelSize whole, const std::optional<ImageFile::DrawSize>& most) {
    const std::optional<ImageFile::DrawSize> kept = keptWithin(most);
    if (!kept || whole.width <= 0 || whole.height <= 0) return 0;
    const double w = kept->width, h = kept->height;
    // Shown at its own proportions, as large as covers `most`: source pixels
    // per output pixel are the same along both axes.
    const double shown = std::max(w / whole.width, h / whole.height);
    // The renderer's own count: halvings while source pixels per output
    // pixel stay beyond its threshold.
    int levels = 0;
    for (double d = 1 / shown; d > kShrinkFilterThreshold && levels < kMaxShrinkLevels; d /= 2) ++levels;
    return levels;
}

Raster reducedToShow(Raster raster, const std::optional<ImageFile::DrawSize>& most) {
    const int levels = shrinkLevels({raster.width, raster.height}, most);
    return halvedLevels(std::move(raster), levels, levels);
}

ImageFile::Read keptToShow(Raster raster, const std::optional<ImageFile::DrawSize>& most) {
    const ImageFile::PixelSize whole{raster.width, raster.height};
    return keptToShow(std::move(raster), whole, 0, most);
}

ImageFile::Read keptToShow(Raster reduced, ImageFile::PixelSize whole, int halved,
                           const std::optional<ImageFile::DrawSize>& most) {
    const int levels = std::max(shrinkLevels(whole, most) - halved, 0);
    Raster kept = halvedLevels(std::move(reduced), levels, levels);
    const bool smaller = kept.width != whole.width || kept.height != whole.height;
    return {std::move(kept), {}, smaller ? std::optional(whole) : std::nullopt};
}

}  // namespace klipo
