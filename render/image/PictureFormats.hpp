#pragma once

#include <algorithm>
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

// A file's first bytes, as many as name its format: an ISO media file's
// brands and an app bundle PNG's header are among them.
inline constexpr std::size_t headBytes = 64;

// Why a movie chosen for a picture is not read.
inline constexpr std::string_view movieFailure = "it is a movie, not a picture";

// The brands of an ISO media file's leading "ftyp" box that its first bytes
// hold, the major brand first; none for any other file.
inline std::vector<std::string_view> isoBrands(std::string_view head) {
    if (head.size() < 16 || head.substr(4, 4) != "ftyp") return {};
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(head[std::size_t(i)]);
    const std::size_t end = std::min(head.size(), size < 16 ? std::size_t(16) : size);
    std::vector<std::string_view> brands{head.substr(8, 4)};
    for (std::size_t at = 16; at + 4 <= end; at += 4) brands.push_back(head.substr(at, 4));
    return brands;
}

// The brands of HEIF pictures, their sequences and AVIF, which the HEIF
// loader reads; a file naming one anywhere is a picture, whatever else it
// names.
inline constexpr std::array<std::string_view, 16> heifBrands{
    "heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "heim"sv, "heis"sv, "hevm"sv, "hevs"sv,
    "mif1"sv, "mif2"sv, "msf1"sv, "avif"sv, "avis"sv, "avci"sv, "avcs"sv, "jpgs"sv,
};

// Major brands of movies in the same container: MP4, QuickTime, iTunes
// video, 3GPP, DASH segments, Flash video and camera formats.
inline constexpr std::array<std::string_view, 27> movieBrands{
    "isom"sv, "iso2"sv, "iso3"sv, "iso4"sv, "iso5"sv, "iso6"sv, "iso7"sv, "iso8"sv, "iso9"sv,
    "mp41"sv, "mp42"sv, "mp71"sv, "avc1"sv, "qt  "sv, "M4V "sv, "M4VH"sv, "M4VP"sv, "3gp4"sv,
    "3gp5"sv, "3gp6"sv, "3g2a"sv, "3ge6"sv, "3gs7"sv, "dash"sv, "f4v "sv, "MSNV"sv, "XAVC"sv,
};

template <std::size_t N>
bool among(std::string_view brand, const std::array<std::string_view, N>& brands) {
    return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

inline bool namesHeifBrand(const std::vector<std::string_view>& brands) {
    return std::any_of(brands.begin(), brands.end(), [](std::string_view b) { return among(b, heifBrands); });
}

// Whether a file's first bytes are a movie's: an ISO media file of a movie
// brand naming no picture brand, a QuickTime movie without a "ftyp" box,
// Matroska or WebM, or AVI.
inline bool isMovie(std::string_view head) {
    if (const std::vector<std::string_view> brands = isoBrands(head); !brands.empty())
        return among(brands.front(), movieBrands) && !namesHeifBrand(brands);
    if (head.size() >= 8)
        for (std::string_view atom : {"moov"sv, "mdat"sv, "wide"sv})
            if (head.substr(4, 4) == atom) return true;
    if (head.starts_with("\x1A\x45\xDF\xA3"sv)) return true;
    return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "AVI ";
}

// The format a file's first bytes announce, or none. Of the files that
// start with a "ftyp" box only those of a HEIF brand are HEIC.
inline const PictureFormat* bySignature(std::string_view head) {
    for (const PictureFormat& f : all)
        for (std::string_view signature : f.signatures)
            if (!signature.empty() && head.size() >= f.signatureAt && head.substr(f.signatureAt).starts_with(signature))
                return signature != "ftyp" || namesHeifBrand(isoBrands(head)) ? &f : nullptr;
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
