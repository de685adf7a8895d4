/*
 * Sets up libjpeg reads whose fatal errors jump back to the caller, and takes a picture's
 * orientation from its Exif segment. The order is fixed: error manager, setjmp, startJpeg,
 * jpeg_read_header, then jpegOrientation, since markers are kept only if asked for before the
 * header is read. A file read for its orientation alone takes all these steps and yields 1 on
 * failure.
 */
#include "render/image/JpegHeader.hpp"

#include <jerror.h>

#include <algorithm>

#include "render/image/PictureRows.hpp"

namespace klipo {

namespace {

void jpegFail(j_common_ptr info) {
    // Holds only while `mgr` is the first member of JpegError.
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void jpegWarn(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    // Warnings have a negative level; libjpeg carries on after this one, so the flag records it.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

}  // namespace

jpeg_error_mgr* jpegErrors(JpegError& err) {
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegWarn;
    return &err.mgr;
}

void startJpeg(jpeg_decompress_struct& info, std::FILE* file) {
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // Exif
    jpeg_save_markers(&info, JPEG_APP0 + 2, 12);      // enough to tell ICC profile chunks
}

int jpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::equal(m->data, m->data + 6, "Exif\0\0"))
            return exifOrientation(m->data, m->data_length);
    return 1;
}

namespace {

// Out of line, for the setjmp rules.
[[gnu::noinline]] int headerOrientation(std::FILE* file) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        // Also reached if creation fails: `info` starts zeroed, so there is then nothing to free.
        jpeg_destroy_decompress(&info);
        return 1;
    }
    startJpeg(info, file);
    jpeg_read_header(&info, TRUE);
    // Read before the destroy, which frees the marker list.
    const int orientation = jpegOrientation(info);
    jpeg_destroy_decompress(&info);
    return orientation;
}

}  // namespace

int jpegFileOrientation(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return 1;
    const int orientation = headerOrientation(file);
    std::fclose(file);
    return orientation;
}

}  // namespace klipo
