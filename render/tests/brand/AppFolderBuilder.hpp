/*
 * Writes small fixture files to disk so that code reading app folders can be tested on known
 * input. The helpers build on each other: `pixel` makes premultiplied colours, `solidRaster` fills
 * an image with one, and `writePNG` or `writeCgBI` stores it; `variant` makes the JSON entries
 * that `colorset` wraps. `writeText` is the common way out for text and for the binary formats
 * assembled in memory. Tests derive from `AppFolderTest` and write below its `dir`, which is
 * deleted after each test.
 */
#pragma once

// Builds the app folders the brand tests read: colour sets, icons (plain and
// the premultiplied BGRA PNGs of built bundles), property lists and fonts.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo::testing {

namespace fs = std::filesystem;

// Binary mode and the string's own length let this write PNG and binary plist data, zero bytes
// included, unchanged.
inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::uint32_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    // Alpha 255 leaves a channel as it is and alpha 0 makes it 0.
    auto pre = [a](std::uint8_t c) { return std::uint32_t((c * a + 127) / 255); };
    return packPixel(a, pre(r), pre(g), pre(b));
}

// The colour is stored as given, so it should already be premultiplied, as `pixel` returns it.
inline Raster solidRaster(int w, int h, std::uint32_t p) {
    Raster r(w, h);
    std::fill(r.pixels.begin(), r.pixels.end(), p);
    return r;
}

inline void writePNG(const fs::path& path, const Raster& raster) {
    fs::create_directories(path.parent_path());
    if (!ImageFile::writePNG(raster, path)) throw std::runtime_error("could not write " + path.string());
}

// Apple's bundle PNG: a CgBI chunk first, raw deflate, premultiplied B, G,
// R, A rows, every row with the PNG row filter `filter` (0…4).
inline void writeCgBI(const fs::path& path, const Raster& raster, int filter = 0) {
    // PNG stores its integers with the high byte first: 32 becomes 00 00 00 20.
    auto be = [](std::string& s, std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) s.push_back(char((v >> shift) & 0xFF));
    };
    // The length counts the body alone, while the CRC covers the type and the body; a reader
    // checking either would reject the chunk if they were mixed up.
    auto chunk = [&](std::string& out, const char* type, const std::string& body) {
        be(out, std::uint32_t(body.size()));
        std::string typed = std::string(type, 4) + body;
        out += typed;
        be(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string rows;
    const std::size_t stride = std::size_t(raster.width) * 4;
    // PNG filters treat the row above the first one as all zeros.
    std::string previous(stride, '\0');
    for (int y = 0; y < raster.height; ++y) {
        std::string line;
        for (int x = 0; x < raster.width; ++x) {
            std::uint32_t p = raster.at(x, y);
            line += {char(blueOf(p)), char(greenOf(p)), char(redOf(p)), char(alphaOf(p))};
        }
        rows.push_back(char(filter));
        for (std::size_t i = 0; i < stride; ++i) {
            unsigned char raw = line[i];
            // Four bytes back is the same channel of the pixel to the left; the first pixel has no
            // such neighbour and uses 0.
            int left = i >= 4 ? (unsigned char)line[i - 4] : 0, up = (unsigned char)previous[i];
            int upLeft = i >= 4 ? (unsigned char)previous[i - 4] : 0;
            // The Paeth filter picks the neighbour closest to left + up − upLeft, with ties going
            // to left, then up. For left 10, up 20 and upLeft 12 the estimate is 18, the distances
            // are 8, 2 and 6, and up is chosen.
            int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
            int paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            int predictor = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) / 2 : filter == 4 ? paeth : 0;
            // The difference wraps modulo 256: 5 − 10 is stored as 251, and the reader's addition
            // wraps back to 5.
            unsigned char value = (unsigned char)(raw - predictor);
            rows.push_back(char(value));
        }
        // Keeps the unfiltered row, since predictions are made from the raw bytes, not the stored
        // ones.
        previous = line;
    }
    // Room for the worst case, so the single `deflate` call with `Z_FINISH` can complete the
    // stream.
    std::string deflated(compressBound(uLong(rows.size())) + 64, '\0');
    z_stream z{};
    // Negative window bits give raw deflate, without the zlib header and checksum that an ordinary
    // PNG has.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(rows.data());
    z.avail_in = uInt(rows.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(deflated.size() - z.avail_out);
    deflateEnd(&z);

    std::string file("\x89PNG\r\n\x1a\n", 8), header;
    // The explicit length is needed because the bytes include a zero, which would end a plain C
    // string early. The same holds for the header bytes below.
    chunk(file, "CgBI", std::string("\x50\x00\x20\x06", 4));
    be(header, std::uint32_t(raster.width));
    be(header, std::uint32_t(raster.height));
    // 8 bits per channel, colour type 6 (RGB with alpha), then the standard compression and filter
    // methods and no interlacing.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", deflated);
    chunk(file, "IEND", "");
    writeText(path, file);
}

inline std::string xmlPlist(const std::vector<std::string>& fonts) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n<dict>\n  <key>CFBundleName</key>\n  <string>Demo</string>\n"
                    "  <key>UIAppFonts</key>\n  <array>\n";
    // Names are inserted without escaping, so they must already be valid XML text.
    for (const auto& f : fonts) s += "    <string>" + f + "</string>\n";
    return s + "  </array>\n</dict>\n</plist>\n";
}

inline void writeBinaryPlist(const fs::path& path, const std::vector<std::string>& fonts) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleName", plist_new_string("Demo"));
    plist_t list = plist_new_array();
    for (const auto& f : fonts) plist_array_append_item(list, plist_new_string(f.c_str()));
    // The dictionary takes over the nodes put into it, so freeing `root` at the end frees the list
    // and strings too. The buffer from `plist_to_bin` is separate and is freed on its own.
    plist_dict_set_item(root, "UIAppFonts", list);
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    writeText(path, std::string(bin, length));
    std::free(bin);
    plist_free(root);
}

// A copy of one of the system's Inter faces under another name.
inline void copyInter(const std::string& face, const fs::path& to) {
    fs::create_directories(to.parent_path());
    // `face` is the part of the file name after the hyphen: "Bold" copies Inter-Bold.otf. The font
    // must be installed at this path, otherwise the copy throws.
    fs::copy_file("/usr/share/fonts/opentype/inter/Inter-" + face + ".otf", to, fs::copy_options::overwrite_existing);
}

// `variants` is one or more results of `variant`, joined with commas.
inline std::string colorset(const std::string& variants) {
    return "{\n  \"colors\" : [" + variants + "],\n  \"info\" : { \"author\" : \"xcode\", \"version\" : 1 }\n}\n";
}

// `components` is the inside of a JSON object, without its braces. A light entry carries no
// "appearances" key, which makes it the default colour.
inline std::string variant(const std::string& components, bool dark = false) {
    std::string appearances =
        dark ? "\"appearances\" : [ { \"appearance\" : \"luminosity\", \"value\" : \"dark\" } ], " : "";
    return "{ " + appearances + "\"color\" : { \"color-space\" : \"srgb\", \"components\" : { " + components +
           " } }, \"idiom\" : \"universal\" }";
}

// A test with a fresh folder of its own, removed afterwards.
class AppFolderTest : public ::testing::Test {
protected:
    // The folder takes the name of the running suite, so each class derived from this one works
    // under its own name.
    void SetUp() override { dir = freshFolder(::testing::UnitTest::GetInstance()->current_test_suite()->name()); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace klipo::testing
