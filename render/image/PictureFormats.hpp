#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// The picture formats `ImageFile` reads through the picture library, each
// as the library's loader, a failure and the open dialog name it. Plain data,
// so that the editor can offer the extensions without linking the reader.
struct PictureFormat {
    std::string_view loader;  // the library's loader class; its file loader's name starts so
    std::string_view name;    // as a failure names it
    std::array<std::string_view, 2> extensions;
    // How a file of the format starts (at `signatureAt`), to name the format
    // of a file too damaged for any loader to claim.
    std::array<std::string_view, 2> signatures;
    std::size_t signatureAt = 0;
    bool page = false;  // drawn at the size asked for
};

namespace picture_formats {

using namespace std::string_view_literals;

inline constexpr std::array<PictureFormat, 7> all{{
    {"VipsForeignLoadPng", "PNG", {"png", ""}, {"\x89PNG"sv, ""}},
    {"VipsForeignLoadJpeg", "JPEG", {"jpg", "jpeg"}, {"\xFF\xD8\xFF"sv, ""}},
    {"VipsForeignLoadHeif", "HEIC", {"heic", "heif"}, {"ftyp"sv, ""}, 4},
    {"VipsForeignLoadNsgif", "GIF", {"gif", ""}, {"GIF8"sv, ""}},
    {"VipsForeignLoadTiff", "TIFF", {"tif", "tiff"}, {"II*\0"sv, "MM\0*"sv}},
    {"VipsForeignLoadWebp", "WebP", {"webp", ""}, {"WEBP"sv, ""}, 8},
    {"VipsForeignLoadPdf", "PDF", {"pdf", ""}, {"%PDF"sv, ""}, 0, true},
}};

// The format a file's first bytes announce, or none.
inline const PictureFormat* bySignature(std::string_view head) {
    for (const PictureFormat& f : all)
        for (std::string_view signature : f.signatures)
            if (!signature.empty() && head.size() >= f.signatureAt && head.substr(f.signatureAt).starts_with(signature))
                return &f;
    return nullptr;
}

// Lower-case extensions of every format, in a fixed order.
inline const std::vector<std::string>& extensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const PictureFormat& f : all)
            for (std::string_view e : f.extensions)
                if (!e.empty()) out.emplace_back(e);
        return out;
    }();
    return list;
}

}  // namespace picture_formats

}  // namespace klipo
