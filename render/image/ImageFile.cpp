#include "render/image/ImageFile.hpp"

#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "core/support/FileStamp.hpp"
#include "core/support/Files.hpp"
#include "render/image/CgBIPng.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/JpegHeader.hpp"
#include "render/image/PictureFormats.hpp"
#include "render/image/PictureReaderProcess.hpp"
#include "render/image/PictureReadsInFlight.hpp"
#include "render/image/PictureRows.hpp"
#include "render/image/RasterBudget.hpp"
#include "render/image/UnreadableFiles.hpp"

namespace klipo {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sets `failure` to "<format> data could not be decoded (<why>)". Out of
// line: string code inlined into a function that calls setjmp has locals a
// longjmp may clobber.
[[gnu::noinline]] void setUndecodable(std::string& failure, std::string_view format, std::string_view why) {
    failure = std::string(format) + " data could not be decoded (" + std::string(why) + ")";
}

[[gnu::noinline]] void setFailure(std::string& failure, std::string_view why) { failure = why; }

// What a header told of a picture's size: stored, before its orientation
// turns it.
struct HeaderRead {
    long long width = 0, height = 0;
    int orientation = 1;
    bool read = false;
    std::string failure;
};

// What a fast decoder made of a file: its pixels, why there are none, or
// that the file is left to the picture library. The header it decodes by is
// read as `readSize` reads it, so that the two cannot disagree.
struct FastDecode {
    std::uintmax_t fileBytes = 0;
    std::stop_token stop;
    // The largest the picture is shown (`Request::most`), and what it is
    // then halved to: a decoder that can decode smaller does.
    std::optional<ImageFile::DrawSize> most;
    int halved = 0;  // by the decoder itself
    // Where the decode holds what it takes, from its header on, if anywhere.
    RasterBudget* budget = nullptr;
    std::optional<RasterBudget::Hold> held;
    HeaderRead header;
    std::optional<UprightRows> rows;
    bool decoded = false;
    bool needsLibrary = false;
    std::string failure;
};

// The picture's upright size, as its header gives it.
ImageFile::PixelSize uprightSize(const HeaderRead& header) {
    const int w = int(header.width), h = int(header.height);
    return orientationSwapsSides(header.orientation) ? ImageFile::PixelSize{h, w} : ImageFile::PixelSize{w, h};
}

// Waits until the budget holds `bytes` for the decode; false when stopped
// first. Out of line, for the setjmp rules of the decoders.
[[gnu::noinline]] bool holdFor(FastDecode& out, std::uint64_t bytes) {
    if (!out.budget) return true;
    out.held = out.budget->reserve(bytes, out.stop);
    return out.held.has_value();
}

// What turning rows takes beside the picture: a stored row for a mirror, a
// band of them for a quarter turn.
std::uint64_t turningBytes(std::uint64_t width, int orientation) {
    if (orientation < 2 || orientation > 8) return 0;
    return width * 4 * (orientationSwapsSides(orientation) ? 64 : 1);
}

// What a picture of `pixels` held while `levels` halvings keep it smaller
// takes at most: the first halving holds it and its quarter.
std::uint64_t keptPeakBytes(std::uint64_t pixels, int levels) {
    return pixels * 4 + (levels > 0 ? pixels : 0);
}

// Makes `out.rows` for a picture stored `width` × `height`; false when there
// is no memory for it. Out of line, for the setjmp rules of the decoders.
[[gnu::noinline]] bool makeRows(FastDecode& out, int width, int height) {
    try {
        out.rows.emplace(width, height, out.header.orientation);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The header of a JPEG whose header libjpeg has read: its stored size and
// its orientation.
void readJpegInfo(const jpeg_decompress_struct& info, HeaderRead& out) {
    out.width = info.image_width;
    out.height = info.image_height;
    out.orientation = jpegOrientation(info);
    out.read = true;
}

// The fast JPEG decoder takes files in RGB or grey without a colour profile;
// one with a profile or CMYK ink is left to the library.
using JpegDecode = FastDecode;

bool plainJpeg(const jpeg_decompress_struct& info) {
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) return false;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= 12 && std::equal(m->data, m->data + 12, "ICC_PROFILE\0"))
            return false;
    return true;
}

// A decode in progress looks at its stop this often.
constexpr unsigned kRowsBetweenStops = 64;

// libjpeg decodes at an eighth each way at most.
constexpr int kMostJpegHalvings = 3;

// A side of `side` pixels halved `times`, each halving rounding up.
JDIMENSION halvedSides(JDIMENSION side, int times) {
    return JDIMENSION((std::uint64_t(side) + (std::uint64_t(1) << times) - 1) >> times);
}

// How many of `levels` halvings the JPEG decoder makes itself. Its blocks
// start at the stored picture's top left; where the orientation turns a side
// end to end, they must also end where the side ends, for the renderer's
// halvings of the upright picture to pair the same pixels.
int scaledHalvings(const jpeg_decompress_struct& info, int orientation, int levels) {
    const bool reversesWidth = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool reversesHeight = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    int halvings = std::min(levels, kMostJpegHalvings);
    auto ragged = [&](JDIMENSION side) { return side % (JDIMENSION(1) << halvings) != 0; };
    while (halvings > 0 &&
           ((reversesWidth && ragged(info.image_width)) || (reversesHeight && ragged(info.image_height))))
        --halvings;
    return halvings;
}

// What a JPEG decode set up in `info` takes at its peak: its pixels turned
// and then halved `levels` more times, every coefficient of the picture when
// its scans come one after another (progressive files: at any scale), and
// row buffers.
std::uint64_t jpegPeakBytes(jpeg_decompress_struct& info, int levels, int orientation) {
    const std::uint64_t width = info.output_width, height = info.output_height;
    std::uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&info))
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            coefficients += std::uint64_t(component.width_in_blocks + component.h_samp_factor) *
                            (component.height_in_blocks + component.v_samp_factor) * sizeof(JBLOCK);
        }
    const std::uint64_t rowBuffers = std::uint64_t(info.image_width) * 4 * 2 * DCTSIZE * info.max_v_samp_factor;
    return keptPeakBytes(width * height, levels) + turningBytes(width, orientation) + coefficients + rowBuffers;
}

