#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "render/image/Raster.hpp"

namespace klipo {

// The PNG variant Apple's build tools write into app bundles: a "CgBI" chunk
// before IHDR, image data as raw deflate without the zlib wrapper, and
// premultiplied pixels in B, G, R, A order. Standard PNG readers refuse it.
struct CgBIPng {
    // Whether the bytes start like such a file.
    static bool matches(std::string_view head);
    // 8-bit RGBA, non-interlaced images up to `maxPixels`; none otherwise or
    // when the data is short or corrupt. Inflates exactly the bytes the
    // header calls for.
    static std::optional<Raster> decode(std::string_view bytes, long long maxPixels);
    // The width and height the header declares, when `decode` would take
    // them. The header is the one IHDR chunk before the image data, wherever
    // other chunks put it: `decode` reads it the same way.
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    static std::optional<Size> declaredSize(std::string_view bytes, long long maxPixels);
    // The same from a file read a piece at a time: `readAt(at, n)` gives up
    // to `n` of its `fileBytes` bytes from `at`, so that a header is found
    // without reading the image data.
    using ReadAt = std::function<std::string(std::uint64_t at, std::size_t n)>;
    static std::optional<Size> declaredSize(const ReadAt& readAt, std::uint64_t fileBytes, long long maxPixels);
};

}  // namespace klipo
