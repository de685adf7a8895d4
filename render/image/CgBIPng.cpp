/*
 * Reads the size and pixels of CgBI PNG files from untyped bytes, giving none for whatever it does
 * not take. `findHeader` walks the chunks up to the image data through a `ReadAt`, so memory and
 * piecewise file reading share one set of header rules. `decode` continues from where that walk
 * stopped, joins the image data, inflates it in one call, undoes the row filters from top to
 * bottom and packs the pixels. The pixel limit is checked in the header, before `decode` allocates
 * anything for the picture.
 */
#include "render/image/CgBIPng.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace klipo {

namespace {

constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// PNG row filters, 4 bytes a pixel; `previous` is null for the first row.
bool unfilter(int type, unsigned char* row, const unsigned char* previous, std::size_t length) {
    constexpr std::size_t bpp = 4;
    // The row is rebuilt in place, so `left` reads bytes already restored, and `previous` must be
    // a finished row. Going from left to right is therefore essential. Neighbours outside the
    // picture count as 0.
    auto up = [&](std::size_t i) -> int { return previous ? previous[i] : 0; };
    auto left = [&](std::size_t i) -> int { return i >= bpp ? row[i - bpp] : 0; };
    auto upLeft = [&](std::size_t i) -> int { return previous && i >= bpp ? previous[i - bpp] : 0; };
    switch (type) {
        case 0: return true;
        case 1: for (std::size_t i = 0; i < length; ++i) row[i] = (unsigned char)(row[i] + left(i)); return true;
        case 2: for (std::size_t i = 0; i < length; ++i) row[i] = (unsigned char)(row[i] + up(i)); return true;
        case 3:
            for (std::size_t i = 0; i < length; ++i) row[i] = (unsigned char)(row[i] + (left(i) + up(i)) / 2);
            return true;
        case 4:
            for (std::size_t i = 0; i < length; ++i) {
                int a = left(i), b = up(i), c = upLeft(i);
                // Paeth picks the neighbour closest to a + b − c, ties going to left, then up. For
                // a = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6, so b
                // is taken.
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                row[i] = (unsigned char)(row[i] + predictor);
            }
            return true;
        default: return false;
    }
}

// The IHDR chunk's size, when it is one `decode` takes.
std::optional<CgBIPng::Size> takenHeader(const unsigned char* body, std::uint32_t length, long long maxPixels) {
    if (length < 13) return std::nullopt;
    const std::uint32_t width = bigEndian(body), height = bigEndian(body + 4);
    const int depth = body[8], colorType = body[9], interlace = body[12];
    if (depth != 8 || colorType != 6 || interlace != 0) return std::nullopt;
    // Each side is held to the limit before the two are multiplied, which keeps the product in
    // range for limits of ordinary size.
    if (width == 0 || height == 0 || width > maxPixels || height > maxPixels ||
        (long long)width * height > maxPixels)
        return std::nullopt;
    return CgBIPng::Size{int(width), int(height)};
}

// Where a file's header was found: its size, and where its image data
// starts (or its bytes end).
struct Header {
    CgBIPng::Size size;
    std::uint64_t dataAt = 0;
};

// Walks the chunks after the CgBI one up to the first image data: the first
// IHDR among them is the header, and a second one makes no picture. A file
// cut short after its header still has that header.
std::optional<Header> findHeader(const CgBIPng::ReadAt& readAt, std::uint64_t fileBytes, long long maxPixels) {
    if (!CgBIPng::matches(readAt(0, 16))) return std::nullopt;
    std::optional<CgBIPng::Size> size;
    // Just past the signature, so the first chunk walked is CgBI itself, skipped like any other
    // unneeded one.
    std::uint64_t at = 8;
    // A chunk takes 12 bytes besides its body: length, type and checksum, 4 each. The checksum is
    // not compared.
    while (at + 12 <= fileBytes) {
        const std::string chunk = readAt(at, 8);
        if (chunk.size() < 8) break;
        const std::uint32_t length = bigEndian(reinterpret_cast<const unsigned char*>(chunk.data()));
        const std::string_view type = std::string_view(chunk).substr(4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "IHDR") {
            const std::string body = readAt(at + 8, 13);
            if (size || body.size() < 13) return std::nullopt;
            size = takenHeader(reinterpret_cast<const unsigned char*>(body.data()), length, maxPixels);
            if (!size) return std::nullopt;
        }
        // Compared by subtraction, which the loop condition keeps from going below zero. A body
        // that runs past the end stops the walk but keeps a size already found.
        if (length > fileBytes - at - 12) break;
        // A CgBI chunk with a 4-byte body at 8 leads to the next chunk at 24.
        at += 12 + std::uint64_t(length);
    }
    if (!size) return std::nullopt;
    return Header{*size, at};
}

// The function returned holds a view, so the bytes must outlive it. Reads near the end come back
// short, and past it empty, which `findHeader` takes as a cut-off file.
CgBIPng::ReadAt inMemory(std::string_view bytes) {
    return [bytes](std::uint64_t at, std::size_t n) {
        return at < bytes.size() ? std::string(bytes.substr(std::size_t(at), n)) : std::string();
    };
}

}  // namespace