// Decodes into `out`, which belongs to the caller: locals of a function that
// calls setjmp must not change between setjmp and a longjmp back to it.
void decodeJPEG(std::FILE* file, JpegDecode& out) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        setUndecodable(out.failure, "JPEG", err.message);
        return;
    }
    startJpeg(info, file);
    jpeg_read_header(&info, TRUE);
    readJpegInfo(info, out.header);
    if (!plainJpeg(info)) {
        jpeg_destroy_decompress(&info);
        out.needsLibrary = true;
        return;
    }
    if (auto problem = pictureSizeProblem(info.image_width, info.image_height, out.fileBytes, false)) {
        jpeg_destroy_decompress(&info);
        setFailure(out.failure, *problem);
        return;
    }
    info.out_color_space = JCS_EXT_BGRA;
    // Shown far smaller, the picture is decoded smaller, by the halvings it
    // is kept smaller by, as far as the decoder's scales go: each side
    // comes out as halving gives it, rounded up.
    out.halved = scaledHalvings(info, out.header.orientation, shrinkLevels(uprightSize(out.header), out.most));
    info.scale_num = 1;
    info.scale_denom = 1u << out.halved;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width != halvedSides(info.image_width, out.halved) ||
        info.output_height != halvedSides(info.image_height, out.halved)) {
        out.halved = 0;
        info.scale_denom = 1;
        jpeg_calc_output_dimensions(&info);
    }
    if (!holdFor(out, jpegPeakBytes(info, shrinkLevels(uprightSize(out.header), out.most) - out.halved,
                                    out.header.orientation))) {
        jpeg_destroy_decompress(&info);
        setFailure(out.failure, ImageFile::stoppedFailure);
        return;
    }
    jpeg_start_decompress(&info);
    // Not cleared: every row is written, and rows never reached stay untouched.
    if (!makeRows(out, static_cast<int>(info.output_width), static_cast<int>(info.output_height))) {
        jpeg_destroy_decompress(&info);
        throw std::bad_alloc();
    }
    while (info.output_scanline < info.output_height && !err.truncated) {
        if (info.output_scanline % kRowsBetweenStops == 0 && out.stop.stop_requested()) {
            jpeg_destroy_decompress(&info);
            setFailure(out.failure, ImageFile::stoppedFailure);
            return;
        }
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out.rows->row(static_cast<int>(info.output_scanline)));
        if (jpeg_read_scanlines(&info, &row, 1) == 1) out.rows->place(static_cast<int>(info.output_scanline) - 1);
    }
    if (err.truncated) {
        jpeg_destroy_decompress(&info);
        setUndecodable(out.failure, "JPEG", "it ends early");
        return;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.decoded = true;
}

