/*
 * Floods inwards from the picture's border through transparent pixels, so the transparent pixels
 * left unreached are the screen hole. Their bounding box becomes the rectangle, and the left edge
 * of its upper rows gives the corner radius. The border seeds the flood, and the flood must run
 * until its stack is empty before any pixel can be judged interior.
 */
#include "render/assets/AlphaCutout.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

AlphaCutout::Result AlphaCutout::detect(const std::filesystem::path& pngAt, std::uint8_t alphaThreshold) {
    const std::string name = pngAt.filename().string();
    auto raster = ImageFile::readRaster(pngAt);
    if (!raster) throw Failure("Could not read frame image: " + name + ".");
    const int W = raster->width, H = raster->height;
    if (W < 1 || H < 1) throw Failure("Frame image has zero size.");

    const std::size_t count = std::size_t(W) * std::size_t(H);
    auto transparent = [&](std::size_t i) { return alphaOf(raster->pixels[i]) < alphaThreshold; };

    // The outside: transparent pixels joined to the border through shared
    // edges. Each pixel is marked when pushed, so it is pushed at most once.
    std::vector<std::uint8_t> outside(count, 0);
    std::vector<std::uint32_t> stack;
    auto visit = [&](std::size_t i) {
        if (!outside[i] && transparent(i)) {
            outside[i] = 1;
            stack.push_back(std::uint32_t(i));
        }
    };
    auto index = [W](int x, int y) { return std::size_t(y) * std::size_t(W) + std::size_t(x); };
    for (int x = 0; x < W; ++x) {
        visit(index(x, 0));
        visit(index(x, H - 1));
    }
    for (int y = 0; y < H; ++y) {
        visit(index(0, y));
        visit(index(W - 1, y));
    }
    // An explicit stack keeps a large transparent area from exhausting the call stack. The tests
    // on x also stop a step from wrapping round to the neighbouring row, since i - 1 at x = 0 is
    // the end of the row above.
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = int(i % std::size_t(W)), y = int(i / std::size_t(W));
        if (x > 0) visit(i - 1);
        if (x < W - 1) visit(i + 1);
        if (y > 0) visit(i - std::size_t(W));
        if (y < H - 1) visit(i + std::size_t(W));
    }

    auto interior = [&](int x, int y) {
        const std::size_t i = index(x, y);
        return transparent(i) && !outside[i];
    };
    // The bounds start inverted so that the first interior pixel sets all four; maxX stays at -1
    // when there is none.
    int minX = W, maxX = -1, minY = H, maxY = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (interior(x, y)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) throw Failure("No interior transparent screen region found in " + name + ".");

    const int rw = maxX - minX + 1, rh = maxY - minY + 1;
    auto firstInterior = [&](int y) -> int {
        for (int x = minX; x <= maxX; ++x)
            if (interior(x, y)) return x;
        return -1;
    };
    // For a hole 100 wide and 200 high, up to 50 rows are tried. If the row 12 below the top is
    // the first to start within one pixel of the edge found at mid-height, the radius is 12 and
    // the fraction 0.12. A square corner matches at once and gives 0.
    int radius = 0;
    const int midY = minY + rh / 2;
    if (const int xMid = firstInterior(midY); xMid >= 0) {
        const int limit = std::min(std::max(8, rw / 2), rh);
        radius = limit;
        // Rows still inside the curved corner start right of the straight
        // edge, or hold no interior pixel at all.
        for (int dy = 0; dy < limit; ++dy) {
            const int x = firstInterior(minY + dy);
            if (x >= 0 && x <= xMid + 1) {
                radius = dy;
                break;
            }
        }
    }

    Result result;
    result.screen = {double(minX) / W, double(minY) / H, double(rw) / W, double(rh) / H};
    // The cap matters for narrow holes: one 2 wide and 20 high may yield a radius of 8, which is 4
    // times its shorter side.
    result.cornerRadiusFraction = std::min(double(radius) / std::min(rw, rh), 0.5);
    result.frameWidth = W;
    result.frameHeight = H;
    return result;
}

}  // namespace klipo
