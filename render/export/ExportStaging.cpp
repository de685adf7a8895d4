/*
 * Keeps an export's unfinished files in a folder of its own beside the destination, then renames
 * the finished one into place; destroying the object removes whatever is left.
 */
#include "render/export/ExportStaging.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/support/Failure.hpp"

namespace klipo {

namespace fs = std::filesystem;

// Made absolute at once, so a later change of working directory cannot redirect `commit`.
ExportStaging::ExportStaging(const fs::path& destination) : destination_(fs::absolute(destination)) {
    std::error_code ec;
    // A symbolic link is not followed here: one that leads to a folder passes, and the rename
    // replaces the link itself.
    if (fs::is_directory(fs::symlink_status(destination_, ec)))
        throw Failure("Export failed: " + destination_.string() + " is a folder.");
    fs::path parent = destination_.parent_path();
    // Hidden, created exclusively and private (mode 0700).
    std::string pattern = (parent / ".klipo-export-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name into its argument, so it needs a writable, terminated buffer.
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw Failure("Export failed: could not make a temporary folder beside " + destination_.string() + ": " +
                      std::strerror(errno) + ".");
    folder_ = fs::path(name.data());
}

ExportStaging::~ExportStaging() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

fs::path ExportStaging::file(std::string_view name) const { return folder_ / std::string(name); }

void ExportStaging::commit(const fs::path& file) {
    std::error_code ec;
    fs::rename(file, destination_, ec);
    if (ec) throw Failure("Export failed: " + ec.message() + ".");
}

}  // namespace klipo
