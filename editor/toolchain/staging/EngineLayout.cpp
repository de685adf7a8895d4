/*
 * Decides by name alone what may be part of the engine; no file is touched. `memberComponents`
 * splits an archive path and lets it through only if each part is a plain name and the first is
 * the tool or a bundle.
 */
#include "editor/toolchain/staging/EngineLayout.hpp"

namespace klipo::EngineLayout {

bool isBundleName(std::string_view name) {
    for (auto bundle : bundles)
        if (name == bundle) return true;
    return false;
}

bool isTopLevelName(std::string_view name) { return name == tool || isBundleName(name); }

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// "./klipo" gives {"klipo"} and "./" an empty list, while "Klipo_klipo.bundle//a" is refused for
// its empty middle part.
std::optional<std::vector<std::string>> memberComponents(std::string_view path) {
    if (path.empty() || path.starts_with('/')) return std::nullopt;
    if (path.starts_with("./")) path.remove_prefix(2);
    else if (path == ".") path = {};
    // Folders are written with a trailing slash.
    if (path.ends_with('/')) path.remove_suffix(1);

    std::vector<std::string> parts;
    if (path.empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (!isPlainName(part)) return std::nullopt;
        parts.emplace_back(part);
        // Checked after adding, so 32 parts pass and the 33rd is refused.
        if (parts.size() > maxDepth) return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!isTopLevelName(parts.front())) return std::nullopt;
    // The tool is a single file; nothing lies below it.
    if (parts.front() == tool && parts.size() > 1) return std::nullopt;
    return parts;
}

}  // namespace klipo::EngineLayout
