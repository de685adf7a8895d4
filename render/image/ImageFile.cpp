#include "render/image/ImageFile.hpp"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <memory>

#include "core/support/Files.hpp"
#include "render/image/CgBIPng.hpp"

namespace klipo {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void premultiplyInPlace(Raster& r) {
    for (auto& p : r.pixels) {
        uint32_t a = alphaOf(p);
        if (a == 255) continue;
        auto ch = [a](uint32_t c) { return (c * a + 127) / 255; };
        p = packPixel(a, ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
    }
}

std::optional<Raster> readPNG(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    if (image.width == 0 || image.height == 0 ||
        static_cast<long long>(image.width) * image.height > ImageFile::kMaxPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A = our 32-bit word on little-endian
    Raster r(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, r.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    premultiplyInPlace(r);
    return r;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Decodes into `out`, which belongs to the caller: locals of a function that
// calls setjmp must not change between setjmp and a longjmp back to it.
bool decodeJPEG(std::FILE* file, Raster& out) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 ||
        static_cast<long long>(info.image_width) * info.image_height > ImageFile::kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out = Raster(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(out.pixels.data() + static_cast<size_t>(info.output_scanline) * out.width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<Raster> readJPEG(const std::filesystem::path& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    Raster out;
    if (!decodeJPEG(file.get(), out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Raster> ImageFile::readRaster(const std::filesystem::path& path) {
    if (!isRegularFile(path)) return std::nullopt;
    unsigned char sig[16] = {};
    std::streamsize got = 0;
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(sig), sizeof sig);
        got = in.gcount();
        if (got < 8) return std::nullopt;
    }
    if (CgBIPng::matches(std::string_view(reinterpret_cast<const char*>(sig), std::size_t(got)))) {
        // Compressed data larger than its raster (plus slack) is no image of ours.
        try {
            return CgBIPng::decode(readFile(path, std::size_t(kMaxPixels) * 5), kMaxPixels);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (png_sig_cmp(sig, 0, 8) == 0) return readPNG(path);
    if (sig[0] == 0xFF && sig[1] == 0xD8) return readJPEG(path);
    return std::nullopt;
}

std::optional<Image> ImageFile::load(const std::filesystem::path& path) {
    auto r = readRaster(path);
    if (!r) return std::nullopt;
    return Image::fromRaster(std::move(*r));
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
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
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
