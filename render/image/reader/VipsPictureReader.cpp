#include "render/image/reader/VipsPictureReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render/image/JpegHeader.hpp"
#include "render/image/PictureFormats.hpp"
#include "render/image/PictureRows.hpp"
#include "render/image/reader/DeflateTiffParts.hpp"

namespace klipo {

namespace {

using Format = PictureFormat;
using picture_formats::all;

const Format* formatOf(std::string_view loaderClass) {
    for (const Format& f : all)
        if (loaderClass.starts_with(f.loader)) return &f;
    return nullptr;
}

// The library reports through GLib's log; a picture that fails is reported
// once by the caller instead.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool started() {
    static const bool ok = [] {
        if (VIPS_INIT("klipo")) return false;
        // Every picture is decoded once into a raster of ours: a cache of
        // operations would only hold their memory. Threads as each read is
        // given them.
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const Format& f : all) vips_operation_block_set(std::string(f.loader).c_str(), FALSE);
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO), quiet,
                          nullptr);
        return true;
    }();
    return ok;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using VImage = std::unique_ptr<VipsImage, Unref>;

// The library's message for what just failed, first line. The buffer is the
// process's, not the thread's: this program reads one picture.
std::string libraryMessage() {
    char* text = vips_error_buffer_copy();
    std::string message = text ? text : "";
    g_free(text);
    message = message.substr(0, message.find('\n'));
    return message;
}

ImageFile::Read failed(std::string why) { return {std::nullopt, std::move(why)}; }

ImageFile::Read undecodable(const Format& format, const std::filesystem::path& path) {
    std::string why = std::string(format.name) + " data could not be decoded";
    std::string detail = libraryMessage();
    // The report names the file already.
    if (const std::string named = path.string() + ": "; detail.starts_with(named)) detail.erase(0, named.size());
    if (!detail.empty()) why += " (" + detail + ")";
    return failed(std::move(why));
}

VImage open(const std::filesystem::path& path, const Format& format, double scale) {
    VipsImage* out = nullptr;
    int rc = 0;
    if (format.page) {
        // Transparent where the page draws nothing, as a bitmap would be.
        VipsArrayDouble* clear = vips_array_double_newv(4, 0.0, 0.0, 0.0, 0.0);
        rc = vips_pdfload(path.c_str(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, "scale",
                          scale, "background", clear, nullptr);
        vips_area_unref(VIPS_AREA(clear));
    } else {
        out = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                       nullptr);
        rc = out ? 0 : -1;
    }
    if (rc != 0) return nullptr;
    return VImage(out);
}

// A TIFF file read with patches over it, as the picture library's source:
// the patches lie where they start, past the end of the file too.
class PatchedFile {
public:
    PatchedFile(const std::filesystem::path& path, std::vector<DeflateTiffParts::Patch> patches)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), patches_(std::move(patches)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = std::uint64_t(st.st_size);
        end_ = DeflateTiffParts::patchedSize(size_, patches_);
    }
    ~PatchedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PatchedFile(const PatchedFile&) = delete;
    PatchedFile& operator=(const PatchedFile&) = delete;

    // The picture, which reads this until it goes.
    VImage open() {
        if (fd_ < 0) return nullptr;
        VipsSourceCustom* source = vips_source_custom_new();
        g_signal_connect(source, "read", G_CALLBACK(&PatchedFile::readSome), this);
        g_signal_connect(source, "seek", G_CALLBACK(&PatchedFile::seekTo), this);
        VipsImage* out = nullptr;
        const int rc = vips_tiffload_source(VIPS_SOURCE(source), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                            VIPS_FAIL_ON_ERROR, nullptr);
        g_object_unref(source);
        return rc == 0 ? VImage(out) : nullptr;
    }

