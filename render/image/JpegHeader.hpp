#pragma once

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <filesystem>

namespace klipo {

// libjpeg's errors end in a jump back to the reader that set `jump`.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};
// The error manager of a reader or writer whose errors go to `err`: set
// `info.err` to it, then `setjmp(err.jump)` before any other libjpeg call.
// Warnings are quiet, but data that ends early is no picture.
jpeg_error_mgr* jpegErrors(JpegError& err);

// Starts reading a JPEG: the markers its header is read by are kept.
void startJpeg(jpeg_decompress_struct& info, std::FILE* file);

// The orientation of a JPEG whose header libjpeg has read: the first APP1
// segment that is an Exif block ("Exif\0\0", not any that merely starts
// "Exif") gives it. The one rule for a JPEG's header and its pixels,
// wherever they are decoded.
int jpegOrientation(const jpeg_decompress_struct& info);
// The same for a file read for it alone (the picture reader program, whose
// library would take the first segment starting "Exif"); 1 when its header
// cannot be read.
int jpegFileOrientation(const std::filesystem::path& path);

}  // namespace klipo
