/*
 * Writes picture files for tests: solid or smooth images through libvips, PDFs assembled as text,
 * and TIFFs whose compressed parts are controlled byte by byte. The libvips writers call started
 * first, hold each image in a VImage and pass result codes to check, which turns a failure into an
 * exception. Images are mostly lazy pipelines, so much of the pixel work happens in the final save
 * call. The TIFF writers go below libvips: one patches a saved file's directory, the other hands
 * ready-made streams to libtiff.
 */
#include "render/tests/support/PictureFixtures.hpp"

#include <lcms2.h>
#include <tiffio.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace klipo::testing {

namespace fs = std::filesystem;

namespace {

// Drops one GObject reference. Every image a libvips call hands back carries one that the caller
// has to release.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using VImage = std::unique_ptr<VipsImage, Unref>;

// Takes the text out of libvips' global error buffer and clears it, so that the next failure does
// not repeat this one's message.
void check(int rc, const std::string& what) {
    if (rc == 0) return;
    std::string message = what + ": " + vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(message);
}

void started() {
    // The static runs the initialisation once per process and remembers the outcome, so after a
    // failed start every later call throws too.
    static const bool ok = VIPS_INIT("klipo-tests") == 0;
    if (!ok) throw std::runtime_error("libvips did not start");
}

// Takes over the reference a libvips call left in its output pointer. Assigning the result over
// the previous image is fine because the new image holds its own references to its inputs.
VImage then(VipsImage* out) { return VImage(out); }

// Display P3: the P3 primaries with D65 white and the sRGB tone curve, as
// Apple's screenshots carry it.
void writeDisplayP3Profile(const fs::path& path) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The order is gamma, a, b, c, d: the curve is (a·x + b)^gamma from d upwards and c·x below
    // it.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    const bool saved = profile && cmsSaveProfileToFile(profile, path.c_str());
    if (profile) cmsCloseProfile(profile);
    // All three channels share this one curve, so it is freed once.
    cmsFreeToneCurve(curve);
    if (!saved) throw std::runtime_error("could not write a Display P3 profile");
}

// One page of width × height points per colour, each painted with it.
std::string pdfWithPages(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& colors) {
    // std::to_string writes plain decimals such as 0.501961 and never an exponent, which PDF
    // number syntax does not allow.
    auto n = [](double v) { return std::to_string(v); };
    const std::string box = "0 0 " + std::to_string(width) + " " + std::to_string(height);
    // Object k of the file sits at index k - 1. The catalog is object 1, and object 2, the page
    // tree, stays empty until the pages have their numbers.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& c : colors) {
        const std::string content = n(c[0] / 255.0) + " " + n(c[1] / 255.0) + " " + n(c[2] / 255.0) + " rg " + box + " re f";
        // Each colour adds two objects, the page and then its content stream: the first gets 3 and
        // 4, the second 5 and 6. The content is referenced as page + 1, so the two pushes must
        // stay in this order.
        const std::size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents " + std::to_string(page + 1) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colors.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a
        // space, the letter n, a space and a newline. The offset is taken before the object is
        // appended, so it points at the object's first byte.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref needs the byte position of the table, which is the length of the body before the
    // table is added.
    const std::size_t at = pdf.size();
    return pdf + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
}

}  // namespace

const std::vector<PictureFormatInfo>& pictureFormats() {
    static const std::vector<PictureFormatInfo> all = {
        {PictureFormat::png, "PNG", "png"},     {PictureFormat::jpeg, "JPEG", "jpg"},
        {PictureFormat::heic, "HEIC", "heic"},  {PictureFormat::gif, "GIF", "gif"},
        {PictureFormat::tiff, "TIFF", "tiff"},  {PictureFormat::webp, "WebP", "webp"},
        {PictureFormat::pdf, "PDF", "pdf"},
    };
    return all;
}