struct PngError {
    std::jmp_buf jump;
    std::string message;
};

void pngFail(png_structp png, png_const_charp message) {
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    err->message = message ? message : "";
    std::longjmp(err->jump, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// The header of a PNG whose chunks libpng has read up to its image data:
// its stored size, and its orientation from its eXIf chunk.
void readPngInfo(png_structp png, png_infop info, HeaderRead& out) {
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) && exif) out.orientation = exifOrientation(exif, exifBytes);
    out.read = true;
}

// What the fast PNG decoder made of a file. It takes files of 8 bits a
// sample or fewer without a colour profile; others are left to the picture
// library, as is the gamma of any.
struct PngDecode : FastDecode {
    Raster stored;  // an interlaced picture, whole, before it is turned
    std::vector<png_bytep> storedRows;
    int passes = 1, pass = 0;
    png_uint_32 row = 0;
};

void premultiplyRow(std::uint32_t* row, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t p = row[x];
        row[x] = premultipliedPixel(alphaOf(p), redOf(p), greenOf(p), blueOf(p));
    }
}

// Makes the rows an interlaced picture is read into, passes over the
// whole: the picture's own when nothing turns it, else `out.stored`; false
// when there is no memory for them. Out of line, as `makeRows`.
[[gnu::noinline]] bool makeStored(PngDecode& out, int width, int height) {
    try {
        const bool turned = out.header.orientation != 1;
        if (turned)
            out.stored = Raster::uninitialized(width, height);
        else
            out.rows.emplace(width, height, 1);
        out.storedRows.resize(std::size_t(height));
        for (int y = 0; y < height; ++y)
            out.storedRows[std::size_t(y)] = reinterpret_cast<png_bytep>(
                turned ? out.stored.pixels.data() + std::size_t(y) * width : out.rows->row(y));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// What a PNG decode takes at its peak: its pixels (twice, when interlaced
// and turned), turned and then halved `levels` times, and libpng's rows.
std::uint64_t pngPeakBytes(std::uint64_t width, std::uint64_t height, bool interlaced, int orientation, int levels) {
    const bool stored = interlaced && orientation != 1;
    return keptPeakBytes(width * height, levels) + (stored ? width * height * 4 : 0) +
           (interlaced ? height * sizeof(png_bytep) : 0) + turningBytes(width, orientation) + width * 8 * 2;
}

// Decodes into `out`, which belongs to the caller, as `decodeJPEG` does.
void decodePNG(std::FILE* file, PngDecode& out) {
    PngError err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngFail, pngWarn);
    if (!png) {
        out.needsLibrary = true;
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setUndecodable(out.failure, "PNG", err.message);
        return;
    }
    if (!info) png_error(png, "out of memory");
    png_init_io(png, file);
    // The pixel caps below decide, not the library's own side limit.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    readPngInfo(png, info, out.header);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (png_get_bit_depth(png, info) > 8 || png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.needsLibrary = true;
        return;
    }
    if (auto problem = pictureSizeProblem(width, height, out.fileBytes, false)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setFailure(out.failure, *problem);
        return;
    }
    png_set_expand(png);  // palette and grey below 8 bits to 8, transparency to alpha
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    out.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows come once each, top down, unless the picture is interlaced: then
    // it is read whole, and turned after.
    const bool whole = out.passes > 1;
    if (!holdFor(out, pngPeakBytes(width, height, whole, out.header.orientation,
                                   shrinkLevels(uprightSize(out.header), out.most)))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setFailure(out.failure, ImageFile::stoppedFailure);
        return;
    }
    if (!(whole ? makeStored(out, int(width), int(height)) : makeRows(out, int(width), int(height)))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::bad_alloc();
    }
    for (out.pass = 0; out.pass < out.passes; ++out.pass)
        for (out.row = 0; out.row < height; ++out.row) {
            if (out.row % kRowsBetweenStops == 0 && out.stop.stop_requested()) {
                png_destroy_read_struct(&png, &info, nullptr);
                setFailure(out.failure, ImageFile::stoppedFailure);
                return;
            }
            if (whole) {
                png_read_row(png, out.storedRows[out.row], nullptr);
            } else {
                std::uint32_t* row = out.rows->row(int(out.row));
                png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
                premultiplyRow(row, width);
                out.rows->place(int(out.row));
            }
        }
    png_destroy_read_struct(&png, &info, nullptr);
    if (whole && out.header.orientation == 1) {
        for (png_uint_32 y = 0; y < height; ++y) premultiplyRow(out.rows->row(int(y)), width);
    } else if (whole) {
        if (!makeRows(out, int(width), int(height))) throw std::bad_alloc();
        for (png_uint_32 y = 0; y < height; ++y) {
            std::uint32_t* row = out.rows->row(int(y));
            std::copy_n(out.stored.pixels.data() + std::size_t(y) * width, width, row);
            premultiplyRow(row, width);
            out.rows->place(int(y));
        }
        out.stored = Raster();
    }
    out.storedRows.clear();
    out.decoded = true;
}

