#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace klipo {

// Why a picture of width × height pixels in a file of `fileBytes` is refused
// before any pixel is decoded; nothing when it may be decoded. A `page`
// (PDF) is drawn at the size asked for, so only the pixel cap applies.
std::optional<std::string> pictureSizeProblem(long long width, long long height, std::uintmax_t fileBytes, bool page);

// Straight colour to one premultiplied pixel, rounded as the renderer does.
inline std::uint32_t premultipliedPixel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (a == 255) return packPixel(a, r, g, b);
    auto ch = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return packPixel(a, ch(r), ch(g), ch(b));
}

// Whether an EXIF orientation (1–8) stands the picture on its side, so that
// its upright width is its stored height.
inline bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The orientation an Exif block gives: a TIFF header and its first
// directory, as PNG's eXIf chunk holds it, or the same after "Exif\0\0", as
// JPEG's APP1 segment holds it. 1 when it gives none. The one reading of it
// for a JPEG's or PNG's header and pixels, wherever they are decoded, so
// that a picture's size and its pixels always agree.
int exifOrientation(const unsigned char* tiff, std::size_t size);

// Gathers a decoded picture, row by row in the file's order, into an upright
// raster: the file's orientation tag (EXIF 1–8; anything else counts as 1)
// turns it as it is placed. The raster is not cleared first, so a refused or
// failing decode has touched only the rows it wrote. Rows come top down.
class UprightRows {
public:
    // The picture's size as stored in the file.
    UprightRows(int width, int height, int orientation);

    // Where the premultiplied pixels of stored row `y` go: the raster's own
    // row when nothing turns, else a scratch row that `place` puts in place.
    std::uint32_t* row(int y);
    void place(int y);
    Raster take() { return std::move(out_); }

private:
    void placeBand();

    int width_, height_, orientation_;
    Raster out_;
    // Stored rows waiting to be placed: one for a mirror, a band for a
    // quarter turn, which places them a tile at a time.
    std::vector<std::uint32_t> scratch_;
    int bandTop_ = 0, bandRows_ = 0;
};

// The size `most` keeps a picture within: none when it keeps the whole
// picture (no `most`, one that asks nothing, or one that is not a size).
std::optional<ImageFile::DrawSize> keptWithin(const std::optional<ImageFile::DrawSize>& most);
// How many times a picture of `whole` pixels (upright) is halved to be kept
// no larger than the output shows it: at its own proportions, as large as
// covers `most` (a side of 0 asks nothing), halved as the renderer's shrink
// would halve it while it stays more than `kShrinkFilterThreshold` times
// that size. None keeps it whole.
int shrinkLevels(ImageFile::PixelSize whole, const std::optional<ImageFile::DrawSize>& most);
// `raster` kept so, each side halved `shrinkLevels` times.
Raster reducedToShow(Raster raster, const std::optional<ImageFile::DrawSize>& most);
// The same as a read, with `whole` set when the raster was kept smaller.
ImageFile::Read keptToShow(Raster raster, const std::optional<ImageFile::DrawSize>& most);
// The same for a picture of `whole` pixels whose decoder halved it
// `halved` times already (no more than it is to be halved).
ImageFile::Read keptToShow(Raster reduced, ImageFile::PixelSize whole, int halved,
                           const std::optional<ImageFile::DrawSize>& most);

}  // namespace klipo