private:
    static gint64 readSome(VipsSourceCustom*, void* buffer, gint64 length, PatchedFile* self) {
        if (length < 0) return 0;
        const std::int64_t got = DeflateTiffParts::readPatched(self->fd_, self->size_, self->patches_, self->position_,
                                                               std::uint64_t(length), static_cast<char*>(buffer));
        if (got > 0) self->position_ += std::uint64_t(got);
        return gint64(got);
    }

    static gint64 seekTo(VipsSourceCustom*, gint64 offset, int whence, PatchedFile* self) {
        const gint64 base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? gint64(self->position_)
                            : whence == SEEK_END ? gint64(self->end_)
                                                 : -1;
        if (base < 0 || base + offset < 0) return -1;
        self->position_ = std::uint64_t(base + offset);
        return base + offset;
    }

    int fd_;
    std::vector<DeflateTiffParts::Patch> patches_;
    std::uint64_t size_ = 0, end_ = 0, position_ = 0;
};

// The picture in 8-bit sRGB: an embedded profile is honoured, 16-bit and
// float pixels are reduced by the library's own conversions.
VImage toSRGB(VImage image) {
    VipsImage* out = nullptr;
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) {
        if (vips_icc_transform(image.get(), &out, "srgb", "embedded", TRUE, nullptr) == 0)
            image.reset(out);
        else
            vips_error_clear();  // a broken profile: the pixels as they are
    }
    if (image->Type != VIPS_INTERPRETATION_sRGB || image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return nullptr;
        image.reset(out);
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(image.get(), &out, VIPS_FORMAT_UCHAR, "shift", image->BandFmt == VIPS_FORMAT_USHORT, nullptr) != 0)
            return nullptr;
        image.reset(out);
    }
    return image;
}

// Computes a strip of the picture through `seq`, a region of it, and notes
// in `failed` a strip that failed.
int watchedStrip(VipsRegion* out, void* seq, void*, void* failed, gboolean*) {
    const VipsRect& r = out->valid;
    if (vips_region_prepare_to(static_cast<VipsRegion*>(seq), out, &r, r.left, r.top) == 0) return 0;
    static_cast<std::atomic<bool>*>(failed)->store(true);
    return -1;
}

// The library's threads compute strips of the picture side by side and hand
// them over in order, top down, as its sequential loaders read the file.
// The write-out's own result is not trusted: its pool answers once the last
// strip is handed out, not once the last thread is done, and a strip a
// failed thread blacked out in a loader's cache reaches the others as
// pixels. Every strip is computed through `watchedStrip` in the thread that
// computes it, and the write-out returns only after all of them ended, so a
// failure anywhere fails the read, whatever the threads and their timing.
bool copyRows(VipsImage* image, UprightRows& rows) {
    auto write = [](VipsRegion* region, VipsRect* area, void* to) -> int {
        UprightRows& rows = *static_cast<UprightRows*>(to);
        const int bands = region->im->Bands;
        for (int y = area->top; y < area->top + area->height; ++y) {
            const VipsPel* s = VIPS_REGION_ADDR(region, area->left, y);
            std::uint32_t* d = rows.row(y);
            for (int x = 0; x < area->width; ++x, s += bands) {
                if (bands >= 3)
                    d[x] = premultipliedPixel(bands >= 4 ? s[3] : 255, s[0], s[1], s[2]);
                else
                    d[x] = premultipliedPixel(bands == 2 ? s[1] : 255, s[0], s[0], s[0]);
            }
            rows.place(y);
        }
        return 0;
    };
    std::atomic<bool> failed{false};
    const VImage watched(vips_image_new());
    if (vips_image_pipelinev(watched.get(), image->dhint, image, nullptr) != 0 ||
        vips_image_generate(watched.get(), vips_start_one, watchedStrip, vips_stop_one, image, &failed) != 0)
        return false;
    return vips_sink_disc(watched.get(), write, &rows) == 0 && !failed;
}

// A JPEG's or PNG's orientation is read by the code that reads it for their
// header and their decode in the editor, so that all three agree. A JPEG's
// is read from the file again: the library keeps the first segment that
// starts "Exif", which need not be the Exif block.
int orientationOf(VipsImage* image, const Format& format, const std::filesystem::path& path) {
    if (format.name == "JPEG") return jpegFileOrientation(path);
    if (format.name != "PNG") return vips_image_get_orientation(image);
    const void* exif = nullptr;
    std::size_t bytes = 0;
    if (!vips_image_get_typeof(image, VIPS_META_EXIF_NAME) ||
        vips_image_get_blob(image, VIPS_META_EXIF_NAME, &exif, &bytes) != 0)
        return 1;
    return exifOrientation(static_cast<const unsigned char*>(exif), bytes);
}

