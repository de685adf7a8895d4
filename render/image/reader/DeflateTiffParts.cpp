#include "render/image/reader/DeflateTiffParts.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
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
using Tiff = std::unique_ptr<TIFF, CloseTiff>;

// The TIFF `open` opens with the options it is given, quiet.
template <typename Open>
Tiff openQuiet(Open open) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    Tiff tiff(open(options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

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

struct Patched {
    std::vector<Patch> patches;
    // The lists of part offsets and counts the patches make.
    std::vector<std::uint64_t> offsets, counts;
};

// The patches that store the parts `restored` anew past the end of `file`,
// a TIFF of `fileSize` bytes, with the first directory's lists of part
// offsets and counts after them and its entries pointing there: the
// directory and everything else stay where they are. A directory that names
// a list twice has each of its entries patched, so whichever the library
// takes reads the same. None when the entries are not where the header says,
// or the file would outgrow its offsets.
Patched patchesFor(const std::filesystem::path& file, std::uint64_t fileSize, bool tiled,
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
    std::vector<std::uint64_t> offsetsEntries, countsEntries;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t tag = l.get(std::size_t(e * entryBytes), 2);
        if (tag == offsetsTag) offsetsEntries.push_back(directory + countWidth + e * entryBytes);
        if (tag == countsTag) countsEntries.push_back(directory + countWidth + e * entryBytes);
    }
    if (offsetsEntries.empty() || countsEntries.empty()) return {};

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
    // Each entry's type, count and value; a single value is held in the entry itself.
    std::vector<Patch> patches;
    auto pointAt = [&](const std::vector<std::uint64_t>& at, const std::vector<std::uint64_t>& values) {
        Patch p{0, std::string(std::size_t(entryBytes - 2), '\0')};
        Numbers e{p.bytes, bigEndian};
        e.put(0, 2, word == 8 ? TIFF_LONG8 : TIFF_LONG);
        e.put(2, word, parts);
        if (parts == 1) {
            e.put(2 + word, word, values[0]);
        } else {
            align();
            e.put(2 + word, word, tail.at + tail.bytes.size());
            const std::size_t from = tail.bytes.size();
            tail.bytes.resize(from + std::size_t(parts) * word);
            for (std::uint32_t i = 0; i < parts; ++i) t.put(from + std::size_t(i) * word, word, values[i]);
        }
        for (std::uint64_t a : at) {
            p.at = a + 2;
            patches.push_back(p);
        }
    };
    pointAt(offsetsEntries, newOffsets);
    pointAt(countsEntries, newCounts);
    if (word == 4 && tail.at + tail.bytes.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });
    patches.push_back(std::move(tail));
    return {std::move(patches), std::move(newOffsets), std::move(newCounts)};
}

// The file with patches over it, as the TIFF library's client.
struct PatchedView {
    int fd;
    std::uint64_t size, end, position = 0;
    const std::vector<Patch>& patches;

    static tmsize_t read(thandle_t h, void* buffer, tmsize_t count) {
        auto* v = static_cast<PatchedView*>(h);
        if (count < 0) return -1;
        const std::int64_t got = DeflateTiffParts::readPatched(v->fd, v->size, v->patches, v->position,
                                                               std::uint64_t(count), static_cast<char*>(buffer));
        if (got > 0) v->position += std::uint64_t(got);
        return tmsize_t(got);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* v = static_cast<PatchedView*>(h);
        const std::uint64_t base = whence == SEEK_CUR ? v->position : whence == SEEK_END ? v->end : 0;
        v->position = base + offset;
        return v->position;
    }
    static int close(thandle_t) { return 0; }
    static toff_t sizeOf(thandle_t h) { return static_cast<PatchedView*>(h)->end; }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

// Whether the TIFF library, reading `file` with `patched` over it, takes
// the part offsets and counts the patches meant: a directory it walks
// otherwise than we do would have it read parts we did not store again.
bool readsAsPatched(const std::filesystem::path& file, std::uint64_t fileSize, bool tiled, const Patched& patched) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    PatchedView view{fd, fileSize, DeflateTiffParts::patchedSize(fileSize, patched.patches), 0, patched.patches};
    bool same = false;
    if (const Tiff tiff = openQuiet([&](TIFFOpenOptions* options) {
            return TIFFClientOpenExt(file.c_str(), "rm", &view, PatchedView::read, PatchedView::write,
                                     PatchedView::seek, PatchedView::close, PatchedView::sizeOf, PatchedView::map,
                                     PatchedView::unmap, options);
        })) {
        std::uint64_t *counts = nullptr, *offsets = nullptr;
        if (TIFFIsTiled(tiff.get()) == tiled &&
            (tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get())) == patched.offsets.size() &&
            TIFFGetField(tiff.get(), tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) && counts &&
            TIFFGetField(tiff.get(), tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) && offsets)
            same = std::equal(patched.offsets.begin(), patched.offsets.end(), offsets) &&
                   std::equal(patched.counts.begin(), patched.counts.end(), counts);
    }
    ::close(fd);
    return same;
}

}  // namespace

DeflateTiffParts::Check DeflateTiffParts::check(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(file, ec);
    if (ec) return {};
    const Tiff tiff = openQuiet([&](TIFFOpenOptions* options) { return TIFFOpenExt(file.c_str(), "r", options); });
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
    Patched patched = patchesFor(file, fileSize, tiled, parts, offsets, stored, restored);
    if (patched.patches.empty() || !readsAsPatched(file, fileSize, tiled, patched))
        return {name(restored.front().part), {}};
    return {{}, std::move(patched.patches)};
}

std::uint64_t DeflateTiffParts::patchedSize(std::uint64_t fileSize, const std::vector<Patch>& patches) {
    std::uint64_t end = fileSize;
    for (const Patch& p : patches) end = std::max(end, p.at + p.bytes.size());
    return end;
}

std::int64_t DeflateTiffParts::readPatched(int fd, std::uint64_t fileSize, const std::vector<Patch>& patches,
                                           std::uint64_t at, std::uint64_t count, char* out) {
    const std::uint64_t end = patchedSize(fileSize, patches);
    if (at >= end) return 0;
    const std::uint64_t n = std::min(count, end - at);
    const std::uint64_t inFile = at < fileSize ? std::min(n, fileSize - at) : 0;
    std::uint64_t done = 0;
    while (done < inFile) {
        const ssize_t got = ::pread(fd, out + done, inFile - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        done += std::uint64_t(got);
    }
    std::memset(out + done, 0, n - done);
    for (const Patch& p : patches) {
        const std::uint64_t start = std::max(p.at, at), stop = std::min(p.at + p.bytes.size(), at + n);
        if (start < stop) std::memcpy(out + (start - at), p.bytes.data() + (start - p.at), stop - start);
    }
    return std::int64_t(n);
}

}  // namespace klipo
