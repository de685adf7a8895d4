#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo::testing {

// Opaque pixels whose channels vary with position, so misplaced pixels show.
inline Raster gradientRaster(int w, int h) {
    Raster r(w, h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
            r.pixels[v * w + u] = packPixel(255, (u * 37 + 11) & 0xFF, (v * 53 + 7) & 0xFF, (u * v * 13) & 0xFF);
    return r;
}

// Opaque black and white squares of one pixel.
inline Raster checkerRaster(int w, int h) {
    Raster r(w, h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) r.pixels[v * w + u] = ((u + v) % 2) ? 0xFFFFFFFFu : 0xFF000000u;
    return r;
}

inline Raster solidRaster(int w, int h, uint32_t pixel) {
    Raster r(w, h);
    std::fill(r.pixels.begin(), r.pixels.end(), pixel);
    return r;
}

// Channel-wise comparison; `tolerance` absorbs rounding of resampling and
// 8-bit storage, never a wrong placement.
inline ::testing::AssertionResult pixelsNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int s = 0; s < 32; s += 8) {
        int a = (actual >> s) & 0xFF, e = (expected >> s) & 0xFF;
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << actual << " vs expected 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// How many pixels of two rasters of one size differ by more than
// `tolerance` in a channel.
inline int pixelsApart(const Raster& actual, const Raster& expected, int tolerance) {
    int apart = 0;
    for (std::size_t i = 0; i < actual.pixels.size() && i < expected.pixels.size(); ++i)
        apart += !pixelsNear(actual.pixels[i], expected.pixels[i], tolerance);
    return apart;
}

// How many pixels of `upright` are not where an Exif `orientation` puts the
// stored pixel (x, y), `stored(x, y)`, of a W × H picture.
template <class Stored>
int pixelsOutOfPlace(const Raster& upright, int orientation, int W, int H, Stored stored) {
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int X = x, Y = y;
            switch (orientation) {
                case 2: X = W - 1 - x; break;
                case 3: X = W - 1 - x, Y = H - 1 - y; break;
                case 4: Y = H - 1 - y; break;
                case 5: X = y, Y = x; break;
                case 6: X = H - 1 - y, Y = x; break;
                case 7: X = H - 1 - y, Y = W - 1 - x; break;
                case 8: X = y, Y = W - 1 - x; break;
                default: break;
            }
            wrong += upright.at(X, Y) != stored(x, y);
        }
    return wrong;
}

#define expectNear(actual, expected, tolerance) EXPECT_TRUE(::klipo::testing::pixelsNear(actual, expected, tolerance))

class ImageTest : public ::testing::Test {
protected:
    ImageContext context{3};
    Raster render(const Image& image, const PixelRegion& region) const { return context.render(image, region); }
};

}  // namespace klipo::testing
