/*
 * Takes paths apart and normalises them as text, so that a folder gives the same name with or
 * without a trailing slash.
 */
#include "editor/domain/services/PathComponents.hpp"

#include "core/support/Files.hpp"

namespace klipo {

namespace fs = std::filesystem;

std::string lastPathComponent(const fs::path& path) {
    const std::string text = withoutTrailingSlashes(path.string());
    // Without this case the root would give an empty name.
    if (text == "/") return text;
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string nameWithoutExtension(const fs::path& path) {
    return fs::path(lastPathComponent(path)).stem().string();
}

fs::path standardizedPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Normalising can leave a slash at the end ("/a/b/." becomes "/a/b/"), so it is cut
    // afterwards.
    return fs::path(withoutTrailingSlashes(absolute.lexically_normal().string()));
}

}  // namespace klipo
