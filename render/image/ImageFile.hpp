#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "render/image/Image.hpp"

namespace klipo {

class RasterBudget;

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

    // A picture's size in pixels, upright (its orientation tag applied).
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // A file's pixels, or why there are none.
    struct Read {
        std::optional<Raster> raster;
        std::string failure;  // empty when there is a raster
        // The picture's own size when the raster was kept smaller (`Request::most`).
        std::optional<PixelSize> whole = std::nullopt;
        // What its decode held at most, the raster among it, when it was read
        // within a budget (`readAll`); 0 otherwise.
        std::uint64_t decodeBytes = 0;
    };
    // The read's pixels as an image of the whole picture: a raster kept
    // smaller is scaled by its halvings and cut to the picture's own size, so
    // that placing the image places the whole picture and the renderer's
    // shrink samples the same level. Nothing without a raster.
    static std::optional<Image> image(Read read);

    // File name extensions (lower case, no dot) of every format `read`
    // decodes: PNG (also the premultiplied variant in built app bundles),
    // JPEG, HEIC/HEIF, GIF (its first frame), TIFF, WebP and PDF (its first
    // page). The file's own bytes choose the decoder, not its name. JPEG and
    // PNG without a colour profile (not CMYK, 8 bits a sample or fewer) and
    // app bundle PNG decode here; every other file in the picture reader
    // program, within its processor budget (`PictureReaderProcess`).
    static const std::vector<std::string>& extensions();

    static Read read(const std::filesystem::path& path, const std::optional<DrawSize>& size = std::nullopt);

    // One picture to read, as a layer shows it.
    struct Request {
        std::filesystem::path path;
        std::optional<DrawSize> size;  // as `read`'s: the size a page is drawn at
        // The largest the output ever shows the picture: at its own
        // proportions, as large as covers this (a side of 0 asks nothing). A
        // bitmap far larger is kept smaller: it is halved, as the renderer's
        // own shrink halves it, while it stays more than the renderer's
        // shrink limit over that size, so the frames drawn from it are the
        // frames the whole picture gives (a JPEG decodes smaller to begin
        // with, within a level or two of those pixels). Pages ignore it.
        std::optional<DrawSize> most;
        bool operator==(const Request&) const = default;
    };
    // A stop ends a read in progress at once (its reader program too) with
    // the failure `stoppedFailure`; a stopped read is never taken for stuck.
    // Reads of one file asked while another is in progress, here or through
    // `readAll`, share its decode (`PictureReadsInFlight`).
    static Read read(const Request& request, std::stop_token stop = {});
    // Reads of different pictures run side by side, one per core, as many at
    // once as the memory budget of the process's reads allows
    // (`RasterBudget::process`): each first reads its picture's header and
    // holds what its decode takes at its peak. The picture reader program
    // starts once for a batch of them, not once per picture, and a picture
    // it reads is given the cores the batch's other pictures leave (all of
    // them for a picture read alone). The answers come in the order of
    // `requests`.
    static std::vector<Read> readAll(const std::vector<Request>& requests, std::stop_token stop = {});
    // The same within `budget`.
    static std::vector<Read> readAll(const std::vector<Request>& requests, std::stop_token stop, RasterBudget& budget);
    static constexpr std::string_view stoppedFailure = "its reading was stopped";
    static Read stopped() { return {std::nullopt, std::string(stoppedFailure)}; }

    // Why the picture at `path` cannot be drawn; empty when it can. Learned
    // at the least cost: from a read of the file in progress whose outcome
    // is the picture's own, else by drawing it tiny, which gives way to such
    // a read begun meanwhile (`PictureReadsInFlight`). A stop ends it as it
    // ends `read`, with `stoppedFailure`.
    static std::string check(const std::filesystem::path& path, std::stop_token stop = {});

    struct SizeRead {
        std::optional<PixelSize> size;
        std::string failure;  // empty when there is a size
    };
    // The size a file's header declares, without decoding any pixel: PNG and
    // JPEG headers here, every other format through the picture reader
    // program, which reads its header only. A page's size is its size in
    // points. A stop ends it as it ends `read`.
    static SizeRead readSize(const std::filesystem::path& path, std::stop_token stop = {});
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
    // The same for a read done already (a read a stop cut short says nothing).
    static std::optional<Image> namedImage(const std::filesystem::path& path, Read read);

    // 8-bit RGBA PNG of premultiplied pixels (written straight); false on
    // failure. Replaces the file.
    static bool writePNG(const Raster& raster, const std::filesystem::path& path);
    // The same PNG as bytes; nothing on failure.
    static std::optional<std::vector<unsigned char>> encodePNG(const Raster& raster);
    // Baseline JPEG of the colour over black; false on failure.
    static bool writeJPEG(const Raster& raster, const std::filesystem::path& path, int quality = 90);
};

}  // namespace klipo
