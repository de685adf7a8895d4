#pragma once

#include <optional>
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
    // them; `bytes`: the file's start, up to its header at least.
    struct Size {
        int width = 0;
        int height = 0;
    };
    static std::optional<Size> declaredSize(std::string_view bytes, long long maxPixels);
};

}  // namespace klipo
