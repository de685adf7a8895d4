/*
 * Gets a font's PostScript name by loading the file under a size cap and opening its first face
 * from memory, with a FreeType library that lives only for the call.
 */
#include "render/brand/BrandFontFile.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

#include "render/brand/AppFolder.hpp"

namespace klipo {

namespace {
constexpr std::size_t maxFontBytes = std::size_t{64} << 20;
}

std::optional<std::string> BrandFontFile::read(const std::filesystem::path& file) {
    std::optional<std::string> bytes = AppFolder::readRegularFile(file, maxFontBytes);
    if (!bytes) return std::nullopt;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    std::optional<std::string> name;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()), 0, &face) == 0) {
        // Copied into a string now, because FreeType's pointer dies with the face; the face in
        // turn reads from bytes, which must outlive it.
        if (const char* ps = FT_Get_Postscript_Name(face)) name = ps;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return name;
}

}  // namespace klipo
