/*
 * Filesystem access for the brand readers, in which a file or folder that cannot be used comes
 * back as false, none or a shorter list instead of an exception. The checks on single entries ask
 * symlink_status, which describes a link itself, while isFolder asks is_directory, which looks
 * through one. fileInside only vets a name and gives back a path, so its caller still has to open
 * the file.
 */
#include "render/brand/AppFolder.hpp"

#include <algorithm>
#include <system_error>

#include "core/support/Files.hpp"
#include "core/support/Text.hpp"

namespace klipo::AppFolder {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<Entry> walk(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error, a missing folder included, ends the loop and keeps the entries gathered so far.
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        fs::file_status status = it->symlink_status(typeError);
        if (typeError || fs::is_symlink(status)) continue;
        Entry e;
        e.path = it->path();
        e.isDirectory = fs::is_directory(status);
        e.isRegularFile = fs::is_regular_file(status);
        if (e.isRegularFile) {
            std::error_code sizeError;
            e.size = it->file_size(sizeError);
            if (sizeError) e.size = 0;
        }
        entries.push_back(std::move(e));
    }
    // Paths compare component by component, so a folder's contents stay together: "a/b" comes
    // before "a-b", although '-' precedes '/' as text.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return std::nullopt;
    try {
        return readFile(path, maxBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> fileInside(const fs::path& folder, const std::string& entry) {
    fs::path relative(entry);
    if (entry.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    for (const fs::path& part : relative)
        if (part == "..") return std::nullopt;
    // No step below the folder may be a link: it could lead anywhere.
    fs::path at = folder;
    std::error_code ec;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        at /= part;
        if (fs::is_symlink(fs::symlink_status(at, ec)) || ec) return std::nullopt;
    }
    // An entry such as "." adds no step and leaves the folder itself here, which this test
    // refuses.
    if (!fs::is_regular_file(fs::symlink_status(at, ec)) || ec) return std::nullopt;
    return at;
}

std::string lowercaseExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return Text::lowercased(ext);
}

}  // namespace klipo::AppFolder
