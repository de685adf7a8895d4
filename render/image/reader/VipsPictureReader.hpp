#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/image/ImageFile.hpp"

namespace klipo {

// Pictures through libvips: every format of `PictureFormats.hpp`, with all
// of the library's other loaders blocked. The library starts once, on first
// use, with its operation cache off and no worker threads of its own: pixels
// are pulled on the caller's thread. Runs only in the picture reader
// program: its loaders can loop or run away on a damaged file, and its error
// text is the process's, so one read at a time.
struct VipsPictureReader {
    // `head`: the file's first bytes; `fileBytes`: its size, for the
    // bytes-per-pixel limit.
    static ImageFile::Read read(const std::filesystem::path& path, std::string_view head, std::uintmax_t fileBytes,
                                const std::optional<ImageFile::DrawSize>& size);
};

}  // namespace klipo
