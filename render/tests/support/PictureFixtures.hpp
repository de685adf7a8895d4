#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace klipo::testing {

// The picture formats a user can pick; the tests write their own files of
// each through the picture library's savers (PDF by hand).
enum class PictureFormat { png, jpeg, heic, gif, tiff, webp, pdf };

struct PictureFormatInfo {
    PictureFormat format;
    std::string name;
    std::string extension;
};
const std::vector<PictureFormatInfo>& pictureFormats();

struct PictureWrite {
    int orientation = 1;      // Exif orientation tag stored with the pixels
    bool displayP3 = false;   // pixels converted to Display P3, its profile embedded
    bool sixteenBit = false;  // 16 bits a sample (PNG, TIFF)
    bool linearFloat = false; // linear-light floats (TIFF)
};

// `rgba`: width × height straight 8-bit samples, rows from the top; written
// without alpha when every pixel is opaque. A PDF is a page of width ×
// height points painted with the first pixel's colour. Throws on failure.
void writePicture(const std::filesystem::path& path, PictureFormat format, int width, int height,
                  const std::vector<std::uint8_t>& rgba, const PictureWrite& options = {});
void writeSolidPicture(const std::filesystem::path& path, PictureFormat format, int width, int height,
                       std::array<std::uint8_t, 4> rgba);

// A photo-sized picture made by the picture library without holding its
// pixels here: smooth colour with fine stripes, cheap to encode, so that
// tests can afford camera sizes. JPEG (quality 85), HEIC (lossy, the
// encoder's fastest), TIFF (deflate) or WebP (lossless).
void writeLargePicture(const std::filesystem::path& path, PictureFormat format, int width, int height,
                       int orientation = 1);

// An animated GIF or a PDF of several pages: one frame or page per colour.
void writeSolidFrames(const std::filesystem::path& path, PictureFormat format, int width, int height,
                      const std::vector<std::array<std::uint8_t, 4>>& colors);

// A deflate TIFF of 256 × `height` smooth colour, in strips of 128 rows or
// tiles of 128 × 128, whose strip or tile `part` decodes to `extra` bytes
// more than it holds (its last bytes again): compressed with matches, or
// with literals alone, which a decoder that stops at the end of its buffer
// then fills up to the last byte; its checksum broken when `damagedCheck`.
struct LongTiffPart {
    bool tiled = false;
    int part = 0;
    std::size_t extra = 0;
    bool literalsOnly = false;
    bool damagedCheck = false;
};
void writeTiffWithLongPart(const std::filesystem::path& path, int height, const LongTiffPart& longPart);

// A deflate TIFF of grey pixels written by the TIFF library, in either byte
// order, classic or BigTIFF, whose strip i of `rowsPerStrip` rows is stored
// as `streams[i]` whatever it decodes to.
struct StreamTiff {
    int width = 0;
    int height = 0;
    int rowsPerStrip = 0;
    bool bigEndian = false;
    bool bigTiff = false;
};
void writeTiffFromStreams(const std::filesystem::path& path, const StreamTiff& layout,
                          const std::vector<std::string>& streams);

// A copy of a picture cut off half-way, so that no decoder can finish it.
void writeDamagedCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// A 75-byte PDF on which the page library's parser loops for ever.
void writeStuckPdf(const std::filesystem::path& path);

}  // namespace klipo::testing