void writePicture(const fs::path& path, PictureFormat format, int width, int height,
                  const std::vector<std::uint8_t>& rgba, const PictureWrite& options) {
    if (rgba.size() != std::size_t(width) * std::size_t(height) * 4) throw std::invalid_argument("pixel count");
    if (format == PictureFormat::pdf) {
        // A PDF is a single page in the colour of the first pixel; alpha, the other pixels and the
        // options play no part.
        std::ofstream(path, std::ios::binary) << pdfWithPages(width, height, {{rgba[0], rgba[1], rgba[2], rgba[3]}});
        return;
    }
    started();
    // libvips copies the pixels, so the image does not depend on the caller's vector staying
    // alive.
    VImage image(vips_image_new_from_memory_copy(rgba.data(), rgba.size(), width, height, 4, VIPS_FORMAT_UCHAR));
    if (!image) check(-1, "pixels");
    image->Type = VIPS_INTERPRETATION_sRGB;
    bool opaque = true;
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 255;
    VipsImage* out = nullptr;
    // An alpha band is kept only when some pixel needs it. JPEG cannot store one, so there it is
    // cut off without blending, and a transparent pixel keeps its plain colour values.
    if (opaque || format == PictureFormat::jpeg) {
        check(vips_extract_band(image.get(), &out, 0, "n", 3, nullptr), "bands");
        image = then(out);
    }
    if (options.displayP3) {
        const fs::path profile = fs::path(path).concat(".icc");
        writeDisplayP3Profile(profile);
        const int rc = vips_icc_transform(image.get(), &out, profile.c_str(), "input_profile", "srgb", nullptr);
        // The temporary profile is removed before the result is checked, so a failed transform
        // does not leave it beside the picture.
        fs::remove(profile);
        check(rc, "Display P3");
        image = then(out);
    }
    if (options.sixteenBit) {
        check(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_RGB16, nullptr), "16 bits");
        image = then(out);
    }
    // The conversions run in sequence: with both options set, the 16-bit image goes on to linear
    // float and is saved as such.
    if (options.linearFloat) {
        check(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_scRGB, nullptr), "linear light");
        image = then(out);
    }
    if (options.orientation != 1) {
        // libvips metadata may only be changed on an image that nothing else shares, hence the
        // private copy. Only the tag is set; the pixels are not turned.
        check(vips_copy(image.get(), &out, nullptr), "copy");
        image = then(out);
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, options.orientation);
    }
    const char* file = path.c_str();
    // Without metadata the pixel data fills the second half of a file,
    // where a damaged copy garbles it.
    const gboolean strip = options.orientation == 1 && !options.displayP3;
    // Stripping would remove the orientation tag and the colour profile as well, so a picture that
    // has either is saved with its metadata. A fault in an earlier lazy step can also surface in
    // these calls.
    switch (format) {
        case PictureFormat::png: check(vips_pngsave(image.get(), file, "strip", strip, nullptr), "PNG"); break;
        case PictureFormat::jpeg:
            check(vips_jpegsave(image.get(), file, "Q", 95, "strip", strip, nullptr), "JPEG");
            break;
        case PictureFormat::heic:
            check(vips_heifsave(image.get(), file, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "lossless", TRUE,
                                "strip", strip, nullptr),
                  "HEIC");
            break;
        case PictureFormat::gif: check(vips_gifsave(image.get(), file, "strip", strip, nullptr), "GIF"); break;
        case PictureFormat::tiff:
            check(vips_tiffsave(image.get(), file, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "strip", strip,
                                nullptr),
                  "TIFF");
            break;
        case PictureFormat::webp:
            check(vips_webpsave(image.get(), file, "lossless", TRUE, "strip", strip, nullptr), "WebP");
            break;
        // Already written and returned above; the case keeps the switch complete.
        case PictureFormat::pdf: break;
    }
}

void writeSolidPicture(const fs::path& path, PictureFormat format, int width, int height,
                       std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height) * 4);
    // The same four bytes are repeated for each pixel, giving writePicture the exact length it
    // insists on.
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    writePicture(path, format, width, height, pixels);
}