constexpr std::string_view kDamagedAppBundlePng =
    "PNG data could not be decoded (an app bundle PNG that is damaged or too large)";

// Reads `path` with a fast decoder, kept as `most` asks, within `budget`
// when there is one; none when the file is left to the picture library.
template <typename Decode>
std::optional<ImageFile::Read> decodeHere(const std::filesystem::path& path, std::uintmax_t bytes,
                                          void (*decode)(std::FILE*, Decode&),
                                          const std::optional<ImageFile::DrawSize>& most, RasterBudget* budget,
                                          std::stop_token stop) {
    // Close-on-exec: a program started meanwhile must not inherit the file.
    File file(std::fopen(path.c_str(), "rbe"));
    if (!file) return ImageFile::Read{std::nullopt, "it cannot be opened"};
    Decode out;
    out.fileBytes = bytes;
    out.most = most;
    out.budget = budget;
    out.stop = std::move(stop);
    decode(file.get(), out);
    // Kept smaller while the decode still holds its budget.
    if (out.decoded) {
        ImageFile::Read read = keptToShow(out.rows->take(), uprightSize(out.header), out.halved, most);
        if (out.held) read.decodeBytes = out.held->bytes();
        return read;
    }
    if (!out.needsLibrary) return ImageFile::Read{std::nullopt, out.failure};
    return std::nullopt;
}

// Reads `out` from a JPEG's markers up to its first scan: no pixel decoded.
void readJpegHeader(std::FILE* file, HeaderRead& out) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        setUndecodable(out.failure, "JPEG", err.message);
        return;
    }
    startJpeg(info, file);
    jpeg_read_header(&info, TRUE);
    readJpegInfo(info, out);
    jpeg_destroy_decompress(&info);
}

// Reads `out` from a PNG's chunks up to its image data.
void readPngHeader(std::FILE* file, HeaderRead& out) {
    PngError err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngFail, pngWarn);
    if (!png) {
        setUndecodable(out.failure, "PNG", "out of memory");
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setUndecodable(out.failure, "PNG", err.message);
        return;
    }
    if (!info) png_error(png, "out of memory");
    png_init_io(png, file);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    readPngInfo(png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
}

