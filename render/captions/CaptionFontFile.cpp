/*
 * Turns a caption's font name that is really a file path into a font option, in a chain of checks
 * where the first failure yields none. The extension is tested before the disk is touched, and the
 * registry is asked only about a path that exists.
 */
#include "render/captions/CaptionFontFile.hpp"

#include "core/support/Files.hpp"
#include "core/support/Text.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {

namespace fs = std::filesystem;

const std::set<std::string, std::less<>>& CaptionFontFile::extensions() {
    static const std::set<std::string, std::less<>> set{"ttf", "otf", "ttc"};
    return set;
}

bool CaptionFontFile::looksLikePath(std::string_view name) {
    // Trailing slashes go first, since a path ending in one has no file name and so no extension.
    std::string extension = fs::path(withoutTrailingSlashes(Text::trimmed(name))).extension().string();
    // The extension keeps its dot, so "font." gives just "." and is refused.
    if (extension.size() < 2) return false;
    return extensions().count(Text::lowercased(extension.substr(1))) > 0;
}

std::optional<FontOption> CaptionFontFile::option(std::string_view name,
                                                  const std::optional<fs::path>& baseDirectory) {
    std::string trimmed = Text::trimmed(name);
    if (!looksLikePath(trimmed)) return std::nullopt;
    std::error_code error;
    fs::path base = baseDirectory ? *baseDirectory : fs::current_path(error);
    fs::path path(FontRegistry::expandTilde(trimmed));
    if (path.is_relative()) path = base / path;
    // Normalising keeps a trailing slash, which would leave the file name used as id empty.
    path = fs::path(withoutTrailingSlashes(path.lexically_normal().string()));
    if (!fs::exists(path, error)) return std::nullopt;

    auto& registry = FontRegistry::shared();
    registry.registerFontIfNeeded(path.string());
    auto postScriptName = registry.postScriptName(path);
    if (!postScriptName) return std::nullopt;
    return FontOption(path.filename().string(), "File (" + *postScriptName + ")", *postScriptName, path.string());
}

}  // namespace klipo
