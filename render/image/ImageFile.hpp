#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "render/image/Image.hpp"

namespace klipo {

// Reading and writing image files. Loaded images sit with their bottom-left
// corner at (0, 0), the file's first row at the top.
struct ImageFile {
    // Larger images are refused before their pixels are decoded: a small
    // file can declare a huge raster. 2^26 pixels is 256 MB of BGRA, far
    // beyond any frame, device or background picture.
    static constexpr long long kMaxPixels = 1LL << 26;

    // PNG (also the premultiplied BGRA variant in built app bundles) or
    // JPEG, told apart by their signatures; nothing for a missing,
    // unreadable, corrupt or oversized file.
    static std::optional<Raster> readRaster(const std::filesystem::path& path);
    static std::optional<Image> load(const std::filesystem::path& path);
    // 8-bit RGBA PNG of premultiplied pixels (written straight); false on
    // failure. Replaces the file.
    static bool writePNG(const Raster& raster, const std::filesystem::path& path);
    // The same PNG as bytes; nothing on failure.
    static std::optional<std::vector<unsigned char>> encodePNG(const Raster& raster);
    // Baseline JPEG of the colour over black; false on failure.
    static bool writeJPEG(const Raster& raster, const std::filesystem::path& path, int quality = 90);
};

}  // namespace klipo
