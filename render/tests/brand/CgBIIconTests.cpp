/*
 * Writes a small raster as CgBI PNGs into the fixture's folder and reads it back, expecting equal
 * pixels whichever row filter was used. Damaged copies of one such file then have to be refused
 * both by the decoder on bytes and by the general image reader on a file. An ordinary PNG must not
 * be taken for the variant.
 */
#include <gtest/gtest.h>

#include "core/support/Files.hpp"
#include "render/image/CgBIPng.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/brand/AppFolderBuilder.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

using namespace testing;

// Half-transparent colours and a gradient, so every row filter has work.
Raster icon() {
    // The channel formulas stay within a byte at the far corner (x = 12, y = 6): 240, 210, 92 and
    // alpha 165, so no cast wraps.
    Raster r(13, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            r.pixels[std::size_t(y) * 13 + std::size_t(x)] =
                pixel(std::uint8_t(20 * x), std::uint8_t(35 * y), std::uint8_t(200 - 9 * x), std::uint8_t(255 - 15 * y));
    return r;
}

using CgBIIcons = AppFolderTest;

TEST_F(CgBIIcons, BundlePNGsDecodeToTheirPremultipliedPixels) {
    const Raster expected = icon();
    // PNG defines row filters 0 to 4; 5, used further down, is the first value past them.
    for (int filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE(filter);
        fs::path file = dir / ("icon" + std::to_string(filter) + ".png");
        writeCgBI(file, expected, filter);
        std::optional<Raster> got = ImageFile::readRaster(file);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected);
    }
}

TEST_F(CgBIIcons, BadFilesAreRefused) {
    writeCgBI(dir / "good.png", icon(), 2);
    const std::string good = readFile(dir / "good.png");
    // Overwrites bytes in a copy without changing its length, so later chunks keep their offsets;
    // a stored checksum is not recomputed.
    auto patched = [&](std::size_t at, std::string with) {
        std::string b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    // IHDR data starts at 8 (signature) + 16 (CgBI chunk) + 8.
    const std::size_t ihdr = 8 + 16 + 8;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The patches give explicit lengths because a NUL would otherwise end the string. The size
    // patch sets width and height to 0x00010000, so 65,536 × 65,536 = 2^32 pixels, a product that
    // wraps to 0 in 32 bits.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 30)},
        {"too many pixels", patched(ihdr, std::string("\x00\x01\x00\x00\x00\x01\x00\x00", 8))},
        {"interlaced", patched(ihdr + 12, std::string("\x01", 1))},
        {"16-bit", patched(ihdr + 8, std::string("\x10", 1))},
        {"an unknown row filter", [&] {
             writeCgBI(dir / "f5.png", icon(), 5);
             return readFile(dir / "f5.png");
         }()},
        {"data that does not inflate", [&] {
             // Read as raw deflate, 0xFF starts a block of the reserved type 3, so inflating fails
             // at once.
             std::string b = good;
             std::size_t idat = b.find("IDAT") + 4;
             b[idat] = char(0xFF);
             b[idat + 1] = char(0xFF);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes go through both entry points, so a refusal by the decoder must also reach
        // callers of readRaster as an empty result.
        EXPECT_FALSE(CgBIPng::decode(c.bytes, ImageFile::kMaxPixels));
        writeText(dir / "bad.png", c.bytes);
        EXPECT_FALSE(ImageFile::readRaster(dir / "bad.png"));
    }
    // A plain PNG is not this variant.
    writePNG(dir / "plain.png", icon());
    EXPECT_FALSE(CgBIPng::matches(readFile(dir / "plain.png")));
}

}  // namespace
}  // namespace klipo