namespace {

// Smooth colour with fine stripes (none when `plain`: the HEVC encoder
// would take tens of seconds on them), 8-bit sRGB.
VImage smoothPicture(int width, int height, bool plain) {
    started();
    VipsImage* made = nullptr;
    // Band 0 of this image holds each pixel's x and band 1 its y; the channels below are all
    // arithmetic on these two.
    check(vips_xyz(&made, width, height, nullptr), "coordinates");
    VImage xy(made);
    VipsImage *x = nullptr, *y = nullptr;
    check(vips_extract_band(xy.get(), &x, 0, nullptr), "x");
    VImage xs(x);
    check(vips_extract_band(xy.get(), &y, 1, nullptr), "y");
    VImage ys(y);
    VipsImage *red = nullptr, *green = nullptr, *sum = nullptr, *stripes = nullptr, *blue = nullptr;
    // Scales x to just under 255: in a picture 256 wide, the last column gives 255 × 255 / 256,
    // about 254.
    check(vips_linear1(xs.get(), &red, 255.0 / width, 0, nullptr), "red");
    VImage r(red);
    check(vips_linear1(ys.get(), &green, 255.0 / height, 0, nullptr), "green");
    VImage g(green);
    if (plain) {
        // Multiplying by zero and adding 90 gives a constant band that already has the right size.
        check(vips_linear1(xs.get(), &blue, 0.0, 90, nullptr), "blue");
    } else {
        check(vips_add(xs.get(), ys.get(), &sum, nullptr), "sum");
        VImage s(sum);
        // Blue is (x + y) mod 7 times 30, which makes diagonal stripes from 0 to 180: where x + y
        // is 13, the remainder 6 gives 180.
        check(vips_remainder_const1(s.get(), &stripes, 7, nullptr), "stripes");
        VImage st(stripes);
        check(vips_linear1(st.get(), &blue, 30, 0, nullptr), "blue");
    }
    VImage b(blue);
    VipsImage* bands[3] = {r.get(), g.get(), b.get()};
    VipsImage *joined = nullptr, *bytes = nullptr;
    check(vips_bandjoin(bands, &joined, 3, nullptr), "bands");
    VImage j(joined);
    // The arithmetic above yields floating point bands; the savers are to see ordinary 8-bit
    // samples.
    check(vips_cast_uchar(j.get(), &bytes, nullptr), "bytes");
    VImage image(bytes);
    image->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

}  // namespace

void writeLargePicture(const fs::path& path, PictureFormat format, int width, int height, int orientation) {
    VImage image = smoothPicture(width, height, format == PictureFormat::heic);
    // The width and height are those of the stored pixels. An orientation only adds the tag, so a
    // viewer that honours it may show the sides swapped.
    if (orientation != 1) {
        VipsImage* copy = nullptr;
        check(vips_copy(image.get(), &copy, nullptr), "copy");
        image = then(copy);
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
    }
    const char* file = path.c_str();
    switch (format) {
        case PictureFormat::jpeg: check(vips_jpegsave(image.get(), file, "Q", 85, nullptr), "JPEG"); break;
        case PictureFormat::heic:
            // The lowest effort, a moderate quality and the stripeless picture keep the HEVC
            // encoding time down at large sizes.
            check(vips_heifsave(image.get(), file, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "Q", 50,
                                "effort", 0, nullptr),
                  "HEIC");
            break;
        case PictureFormat::tiff:
            check(vips_tiffsave(image.get(), file, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr),
                  "TIFF");
            break;
        case PictureFormat::webp:
            check(vips_webpsave(image.get(), file, "lossless", TRUE, "effort", 0, nullptr), "WebP");
            break;
        default: throw std::invalid_argument("large pictures are written as JPEG, HEIC, TIFF or WebP");
    }
}

void writeSolidFrames(const fs::path& path, PictureFormat format, int width, int height,
                      const std::vector<std::array<std::uint8_t, 4>>& colors) {
    if (format == PictureFormat::pdf) {
        std::ofstream(path, std::ios::binary) << pdfWithPages(width, height, colors);
        return;
    }
    if (format != PictureFormat::gif) throw std::invalid_argument("frames are written as GIF or PDF");
    std::vector<std::uint8_t> pixels;
    // The frames are stacked into one tall RGB image without alpha: three frames of 10 rows make
    // 30 rows.
    for (const auto& c : colors)
        for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {c[0], c[1], c[2]});
    started();
    VImage image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height * int(colors.size()), 3,
                                                VIPS_FORMAT_UCHAR));
    if (!image) check(-1, "pixels");
    image->Type = VIPS_INTERPRETATION_sRGB;
    // The page height tells the GIF saver where to cut the stack into frames; without it the file
    // would hold one tall picture.
    vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
    check(vips_gifsave(image.get(), path.c_str(), nullptr), "GIF");
}

