#include "render/image/reader/DeflateTiffParts.hpp"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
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

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

using Bytes = std::vector<unsigned char>;

// Whether the decoder leaves bytes of a buffer of `size` unset when the TIFF
// library calls it for `stream`. A stream that ends short of the buffer or
// fails its check the library reports as a failed read; one that runs on
// leaves whatever it did not reach as the buffer held it, so two buffers
// filled otherwise then differ. One that fills the buffer before it runs on,
// as some writers' last strip does, is read whole.
bool leavesUnset(libdeflate_decompressor* decoder, const Bytes& stream, std::size_t size, Bytes& one, Bytes& other) {
    one.assign(size, 0x00);
    if (libdeflate_zlib_decompress(decoder, stream.data(), stream.size(), one.data(), size, nullptr) !=
        LIBDEFLATE_INSUFFICIENT_SPACE)
        return false;
    other.assign(size, 0xFF);
    libdeflate_zlib_decompress(decoder, stream.data(), stream.size(), other.data(), size, nullptr);
    return one != other;
}

// Decodes the whole of `stream`, checksum included, into `whole`, trying
// `room` bytes and then twice as many each time up to `most`; false when the
// stream is damaged or makes more than `most`.
bool decodesWhole(libdeflate_decompressor* decoder, const Bytes& stream, std::size_t room, std::size_t most,
                  Bytes& whole) {
    for (room = std::min(room, most);; room = std::min(most, room * 2)) {
        try {
            if (whole.size() < room) whole.resize(room);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::size_t made = 0;
        const libdeflate_result result =
            libdeflate_zlib_decompress(decoder, stream.data(), stream.size(), whole.data(), room, &made);
        if (result == LIBDEFLATE_SUCCESS) return true;
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == most) return false;
    }
}

// Numbers in a TIFF file's byte order, at offsets into some of its bytes.
struct Numbers {
    std::string& bytes;
    bool bigEndian;

    std::uint64_t get(std::size_t at, int width) const {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + std::size_t(bigEndian ? i : width - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    }
    void put(std::size_t at, int width, std::uint64_t value) {
        for (int i = 0; i < width; ++i, value >>= 8)
            bytes[at + std::size_t(bigEndian ? width - 1 - i : i)] = static_cast<char>(value & 0xFF);
    }
};

// `count` bytes of `in` from `at`; fewer where the file ends.
std::string bytesAt(std::ifstream& in, std::uint64_t at, std::uint64_t count) {
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(std::streamoff(at));
    in.read(bytes.data(), std::streamsize(count));
    bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

struct Restored {
    std::uint32_t part;
    Bytes stream;
};

using Patch = DeflateTiffParts::Patch;

// The patches that store the parts `restored` anew past the end of `file`,
// a TIFF of `fileSize` bytes, with the first directory's lists of part
// offsets and counts after them and its two entries pointing there: the
// directory and everything else stay where they are. None when the entries
// are not where the header says, or the file would outgrow its offsets.
std::vector<Patch> patchesFor(const std::filesystem::path& file, std::uint64_t fileSize, bool tiled,
                              std::uint32_t parts, const std::uint64_t* offsets, const std::uint64_t* counts,
                              const std::vector<Restored>& restored) {
    std::ifstream in(file, std::ios::binary);
    std::string head = bytesAt(in, 0, 16);
    if (head.size() < 16 || (head.compare(0, 2, "II") != 0 && head.compare(0, 2, "MM") != 0)) return {};
    const bool bigEndian = head[0] == 'M';
    Numbers h{head, bigEndian};
    const std::uint64_t version = h.get(2, 2);
    if (version != 42 && version != 43) return {};
    // An offset, a count, a value held in an entry: 4 bytes, or 8 in a BigTIFF.
    const int word = version == 43 ? 8 : 4;
    const int countWidth = version == 43 ? 8 : 2, entryBytes = 4 + 2 * word;
    const std::uint64_t directory = h.get(word == 8 ? 8 : 4, word);
    std::string count = bytesAt(in, directory, countWidth);
    if (count.size() != std::size_t(countWidth)) return {};
    const std::uint64_t entries = Numbers{count, bigEndian}.get(0, countWidth);
    if (entries > fileSize / entryBytes) return {};
    std::string list = bytesAt(in, directory + countWidth, entries * entryBytes);
    if (list.size() != entries * entryBytes) return {};
    Numbers l{list, bigEndian};
    const std::uint64_t offsetsTag = tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
    const std::uint64_t countsTag = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    std::optional<std::uint64_t> offsetsEntry, countsEntry;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t tag = l.get(std::size_t(e * entryBytes), 2);
        if (tag == offsetsTag) offsetsEntry = directory + countWidth + e * entryBytes;
        if (tag == countsTag) countsEntry = directory + countWidth + e * entryBytes;
    }
    if (!offsetsEntry || !countsEntry) return {};

    // Values start on a word boundary.
    Patch tail{fileSize + fileSize % 2, {}};
    Numbers t{tail.bytes, bigEndian};
    auto align = [&tail] { tail.bytes.resize(tail.bytes.size() + tail.bytes.size() % 2); };
    std::vector<std::uint64_t> newOffsets(offsets, offsets + parts), newCounts(counts, counts + parts);
    for (const Restored& r : restored) {
        align();
        newOffsets[r.part] = tail.at + tail.bytes.size();
        newCounts[r.part] = r.stream.size();
        tail.bytes.append(r.stream.begin(), r.stream.end());
    }
    // An entry's type, count and value; a single value is held in the entry itself.
    auto entry = [&](std::uint64_t at, const std::vector<std::uint64_t>& values) {
        Patch p{at + 2, std::string(std::size_t(entryBytes - 2), '\0')};
        Numbers e{p.bytes, bigEndian};
        e.put(0, 2, word == 8 ? TIFF_LONG8 : TIFF_LONG);
        e.put(2, word, parts);
        if (parts == 1) {
            e.put(2 + word, word, values[0]);
            return p;
        }
        align();
        e.put(2 + word, word, tail.at + tail.bytes.size());
        const std::size_t from = tail.bytes.size();
        tail.bytes.resize(from + std::size_t(parts) * word);
        for (std::uint32_t i = 0; i < parts; ++i) t.put(from + std::size_t(i) * word, word, values[i]);
        return p;
    };
    std::vector<Patch> patches{entry(*offsetsEntry, newOffsets), entry(*countsEntry, newCounts)};
    if (word == 4 && tail.at + tail.bytes.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });
    patches.push_back(std::move(tail));
    return patches;
}

}  // namespace

