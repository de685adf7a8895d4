#include "render/composition/ContentDigest.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace klipo {
namespace {

namespace fs = std::filesystem;

std::string counting(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + i / 256) & 0xFF);
    return bytes;
}

// The published XXH64 values, seed 0: stripes of 32 bytes and tails of 8,
// 4 and single bytes all count.
TEST(ContentDigest, IsXXH64) {
    std::string stripes;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 256; ++c) stripes += char(c);
    stripes += "xyz";
    struct Case {
        std::string bytes;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"", 0xEF46DB3751D8E999ull},
        {"a", 0xD24EC4F1A98C6E5Bull},
        {"abc", 0x44BC2CF5AD770999ull},
        {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCull},
        {stripes, 0xE146CB31B65BC21Aull},
    };
    for (const Case& c : cases) EXPECT_EQ(ContentDigest::of(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

// A file is read in chunks: its digest is that of its bytes whatever their
// count, and there is none for what is not a file to read.
TEST(ContentDigest, OfAFileIsThatOfItsBytes) {
    const fs::path dir = fs::temp_directory_path() / ("klipo-content-digest-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (std::size_t n : {std::size_t(0), std::size_t(31), std::size_t(33), std::size_t(131072), std::size_t(131105),
                          std::size_t(300007)}) {
        const std::string bytes = counting(n);
        std::ofstream(dir / "file", std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(ContentDigest::ofFile(dir / "file"), ContentDigest::of(bytes)) << n << " bytes";
    }
    EXPECT_EQ(ContentDigest::ofFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(ContentDigest::ofFile(dir), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ContentDigest::ofFile(dir / "fifo"), std::nullopt) << "a FIFO nobody writes";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