ImageFile::SizeRead sizeHere(const std::filesystem::path& path, std::uintmax_t bytes,
                             void (*readHeader)(std::FILE*, HeaderRead&)) {
    File file(std::fopen(path.c_str(), "rbe"));
    if (!file) return {std::nullopt, "it cannot be opened"};
    HeaderRead out;
    readHeader(file.get(), out);
    if (!out.read) return {std::nullopt, out.failure};
    if (auto problem = pictureSizeProblem(out.width, out.height, bytes, false)) return {std::nullopt, *problem};
    const bool swaps = orientationSwapsSides(out.orientation);
    return {ImageFile::PixelSize{int(swaps ? out.height : out.width), int(swaps ? out.width : out.height)}, {}};
}

// A file's size and first bytes, or why it is no file to read.
struct Opened {
    std::uintmax_t bytes = 0;
    std::string head;
    std::string failure;
};

Opened openFile(const std::filesystem::path& path, std::size_t headBytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {0, {}, std::filesystem::exists(path, ec) ? "it is not a file" : "there is no such file"};
    Opened out;
    out.bytes = std::filesystem::file_size(path, ec);
    if (ec) out.bytes = 0;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    out.head.resize(headBytes);
    std::size_t got = 0;
    while (file.fd >= 0 && got < headBytes) {
        const ssize_t n = ::read(file.fd, out.head.data() + got, headBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    out.head.resize(got);
    return out;
}

// The most pixels an app bundle PNG of `bytes` may declare: compressed data
// larger than its raster (plus slack) is no image of ours.
long long cgbiCap(std::uintmax_t bytes) {
    return std::min<long long>(ImageFile::kMaxPixels, static_cast<long long>(bytes) * ImageFile::kMaxPixelsPerByte);
}

// An app bundle PNG's header, read as its decode reads it, wherever other
// chunks put it; the image data is skipped, not read.
std::optional<CgBIPng::Size> cgbiHeader(const std::filesystem::path& path, std::uintmax_t bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return std::nullopt;
    // Chunks are read a window at a time: many small ones cost one read.
    constexpr std::size_t kWindow = 1 << 16;
    std::string window;
    std::uint64_t windowAt = 0;
    auto readAt = [&](std::uint64_t at, std::size_t n) -> std::string {
        if (at < windowAt || at + n > windowAt + window.size()) {
            window.resize(std::max(n, kWindow));
            std::size_t got = 0;
            while (got < window.size()) {
                const ssize_t r = ::pread(file.fd, window.data() + got, window.size() - got, off_t(at + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += std::size_t(r);
            }
            window.resize(got);
            windowAt = at;
        }
        const std::size_t from = std::size_t(at - windowAt);
        return from < window.size() ? window.substr(from, n) : std::string();
    };
    return CgBIPng::declaredSize(readAt, bytes, cgbiCap(bytes));
}

bool startsJpeg(std::string_view head) { return head.starts_with("\xFF\xD8\xFF"); }
bool startsPng(std::string_view head) { return head.starts_with("\x89PNG\r\n\x1A\n"); }

// What an app bundle PNG's decode takes at its peak: the file and its image
// data, the inflated rows, the pixels and their first halving.
std::uint64_t cgbiPeakBytes(std::uint64_t fileBytes, CgBIPng::Size size, int levels) {
    const std::uint64_t pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
    return 2 * fileBytes + pixels * 4 + std::uint64_t(size.height) + keptPeakBytes(pixels, levels);
}

// What a read in the picture reader program takes at its peak: its pixels
// there, the decoder's own copy and their first halving, and the pixels
// kept here. A page's size is in points, drawn at the scale that covers
// the size asked.
std::uint64_t readerPeakBytes(ImageFile::PixelSize declared, bool page, const ImageFile::Request& request) {
    double width = declared.width, height = declared.height;
    if (page && request.size) {
        const double scale = std::max(request.size->width / width, request.size->height / height);
        if (scale > 0 && std::isfinite(scale)) {
            width = std::min(std::ceil(width * scale), double(ImageFile::kMaxPixels));
            height = std::min(std::ceil(height * scale), double(ImageFile::kMaxPixels));
        }
    }
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const int levels = page ? 0 : shrinkLevels({int(width), int(height)}, request.most);
    const std::uint64_t kept =
        std::uint64_t(halvedSides(JDIMENSION(width), levels)) * halvedSides(JDIMENSION(height), levels);
    return pixels * 4 + keptPeakBytes(pixels, levels) + kept * 4;
}

// Decodes one picture whose first bytes are read; those the picture library
// reads go through `reader`, which may keep `threads` cores busy. With a
// budget, the read first reads its header and holds what its decode takes at
// its peak until its pixels are kept; a picture whose header cannot be read
// is not decoded.
ImageFile::Read decodeOpened(PictureReaderProcess& reader, const ImageFile::Request& request, const Opened& file,
                             std::stop_token stop, RasterBudget* budget, int threads) {
    using Read = ImageFile::Read;
    if (stop.stop_requested()) return ImageFile::stopped();
    const std::filesystem::path& path = request.path;
    const std::string_view head = file.head;
    if (CgBIPng::matches(head)) {
        const Read damaged{std::nullopt, std::string(kDamagedAppBundlePng)};
        std::optional<RasterBudget::Hold> held;
        if (budget) {
            const std::optional<CgBIPng::Size> size = cgbiHeader(path, file.bytes);
            if (!size) return damaged;
            const int levels = shrinkLevels({size->width, size->height}, request.most);
            if (!(held = budget->reserve(cgbiPeakBytes(file.bytes, *size, levels), stop))) return ImageFile::stopped();
        }
        try {
            const std::string bytes = readFile(path, std::size_t(ImageFile::kMaxPixels) * 5);
            if (auto raster = CgBIPng::decode(bytes, cgbiCap(file.bytes))) {
                Read read = keptToShow(std::move(*raster), request.most);
                if (held) read.decodeBytes = held->bytes();
                return read;
            }
        } catch (const std::exception&) {
        }
        return damaged;
    }
    if (startsJpeg(head))
        if (auto read = decodeHere(path, file.bytes, decodeJPEG, request.most, budget, stop)) return std::move(*read);
    if (startsPng(head))
        if (auto read = decodeHere(path, file.bytes, decodePNG, request.most, budget, stop)) return std::move(*read);
    std::optional<RasterBudget::Hold> held;
    if (budget) {
        const ImageFile::SizeRead size = reader.readSize(path, head);
        if (!size.size) return {std::nullopt, size.failure};
        const PictureFormat* format = picture_formats::bySignature(head);
        if (!(held = budget->reserve(readerPeakBytes(*size.size, format && format->page, request), stop)))
            return ImageFile::stopped();
    }
    Read read = reader.read(path, head, request.size, request.most, threads);
    if (held && read.raster) read.decodeBytes = held->bytes();
    return read;
}

// How a file's pixels come from it, told by its first bytes: a JPEG decodes
// smaller itself and a page is drawn at the size asked; every other picture
// is decoded whole, then halved.
PictureReadsInFlight::Pixels pixelsOf(std::string_view head) {
    if (startsJpeg(head)) return PictureReadsInFlight::Pixels::asAsked;
    const PictureFormat* format = picture_formats::bySignature(head);
    if (!format || format->page) return PictureReadsInFlight::Pixels::asAsked;
    return PictureReadsInFlight::Pixels::halvedFromWhole;
}

// Reads one picture, sharing the decode of a read of the same file in
// progress (`PictureReadsInFlight`). `decode` decodes it with the stop it is
// given.
ImageFile::Read readShared(
    const ImageFile::Request& request, std::stop_token stop,
    const std::function<ImageFile::Read(const Opened&, std::stop_token)>& decode) {
    if (stop.stop_requested()) return ImageFile::stopped();
    const Opened file = openFile(request.path, picture_formats::headBytes);
    if (!file.failure.empty()) return {std::nullopt, file.failure};
    return PictureReadsInFlight::process().read(FileStamp::of(request.path), request, pixelsOf(file.head),
                                                std::move(stop), [&](std::stop_token own) { return decode(file, own); });
}

// One picture decoded on its own, with a reader program of its own: a batch
// of one, which every core serves.
ImageFile::Read decodeAlone(const ImageFile::Request& request, const Opened& file, std::stop_token stop) {
    PictureReaderProcess reader(stop);
    return decodeOpened(reader, request, file, stop, nullptr, std::max(usableProcessors(), 1));
}

}  // namespace

const std::vector<std::string>& ImageFile::extensions() { return picture_formats::extensions(); }

ImageFile::Read ImageFile::read(const std::filesystem::path& path, const std::optional<DrawSize>& size) {
    return read(Request{path, size, std::nullopt});
}

ImageFile::Read ImageFile::read(const Request& request, std::stop_token stop) {
    return readShared(request, std::move(stop),
                      [&](const Opened& file, std::stop_token own) { return decodeAlone(request, file, own); });
}

std::string ImageFile::check(const std::filesystem::path& path, std::stop_token stop) {
    if (stop.stop_requested()) return std::string(stoppedFailure);
    const Opened file = openFile(path, picture_formats::headBytes);
    if (!file.failure.empty()) return file.failure;
    // Drawn tiny, a page or a bitmap: whether it draws is all that is asked.
    const Request tiny{path, DrawSize{1, 1}, DrawSize{1, 1}};
    return PictureReadsInFlight::process().check(FileStamp::of(path), pixelsOf(file.head), std::move(stop),
                                                 [&](std::stop_token own) { return decodeAlone(tiny, file, own); });
}

std::vector<ImageFile::Read> ImageFile::readAll(const std::vector<Request>& requests, std::stop_token stop) {
    return readAll(requests, std::move(stop), RasterBudget::process());
}

std::vector<ImageFile::Read> ImageFile::readAll(const std::vector<Request>& requests, std::stop_token stop,
                                                RasterBudget& budget) {
    std::vector<Read> out(requests.size());
    std::atomic<std::size_t> next{0}, unread{requests.size()};
    // One worker per core, while there are as many pictures; a picture is
    // given the cores the pictures still being read leave it, so that a
    // large one read alone, or last, is not read on one core.
    const int cores = std::max(usableProcessors(), 1);
    const std::size_t workers = std::min<std::size_t>(std::size_t(cores), requests.size());
    auto coresFor = [&] { return std::max(1, cores / int(std::clamp<std::size_t>(unread.load(), 1, workers))); };
    // Each worker keeps one reader program for all the pictures it takes,
    // and starts another after a read stopped in it.
    auto work = [&] {
        std::stop_source ended;
        std::optional<PictureReaderProcess> reader;
        auto decode = [&](const Request& request, const Opened& file, std::stop_token own) {
            if (!reader || ended.stop_requested()) {
                reader.reset();
                ended = std::stop_source();
                reader.emplace(ended.get_token());
            }
            const std::stop_callback stopping(own, [&] { ended.request_stop(); });
            return decodeOpened(*reader, request, file, own, &budget, coresFor());
        };
        for (std::size_t i; (i = next.fetch_add(1)) < requests.size();) {
            try {
                out[i] = readShared(requests[i], stop, [&](const Opened& file, std::stop_token own) {
                    return decode(requests[i], file, own);
                });
            } catch (const std::bad_alloc&) {
                out[i] = {std::nullopt, "there is not enough memory to read it"};
            }
            --unread;
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
        work();
    }
    return out;
}

ImageFile::SizeRead ImageFile::readSize(const std::filesystem::path& path, std::stop_token stop) {
    if (stop.stop_requested()) return {std::nullopt, std::string(stoppedFailure)};
    const Opened file = openFile(path, picture_formats::headBytes);
    if (!file.failure.empty()) return {std::nullopt, file.failure};
    const std::string_view head = file.head;
    if (CgBIPng::matches(head)) {
        if (auto size = cgbiHeader(path, file.bytes)) return {PixelSize{size->width, size->height}, {}};
        return {std::nullopt, std::string(kDamagedAppBundlePng)};
    }
    if (startsJpeg(head)) return sizeHere(path, file.bytes, readJpegHeader);
    if (startsPng(head)) return sizeHere(path, file.bytes, readPngHeader);
    return PictureReaderProcess(stop).readSize(path, head);
}

std::optional<Image> ImageFile::image(Read read) {
    if (!read.raster) return std::nullopt;
    const int width = read.raster->width, height = read.raster->height;
    Image image = Image::fromRaster(std::move(*read.raster));
    if (!read.whole || (read.whole->width == width && read.whole->height == height)) return image;
    // Each halving made a pixel of two (an odd last one of itself twice): the
    // raster stands for its sides times 2^halvings, the picture's top left
    // where the raster's is, the rest past the picture's edge.
    auto scale = [](int whole, int side) {
        double s = 1;
        while (side * s < whole) s *= 2;
        return s;
    };
    const double W = read.whole->width, H = read.whole->height;
    const double sx = scale(read.whole->width, width), sy = scale(read.whole->height, height);
    // Cut only where the raster runs past the picture: an edge the raster
    // and the cut shared would be cut twice, its coverage taken twice.
    const bool pastRight = width * sx > W, pastBottom = height * sy > H;
    const Image placed = image.transformed(ImageTransform::affine(sx, 0, 0, sy, 0, H - height * sy));
    if (!pastRight && !pastBottom) return placed;
    const double bottom = pastBottom ? 0 : -H, right = pastRight ? W : 2 * W;
    return placed.cropped(ImageRect::xywh(-W, bottom, right + W, 2 * H - bottom));
}

std::optional<Raster> ImageFile::readRaster(const std::filesystem::path& path, const std::optional<DrawSize>& size) {
    return read(path, size).raster;
}

std::optional<Image> ImageFile::load(const std::filesystem::path& path, const std::optional<DrawSize>& size) {
    auto r = readRaster(path, size);
    if (!r) return std::nullopt;
    return Image::fromRaster(std::move(*r));
}

std::optional<Image> ImageFile::loadNamed(const std::filesystem::path& path, const std::optional<DrawSize>& size) {
    return namedImage(path, read(path, size));
}

std::optional<Image> ImageFile::namedImage(const std::filesystem::path& path, Read read) {
    if (read.raster) return image(std::move(read));
    std::error_code ec;
    if (read.failure != stoppedFailure && std::filesystem::is_regular_file(path, ec))
        reportUnreadableFile(path, "picture", read.failure);
    return std::nullopt;
}

namespace {

// PNG stores straight colour.
std::vector<uint32_t> straightPixels(const Raster& raster) {
    std::vector<uint32_t> straight(raster.pixels.size());
    for (size_t i = 0; i < straight.size(); ++i) {
        uint32_t p = raster.pixels[i], a = alphaOf(p);
        if (a == 0 || a == 255) {
            straight[i] = a == 0 ? 0 : p;
            continue;
        }
        auto ch = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
        straight[i] = packPixel(a, ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
    }
    return straight;
}

png_image pngHeader(const Raster& raster) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(raster.width);
    image.height = static_cast<png_uint_32>(raster.height);
    image.format = PNG_FORMAT_BGRA;
    return image;
}

}  // namespace

bool ImageFile::writePNG(const Raster& raster, const std::filesystem::path& path) {
    if (raster.width <= 0 || raster.height <= 0) return false;
    std::vector<uint32_t> straight = straightPixels(raster);
    png_image image = pngHeader(raster);
    return png_image_write_to_file(&image, path.c_str(), 0, straight.data(), 0, nullptr) != 0;
}

std::optional<std::vector<unsigned char>> ImageFile::encodePNG(const Raster& raster) {
    if (raster.width <= 0 || raster.height <= 0) return std::nullopt;
    std::vector<uint32_t> straight = straightPixels(raster);
    png_image image = pngHeader(raster);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

bool ImageFile::writeJPEG(const Raster& raster, const std::filesystem::path& path, int quality) {
    if (raster.width <= 0 || raster.height <= 0) return false;
    File file(std::fopen(path.c_str(), "wbe"));
    if (!file) return false;
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(raster.width);
    info.image_height = static_cast<JDIMENSION>(raster.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;  // premultiplied colour = colour over black
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(raster.pixels.data()) +
                                                  static_cast<size_t>(info.next_scanline) * raster.width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace klipo
