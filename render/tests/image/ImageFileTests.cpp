#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "render/image/ImageFile.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
namespace fs = std::filesystem;

class ImageFileTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("klipo-image-file-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    void writeBytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

uint32_t crc32(const unsigned char* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature and a valid header declaring width × height, no pixels.
std::vector<unsigned char> pngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    std::vector<unsigned char> chunk = {'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<unsigned char>(v >> s));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    uint32_t crc = crc32(chunk.data(), chunk.size());
    b.insert(b.end(), chunk.begin(), chunk.end());
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(crc >> s));
    return b;
}

TEST_F(ImageFileTest, PngRoundTripKeepsPremultipliedPixels) {
    Raster r(3, 2);
    r.pixels = {0xFFFF0000u, 0x80400000u, 0x00000000u, packPixel(200, 10, 100, 200), 0xFF00FF00u, packPixel(1, 1, 0, 1)};
    ASSERT_TRUE(ImageFile::writePNG(r, dir / "a.png"));
    auto back = ImageFile::readRaster(dir / "a.png");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, 3);
    ASSERT_EQ(back->height, 2);
    // Straight 8-bit storage rounds low-alpha colour by at most one step.
    for (size_t i = 0; i < r.pixels.size(); ++i) expectNear(back->pixels[i], r.pixels[i], 1);
    auto bytes = ImageFile::encodePNG(r);
    ASSERT_TRUE(bytes);
    writeBytes(dir / "b.png", *bytes);
    EXPECT_EQ(ImageFile::readRaster(dir / "b.png"), back);
    auto img = ImageFile::load(dir / "a.png");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->extent(), ImageRect::xywh(0, 0, 3, 2));
}

TEST_F(ImageFileTest, JpegRoundTripIsCloseAndOpaque) {
    Raster r = solidRaster(16, 16, packPixel(255, 200, 100, 50));
    ASSERT_TRUE(ImageFile::writeJPEG(r, dir / "a.jpg", 95));
    auto back = ImageFile::readRaster(dir / "a.jpg");
    ASSERT_TRUE(back);
    // Lossy coding of a flat colour: a few levels.
    for (uint32_t p : back->pixels) expectNear(p, r.pixels[0], 3);
}

TEST_F(ImageFileTest, BadFilesLoadNothing) {
    writeBytes(dir / "junk.png", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto truncated = pngHeaderOnly(4, 4);
    writeBytes(dir / "truncated.png", truncated);
    writeBytes(dir / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'});
    for (const char* name : {"junk.png", "truncated.png", "broken.jpg", "missing.png"})
        EXPECT_FALSE(ImageFile::readRaster(dir / name)) << name;
    EXPECT_FALSE(ImageFile::readRaster(dir)) << "a folder";
}

TEST_F(ImageFileTest, HugeDeclaredSizeIsRefusedBeforeDecoding) {
    // 100 000 × 100 000 would be 40 GB of pixels.
    writeBytes(dir / "bomb.png", pngHeaderOnly(100000, 100000));
    EXPECT_FALSE(ImageFile::readRaster(dir / "bomb.png"));
}

}  // namespace
}  // namespace klipo