DeflateTiffParts::Check DeflateTiffParts::check(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(file, ec);
    if (ec) return {};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return {};
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFOpenExt(file.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    if (!tiff) return {};
    TIFF* t = tiff.get();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE) return {};
    const bool tiled = TIFFIsTiled(t);
    std::uint64_t *stored = nullptr, *offsets = nullptr;
    if (!TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &stored) || !stored ||
        !TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !offsets)
        return {};
    const std::uint32_t parts = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    // A strip holds its rows of one plane: the last of a plane may hold fewer.
    std::uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, height);
    const std::uint32_t stripsPerPlane = rowsPerStrip == 0 ? 0 : height / rowsPerStrip + (height % rowsPerStrip != 0);
    // A stream is decoded whole into room for a full part at first, and for
    // no more than the picture's data and a part besides (a few megabytes at
    // least): one making more is no picture's.
    const std::uint64_t fullPart = tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    constexpr std::uint64_t kLargest = std::numeric_limits<std::size_t>::max() / 4;
    if (fullPart == 0 || parts == 0 || fullPart > kLargest / (std::uint64_t(parts) + 1)) return {};
    const std::uint64_t most = std::max<std::uint64_t>(fullPart * (std::uint64_t(parts) + 1), std::uint64_t(4) << 20);
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decoder(libdeflate_alloc_decompressor());
    if (!decoder) return {};
    auto name = [tiled](std::uint32_t part) { return (tiled ? "tile " : "strip ") + std::to_string(part); };
    std::vector<Restored> restored;
    std::unique_ptr<libdeflate_compressor, FreeCompressor> encoder;
    Bytes stream, one, other, whole;
    for (std::uint32_t part = 0; part < parts; ++part) {
        std::uint64_t size = 0;
        if (tiled) {
            size = fullPart;
        } else if (stripsPerPlane != 0) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - part % stripsPerPlane * rowsPerStrip);
            size = TIFFVStripSize64(t, rows);
        }
        // The library fails a part that cannot be there itself.
        if (size == 0 || stored[part] == 0 || stored[part] > fileSize) continue;
        stream.resize(std::size_t(stored[part]));
        const tmsize_t read = tiled ? TIFFReadRawTile(t, part, stream.data(), tmsize_t(stream.size()))
                                    : TIFFReadRawStrip(t, part, stream.data(), tmsize_t(stream.size()));
        if (read != tmsize_t(stream.size())) continue;
        if (!leavesUnset(decoder.get(), stream, std::size_t(size), one, other)) continue;
        // Its own bytes are the head of the stream: stored again alone, they
        // are what the library then decodes.
        if (!decodesWhole(decoder.get(), stream, std::size_t(std::max(2 * size, fullPart)), std::size_t(most), whole))
            return {name(part), {}};
        if (!encoder) encoder.reset(libdeflate_alloc_compressor(1));
        if (!encoder) return {name(part), {}};
        Bytes again(libdeflate_zlib_compress_bound(encoder.get(), std::size_t(size)));
        again.resize(
            libdeflate_zlib_compress(encoder.get(), whole.data(), std::size_t(size), again.data(), again.size()));
        if (again.empty()) return {name(part), {}};
        restored.push_back({part, std::move(again)});
    }
    if (restored.empty()) return {};
    std::vector<Patch> patches = patchesFor(file, fileSize, tiled, parts, offsets, stored, restored);
    if (patches.empty()) return {name(restored.front().part), {}};
    return {{}, std::move(patches)};
}

}  // namespace klipo
