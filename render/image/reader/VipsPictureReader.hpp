#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/image/ImageFile.hpp"

namespace klipo {

// Pictures through libvips: every format of `PictureFormats.hpp`, with all
// of the library's other loaders blocked. The library starts once, on first
// use, with its operation cache off; a read's pixels are computed by as many
// of its worker threads as the read is given. Runs only in the picture
// reader program: its loaders can loop or run away on a damaged file, and
// its error text is the process's, so one read at a time.
struct VipsPictureReader {
    // Told, once the header is read and before any pixel is decoded, how
    // many pixels the read is about to make.
    using Declared = std::function<void(long long pixels)>;

    // `head`: the file's first bytes; `fileBytes`: its size, for the
    // bytes-per-pixel limit. A bitmap is kept within `most` as
    // `reducedToShow` keeps it. `threads`: the library's threads that
    // compute its pixels.
    static ImageFile::Read read(const std::filesystem::path& path, std::string_view head, std::uintmax_t fileBytes,
                                const std::optional<ImageFile::DrawSize>& size,
                                const std::optional<ImageFile::DrawSize>& most, int threads,
                                const Declared& declared);
    // The upright size the header declares (a page's in points), refused as
    // `read` refuses it; no pixel is decoded.
    static ImageFile::SizeRead readSize(const std::filesystem::path& path, std::string_view head,
                                        std::uintmax_t fileBytes);
};

}  // namespace klipo
