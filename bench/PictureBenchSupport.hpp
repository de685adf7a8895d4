// Photos for the picture benches, written by the picture library.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace klipo::bench {

// Bands of colour, bars and fine noise, as a screenshot or a photo has: flat
// areas and detail both.
inline VipsImage* detailedPicture(int w, int h) {
    VipsImage *xy = nullptr, *x = nullptr, *y = nullptr, *noise = nullptr, *bands[3] = {}, *rgb = nullptr,
              *out = nullptr;
    vips_xyz(&xy, w, h, nullptr);
    vips_extract_band(xy, &x, 0, nullptr);
    vips_extract_band(xy, &y, 1, nullptr);
    vips_gaussnoise(&noise, w, h, "sigma", 6.0, "mean", 0.0, nullptr);
    vips_linear1(x, &bands[0], 200.0 / w, 30, nullptr);
    vips_remainder_const1(y, &bands[1], 97, nullptr);
    vips_add(noise, bands[1], &bands[2], nullptr);
    vips_bandjoin(bands, &rgb, 3, nullptr);
    vips_cast_uchar(rgb, &out, nullptr);
    for (VipsImage* i : {xy, x, y, noise, bands[0], bands[1], bands[2], rgb}) g_object_unref(i);
    return out;
}

// The name of photo `i` of a folder `makeJpegUnderNames` (or
// `makePhotoUnderNames` with `extension`) filled.
inline std::filesystem::path photoName(const std::filesystem::path& dir, int i, std::string_view extension = "jpg") {
    return dir / fmt::format("photo{:03}.{}", i, extension);
}

// One photo of `width` × `height`, a JPEG or a PNG as `extension` says, under
// `count` names in `dir` (hard links: the reads key pictures by path, so
// each is read), made in a child process: the picture library's memory stays
// out of the measuring one.
inline int makePhotoUnderNames(const std::filesystem::path& dir, int count, int width, int height,
                               std::string_view extension) {
    if (std::filesystem::exists(photoName(dir, count - 1, extension))) return 0;
    std::filesystem::create_directories(dir);
    const pid_t child = fork();
    if (child == 0) {
        if (VIPS_INIT("klipo-picture-bench")) _exit(1);
        VipsImage* shot = detailedPicture(width, height);
        const std::string first = photoName(dir, 0, extension).string();
        const int rc = extension == "png" ? vips_pngsave(shot, first.c_str(), "strip", TRUE, nullptr)
                                          : vips_jpegsave(shot, first.c_str(), "Q", 85, "strip", TRUE, nullptr);
        g_object_unref(shot);
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    for (int i = 1; i < count; ++i)
        if (!std::filesystem::exists(photoName(dir, i, extension)))
            std::filesystem::create_hard_link(photoName(dir, 0, extension), photoName(dir, i, extension));
    return 0;
}

inline int makeJpegUnderNames(const std::filesystem::path& dir, int count, int width, int height) {
    return makePhotoUnderNames(dir, count, width, height, "jpg");
}

}  // namespace klipo::bench
