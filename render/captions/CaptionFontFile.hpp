#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/typography/FontCatalog.hpp"

namespace klipo {

// A font named by the path of its file (a brand font shipped with the app)
// rather than by a font name: the file is found, registered for the process
// and named by its PostScript name, so that the text engine can then load
// the font by that name.
struct CaptionFontFile {
    // "ttf", "otf", "ttc".
    static const std::set<std::string, std::less<>>& extensions();

    // The trimmed text's last path component has one of `extensions` as its
    // extension, in any letter case.
    static bool looksLikePath(std::string_view name);

    // The font file `name` names, resolved against `baseDirectory` (the
    // current folder when none; a leading "~" starts at the home folder),
    // "." and ".." resolved as text. None when the name is no font path, no
    // file is there, or the file has no PostScript name. The option's id is
    // the file name, its display name "File (<PostScript name>)".
    static std::optional<FontOption> option(std::string_view name,
                                            const std::optional<std::filesystem::path>& baseDirectory);
};

}  // namespace klipo
