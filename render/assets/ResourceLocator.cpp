/*
 * Tries a checked relative path against an ordered list of folders, which is built once on first
 * use, and returns the first regular file found.
 */
#include "render/assets/ResourceLocator.hpp"

#include <unistd.h>

#include <system_error>

#include "core/support/Files.hpp"

namespace klipo {

namespace fs = std::filesystem;

const std::vector<fs::path>& ResourceLocator::roots() {
    static const std::vector<fs::path> list = [] {
        std::vector<fs::path> out;
        fs::path exe = executableFolder();
        if (!exe.empty()) {
            out.push_back(exe / "resources");
            // With the program in /opt/klipo/bin this is /opt/klipo/share/klipo/resources.
            out.push_back(exe.parent_path() / "share" / "klipo" / "resources");
        }
        out.emplace_back(KLIPO_BUILD_RESOURCES_DIR);
        out.emplace_back(KLIPO_SOURCE_RESOURCES_DIR);
        out.emplace_back("/usr/local/share/klipo/resources");
        out.emplace_back("/usr/share/klipo/resources");
        return out;
    }();
    return list;
}

std::optional<fs::path> ResourceLocator::find(std::string_view relative) {
    fs::path rel(relative);
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    for (const auto& root : roots()) {
        std::error_code ec;
        fs::path candidate = root / rel;
        // Passing ec makes a root that is missing or cannot be read count as a miss instead of
        // throwing.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace klipo