// The format `path` is read as, or why there is none.
const Format* formatOf(const std::filesystem::path& path, std::string_view head, std::string& why) {
    if (!started()) {
        why = "the picture library could not start";
        return nullptr;
    }
    const char* loader = vips_foreign_find_load(path.c_str());
    const Format* format = loader ? formatOf(loader) : nullptr;
    // Loaders tried and refused leave their messages behind.
    vips_error_clear();
    if (format) return format;
    if (picture_formats::isMovie(head))
        why = picture_formats::movieFailure;
    else if (const Format* damaged = picture_formats::bySignature(head))
        why = std::string(damaged->name) + " data could not be decoded";
    else
        why = "it is not a picture format Klipo reads";
    return nullptr;
}

}  // namespace

ImageFile::Read VipsPictureReader::read(const std::filesystem::path& path, std::string_view head,
                                        std::uintmax_t fileBytes, const std::optional<ImageFile::DrawSize>& size,
                                        const std::optional<ImageFile::DrawSize>& most, int threads,
                                        const Declared& declared) {
    // A TIFF read with patches over it: the picture's images read it until
    // they go, before it does.
    std::optional<PatchedFile> patched;
    std::string why;
    const Format* format = formatOf(path, head, why);
    if (!format) return failed(why);
    vips_concurrency_set(std::max(threads, 1));
    VImage image = open(path, *format, 1.0);
    if (!image) return undecodable(*format, path);
    if (format->page && size) {
        // The page's size in points decides the scale that covers the size asked.
        const double scale = std::max(size->width / image->Xsize, size->height / image->Ysize);
        if (scale > 0 && std::isfinite(scale) && scale != 1.0) {
            auto pixels = [scale](int side) { return static_cast<long long>(std::min(std::ceil(side * scale), 1e15)); };
            if (auto problem = pictureSizeProblem(pixels(image->Xsize), pixels(image->Ysize), fileBytes, true))
                return failed(*problem);
            image = open(path, *format, scale);
            if (!image) return undecodable(*format, path);
        }
    }
    if (auto problem = pictureSizeProblem(image->Xsize, image->Ysize, fileBytes, format->page)) return failed(*problem);
    if (declared) declared(static_cast<long long>(image->Xsize) * image->Ysize);
    if (format->name == "TIFF") {
        DeflateTiffParts::Check parts = DeflateTiffParts::check(path);
        if (!parts.unmade.empty())
            return failed("TIFF data could not be decoded (" + parts.unmade + " decodes past its end)");
        if (!parts.patches.empty()) {
            image = patched.emplace(path, std::move(parts.patches)).open();
            if (!image) return undecodable(*format, path);
        }
    }
    const int orientation = orientationOf(image.get(), *format, path);
    image = toSRGB(std::move(image));
    if (!image) return undecodable(*format, path);
    UprightRows rows(image->Xsize, image->Ysize, orientation);
    if (!copyRows(image.get(), rows)) return undecodable(*format, path);
    if (format->page) return {rows.take(), {}};
    return keptToShow(rows.take(), most);
}

ImageFile::SizeRead VipsPictureReader::readSize(const std::filesystem::path& path, std::string_view head,
                                                std::uintmax_t fileBytes) {
    std::string why;
    const Format* format = formatOf(path, head, why);
    if (!format) return {std::nullopt, why};
    VImage image = open(path, *format, 1.0);
    if (!image) return {std::nullopt, undecodable(*format, path).failure};
    if (auto problem = pictureSizeProblem(image->Xsize, image->Ysize, fileBytes, format->page))
        return {std::nullopt, *problem};
    const bool swaps = orientationSwapsSides(orientationOf(image.get(), *format, path));
    return {ImageFile::PixelSize{swaps ? image->Ysize : image->Xsize, swaps ? image->Xsize : image->Ysize}, {}};
}

}  // namespace klipo