namespace {

// Reads an unsigned number of up to four bytes, lowest byte first, by starting at the highest: 2A
// 00 gives 42. A read that would pass the end of the file throws.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    if (at + std::size_t(size) > bytes.size()) throw std::runtime_error("TIFF: past the end");
    std::uint32_t v = 0;
    for (int k = size - 1; k >= 0; --k) v = (v << 8) | std::uint8_t(bytes[at + std::size_t(k)]);
    return v;
}

// Overwrites four bytes in place without a bounds check; the caller has already read the same
// positions through littleEndian.
void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + std::size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

std::string deflated(const std::string& data, bool literalsOnly) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, 15, 8, literalsOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    // With room for deflateBound bytes, a single Z_FINISH call can complete the stream; anything
    // but Z_STREAM_END is an error.
    std::string out(deflateBound(&s, uLong(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // The output is cut to what was written, and the stream state is released before the result is
    // checked, so the throw does not leak it.
    out.resize(s.total_out);
    deflateEnd(&s);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

// Saves a normal deflate TIFF, then replaces one strip or tile with a stream that inflates to
// `extra` bytes more than before. The new stream goes at the end of the file and only that part's
// offset and byte count are patched, so all other positions stay valid.
void writeTiffWithLongPart(const fs::path& path, int height, const LongTiffPart& longPart) {
    VImage image = smoothPicture(256, height, false);
    void* buffer = nullptr;
    std::size_t length = 0;
    check(vips_tiffsave_buffer(image.get(), &buffer, &length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                               "tile", gboolean(longPart.tiled), "tile_width", 128, "tile_height", 128, nullptr),
          "TIFF");
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    // Little-endian, one directory whose offsets and counts are 4-byte lists.
    if (!bytes.starts_with(std::string("II*\0", 4))) throw std::runtime_error("TIFF: not little-endian");
    // Bytes 4 to 7 of the header give the position of the directory.
    const std::size_t directory = littleEndian(bytes, 4, 4);
    const std::uint32_t offsetsTag = longPart.tiled ? 324 : 273, countsTag = longPart.tiled ? 325 : 279;
    std::size_t offsets = 0, counts = 0;
    for (std::uint32_t e = 0, n = littleEndian(bytes, directory, 2); e < n; ++e) {
        // A directory is a 2-byte count followed by 12-byte entries, so entry 3 starts 38 bytes
        // in. Each entry holds a tag, a type, a count and a value.
        const std::size_t entry = directory + 2 + 12 * e;
        const std::uint32_t tag = littleEndian(bytes, entry, 2);
        if (tag != offsetsTag && tag != countsTag) continue;
        // Type 4 means 4-byte integers. With fewer than two of them the value would sit inside the
        // entry itself, and the last field would not be the position of a list.
        if (littleEndian(bytes, entry + 2, 2) != 4 || littleEndian(bytes, entry + 4, 4) < 2)
            throw std::runtime_error("TIFF: offsets not a list of 4-byte integers");
        (tag == offsetsTag ? offsets : counts) = littleEndian(bytes, entry + 8, 4);
    }
    if (offsets == 0 || counts == 0) throw std::runtime_error("TIFF: no strips or tiles");
    const std::size_t offsetAt = offsets + 4 * std::size_t(longPart.part), countAt = counts + 4 * std::size_t(longPart.part);
    const std::string stored = bytes.substr(littleEndian(bytes, offsetAt, 4), littleEndian(bytes, countAt, 4));
    // Room for 131072 bytes, while a 128×128 RGB tile takes 49152. A part that inflates to more
    // than the buffer makes uncompress fail and throws.
    std::string data(256 * 128 * 4, '\0');
    uLongf decoded = uLongf(data.size());
    if (uncompress(reinterpret_cast<Bytef*>(data.data()), &decoded, reinterpret_cast<const Bytef*>(stored.data()),
                   uLong(stored.size())) != Z_OK)
        throw std::runtime_error("TIFF: a part that does not inflate");
    data.resize(decoded);
    // The extra bytes repeat the end of the data, and zeros fill what is still lacking: 100 bytes
    // with 30 extra gain their last 30, while 250 extra gain all 100 again and then 150 zeros.
    std::string longer = data + data.substr(data.size() - std::min(data.size(), longPart.extra));
    longer.resize(data.size() + longPart.extra);
    std::string recompressed = deflated(longer, longPart.literalsOnly);
    // A zlib stream ends in its Adler-32 checksum, so flipping a bit of the last byte leaves the
    // compressed data intact and only the check wrong.
    if (longPart.damagedCheck) recompressed.back() ^= 0x01;
    // The current length of the file is where the new stream will be appended. The old part stays
    // in place, no longer referenced.
    putLittleEndian(bytes, offsetAt, std::uint32_t(bytes.size()));
    putLittleEndian(bytes, countAt, std::uint32_t(recompressed.size()));
    std::ofstream(path, std::ios::binary) << bytes << recompressed;
}

void writeTiffFromStreams(const fs::path& path, const StreamTiff& layout, const std::vector<std::string>& streams) {
    struct Close {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    // In libtiff modes "b" and "l" choose big or little endian byte order, and "8" selects BigTIFF
    // with its 64-bit offsets.
    const char* mode = layout.bigTiff ? (layout.bigEndian ? "w8b" : "w8l") : (layout.bigEndian ? "wb" : "wl");
    std::unique_ptr<TIFF, Close> tiff(TIFFOpen(path.c_str(), mode));
    if (!tiff) throw std::runtime_error("TIFF: cannot write " + path.string());
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.height));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(layout.rowsPerStrip));
    // One 8-bit grey sample per pixel, so a full strip stands for width × rowsPerStrip bytes once
    // inflated.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // The strip count is the height divided by rowsPerStrip, rounded up: 10 rows in strips of 4
    // need 3 streams. The size tags must be set before this.
    if (TIFFNumberOfStrips(t) != streams.size()) throw std::invalid_argument("TIFF: a stream for each strip");
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::string stream = streams[i];
        // Raw strips go into the file as given, past libtiff's own compressor, so a stream need
        // not match the size the tags promise. The local copy supplies the non-const pointer the
        // call asks for.
        if (TIFFWriteRawStrip(t, std::uint32_t(i), stream.data(), tmsize_t(stream.size())) < 0)
            throw std::runtime_error("TIFF: strip not written");
    }
    // Written explicitly so that a failure can be reported; TIFFClose returns nothing.
    if (!TIFFWriteDirectory(t)) throw std::runtime_error("TIFF: directory not written");
}

// Keeps the first half of the bytes, rounded down, so the header survives while the later data is
// cut off.
void writeDamagedCopy(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
}

}  // namespace klipo::testing

namespace klipo::testing {

// The outer dictionary is never closed, there is neither a cross-reference table nor a trailer,
// and startxref names byte 503 of a file under 100 bytes long. A reader cannot follow the normal
// path to the objects.
void writeStuckPdf(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<< /A << >>\nstream\nx\nendstream\nendobj\n"
                                             "startxref\n503\n%%EOF\n";
}

}  // namespace klipo::testing