std::optional<CgBIPng::Size> CgBIPng::declaredSize(const ReadAt& readAt, std::uint64_t fileBytes, long long maxPixels) {
    if (auto header = findHeader(readAt, fileBytes, maxPixels)) return header->size;
    return std::nullopt;
}

std::optional<CgBIPng::Size> CgBIPng::declaredSize(std::string_view bytes, long long maxPixels) {
    return declaredSize(inMemory(bytes), bytes.size(), maxPixels);
}

bool CgBIPng::matches(std::string_view head) {
    // The first chunk's type sits at 12, after the 8-byte signature and its 4-byte length.
    return head.size() >= 16 && head.substr(0, 8) == signature && head.substr(12, 4) == "CgBI";
}

std::optional<Raster> CgBIPng::decode(std::string_view bytes, long long maxPixels) {
    const std::optional<Header> header = findHeader(inMemory(bytes), bytes.size(), maxPixels);
    if (!header) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t width = std::uint32_t(header->size.width), height = std::uint32_t(header->size.height);
    // The image data chunks are pieces of one deflate stream and have to be joined in file order
    // before inflating.
    std::string compressed;
    for (std::size_t at = std::size_t(header->dataAt); at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndian(data + at);
        const std::string_view type = bytes.substr(at + 4, 4);
        // Stricter than the header walk: a chunk cut short here means no picture, though
        // `declaredSize` may still give a size.
        if (length > bytes.size() - at - 12) return std::nullopt;
        if (type == "IDAT")
            compressed.append(reinterpret_cast<const char*>(data + at + 8), length);
        else if (type == "IHDR")
            return std::nullopt;
        else if (type == "IEND")
            break;
        at += 12 + std::size_t(length);
    }
    if (compressed.empty()) return std::nullopt;

    const std::size_t stride = std::size_t(width) * 4;
    // Each row is preceded by one filter byte: a 2 × 2 image has a stride of 8 and inflates to 18
    // bytes.
    std::vector<unsigned char> filtered((stride + 1) * height);
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate, with no header or checksum around it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(compressed.data());
    z.avail_in = uInt(compressed.size());
    z.next_out = filtered.data();
    z.avail_out = uInt(filtered.size());
    int rc = inflate(&z, Z_FINISH);
    std::size_t produced = filtered.size() - z.avail_out;
    inflateEnd(&z);
    // A stream with more data than the header allows stops here
    // (Z_BUF_ERROR with the buffer full) and is taken as far as needed.
    if (produced != filtered.size() || (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK)) return std::nullopt;

    Raster raster(static_cast<int>(width), static_cast<int>(height));
    const unsigned char* previous = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned char* line = filtered.data() + std::size_t(y) * (stride + 1);
        if (!unfilter(line[0], line + 1, previous, stride)) return std::nullopt;
        // The next row's filter refers to this row's restored bytes, without the filter byte.
        previous = line + 1;
        // B, G, R, A premultiplied: already our pixel word's bytes.
        std::uint32_t* out = raster.pixels.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = line + 1 + 4 * std::size_t(x);
            std::uint32_t a = p[3];
            // A premultiplied channel cannot exceed its alpha, so larger values are cut to it: 120
            // with alpha 100 becomes 100.
            auto ch = [a](unsigned char c) { return std::uint32_t(c) > a ? a : std::uint32_t(c); };
            out[x] = packPixel(a, ch(p[2]), ch(p[1]), ch(p[0]));
        }
    }
    return raster;
}

}  // namespace klipo
