#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "render/image/Image.hpp"

namespace klipo {

// Reading and writing image files. Loaded images sit with their bottom-left
// corner at (0, 0), the file's first row at the top (after its orientation
// tag), in sRGB, premultiplied.
struct ImageFile {
    // Larger images are refused before their pixels are decoded: a small
    // file can declare a huge raster. 2^26 pixels is 256 MB of BGRA, far
    // beyond any frame, device or background picture.
    static constexpr long long kMaxPixels = 1LL << 26;
    // Nor may a file declare more pixels than this per byte it holds. The
    // most compressible real picture, a flat colour in lossless WebP, comes
    // to about 2^14.5; more is a decompression bomb. Pages (PDF) are exempt:
    // their size is the one asked for.
    static constexpr long long kMaxPixelsPerByte = 1LL << 17;

    // The size a page without pixels of its own (PDF) is drawn at: the
    // smallest scale at which it covers `width` × `height` pixels (a side of
    // 0 asks nothing). Without one a page is drawn at one pixel per point.
    // Bitmaps decode at their own size whatever is asked.
    struct DrawSize {
        double width = 0;
        double height = 0;
        bool operator==(const DrawSize&) const = default;
    };

    // A file's pixels, or why there are none.
    struct Read {
        std::optional<Raster> raster;
        std::string failure;  // empty when there is a raster
    };

    // File name extensions (lower case, no dot) of every format `read`
    // decodes: PNG (also the premultiplied variant in built app bundles),
    // JPEG, HEIC/HEIF, GIF (its first frame), TIFF, WebP and PDF (its first
    // page). The file's own bytes choose the decoder, not its name. Plain
    // JPEG and PNG (and app bundle PNG) decode here; every other file in the
    // picture reader program, within its time limit (`PictureReaderProcess`).
    static const std::vector<std::string>& extensions();

    static Read read(const std::filesystem::path& path, const std::optional<DrawSize>& size = std::nullopt);
    // Nothing for a missing, unreadable, corrupt or oversized file.
    static std::optional<Raster> readRaster(const std::filesystem::path& path,
                                            const std::optional<DrawSize>& size = std::nullopt);
    static std::optional<Image> load(const std::filesystem::path& path,
                                     const std::optional<DrawSize>& size = std::nullopt);
    // A picture a document names: as `load`, and a file that is there but
    // cannot be read is written as one "[Klipo] " line on standard error,
    // once while the file stays as it is. A missing file stays silent.
    static std::optional<Image> loadNamed(const std::filesystem::path& path,
                                          const std::optional<DrawSize>& size = std::nullopt);

    // 8-bit RGBA PNG of premultiplied pixels (written straight); false on
    // failure. Replaces the file.
    static bool writePNG(const Raster& raster, const std::filesystem::path& path);
    // The same PNG as bytes; nothing on failure.
    static std::optional<std::vector<unsigned char>> encodePNG(const Raster& raster);
    // Baseline JPEG of the colour over black; false on failure.
    static bool writeJPEG(const Raster& raster, const std::filesystem::path& path, int quality = 90);
};

}  // namespace klipo
