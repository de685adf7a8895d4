/*
 * Shrinks rasters by averaging neighbouring pixels, two by two along each halved side.
 * `halvedLevels` makes one pass of `halveRows` per level, each reading the raster the last one
 * wrote.
 */
#include "render/image/RasterHalving.hpp"

#include <algorithm>

namespace klipo {

void halveRows(const Raster& src, bool alongX, bool alongY, Raster& out, int first, int end) {
    const int w = out.width;
    for (int y = first; y < end; ++y) {
        // The clamp pairs the last row of an odd height with itself: of 5 rows, y = 2 reads row 4
        // twice.
        int y0 = alongY ? 2 * y : y, y1 = alongY ? std::min(y0 + 1, src.height - 1) : y0;
        const uint32_t* r0 = src.pixels.data() + size_t(y0) * src.width;
        const uint32_t* r1 = src.pixels.data() + size_t(y1) * src.width;
        uint32_t* o = out.pixels.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            int x0 = alongX ? 2 * x : x, x1 = alongX ? std::min(x0 + 1, src.width - 1) : x0;
            uint32_t p[4] = {r0[x0], r0[x1], r1[x0], r1[x1]};
            // Two channels per word, each sum of four below 2^16.
            uint32_t even = 0, odd = 0;
            for (uint32_t q : p) {
                even += q & 0x00FF00FFu;
                odd += (q >> 8) & 0x00FF00FFu;
            }
            // Adding 2 rounds to nearest, so a sum of 7 gives 2; the mask drops bits shifted down
            // from the upper channel.
            even = ((even + 0x00020002u) >> 2) & 0x00FF00FFu;
            odd = ((odd + 0x00020002u) >> 2) & 0x00FF00FFu;
            o[x] = even | (odd << 8);
        }
    }
}

Raster halvedLevels(Raster src, int levelsX, int levelsY) {
    // The side with fewer levels stops early: 2 and 1 halve both sides, then only the width.
    for (int x = 0, y = 0; x < levelsX || y < levelsY;) {
        const bool alongX = x < levelsX, alongY = y < levelsY;
        Raster out = Raster::uninitialized(halvedSide(src.width, alongX), halvedSide(src.height, alongY));
        halveRows(src, alongX, alongY, out, 0, out.height);
        src = std::move(out);
        x += alongX;
        y += alongY;
    }
    return src;
}

}  // namespace klipo
