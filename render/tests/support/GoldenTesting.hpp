#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace klipo::testing {

// Compares a rendering with a committed PNG, channel by channel. Glyph
// outlines and resampling may round differently by a step or two; anything
// more is a change in what is drawn. KLIPO_UPDATE_GOLDENS=1 rewrites the
// file instead (look at it before committing); a mismatch leaves the actual
// image beside the build for inspection.
// `allowedShare` of the pixels may differ by more than the tolerance, for
// pictures whose edges round differently from CPU to CPU (the GL rasterizer)
// or pass through a lossy encoder.
inline ::testing::AssertionResult matchesGolden(const Raster& actual, const std::string& name, int tolerance = 2,
                                                double allowedShare = 0) {
    const std::filesystem::path golden = std::filesystem::path(KLIPO_FIXTURES_DIR) / "goldens" / (name + ".png");
    if (const char* update = std::getenv("KLIPO_UPDATE_GOLDENS"); update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        if (!ImageFile::writePNG(actual, golden)) return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess();
    }
    auto expected = ImageFile::readRaster(golden);
    const std::filesystem::path actualPath = std::filesystem::current_path() / (name + ".actual.png");
    if (!expected) {
        ImageFile::writePNG(actual, actualPath);
        return ::testing::AssertionFailure() << "no golden " << golden << "; actual written to " << actualPath;
    }
    if (expected->width != actual.width || expected->height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " vs golden "
                                             << expected->width << "x" << expected->height;
    int worst = 0, bad = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        uint32_t a = actual.pixels[i], e = expected->pixels[i];
        int d = 0;
        for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((e >> s) & 0xFF)));
        worst = std::max(worst, d);
        bad += d > tolerance;
    }
    if (bad <= int(allowedShare * double(actual.pixels.size()))) return ::testing::AssertionSuccess();
    ImageFile::writePNG(actual, actualPath);
    return ::testing::AssertionFailure() << bad << " pixels differ from " << golden << " by up to " << worst
                                         << "/255; actual written to " << actualPath;
}

}  // namespace klipo::testing
