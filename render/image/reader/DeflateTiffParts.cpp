#include "render/image/reader/DeflateTiffParts.hpp"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace klipo {

namespace {

// The picture library reports the file's failures; these would only repeat
// them, on its own handler.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

using Bytes = std::vector<unsigned char>;

// Whether the decoder sets every byte of a buffer of `size` from `stream`
// as the TIFF library calls it. A stream that ends short of the buffer or
// fails its check the library reports as a failed read; one that runs on
// leaves whatever it did not reach as the buffer held it, so two buffers
// filled otherwise then differ.
bool fills(libdeflate_decompressor* decoder, const Bytes& stream, std::size_t size, Bytes& one, Bytes& other) {
    one.assign(size, 0x00);
    if (libdeflate_zlib_decompress(decoder, stream.data(), stream.size(), one.data(), size, nullptr) !=
        LIBDEFLATE_INSUFFICIENT_SPACE)
        return true;
    other.assign(size, 0xFF);
    libdeflate_zlib_decompress(decoder, stream.data(), stream.size(), other.data(), size, nullptr);
    return one == other;
}

}  // namespace

std::optional<std::string> DeflateTiffParts::firstUnfilled(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t fileBytes = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFOpenExt(file.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    if (!tiff) return std::nullopt;
    TIFF* t = tiff.get();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE) return std::nullopt;
    const bool tiled = TIFFIsTiled(t);
    std::uint64_t* stored = nullptr;
    if (!TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &stored) || !stored)
        return std::nullopt;
    const std::uint32_t parts = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    // A strip holds its rows of one plane: the last of a plane may hold fewer.
    std::uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, height);
    const std::uint32_t stripsPerPlane = rowsPerStrip == 0 ? 0 : height / rowsPerStrip + (height % rowsPerStrip != 0);
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decoder(libdeflate_alloc_decompressor());
    if (!decoder) return std::nullopt;
    Bytes stream, one, other;
    for (std::uint32_t part = 0; part < parts; ++part) {
        std::uint64_t size = 0;
        if (tiled) {
            size = TIFFTileSize64(t);
        } else if (stripsPerPlane != 0) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - part % stripsPerPlane * rowsPerStrip);
            size = TIFFVStripSize64(t, rows);
        }
        // The library fails a part that cannot be there itself.
        if (size == 0 || stored[part] == 0 || stored[part] > fileBytes) continue;
        stream.resize(std::size_t(stored[part]));
        const tmsize_t read = tiled ? TIFFReadRawTile(t, part, stream.data(), tmsize_t(stream.size()))
                                    : TIFFReadRawStrip(t, part, stream.data(), tmsize_t(stream.size()));
        if (read != tmsize_t(stream.size())) continue;
        if (!fills(decoder.get(), stream, std::size_t(size), one, other))
            return (tiled ? "tile " : "strip ") + std::to_string(part);
    }
    return std::nullopt;
}

}  // namespace klipo
