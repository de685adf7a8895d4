#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace klipo {

// A file as it was when it was read, so that a later look tells whether it
// is still the same file: its size and modification time, and which file the
// path named (device and inode) and when that file last changed in any way.
// A file replaced within one tick of the modification time at the same size,
// or copied over with its time kept (`cp -p`), is another inode or has
// changed since.
struct FileStamp {
    std::filesystem::path path;
    std::optional<std::filesystem::file_time_type> modified;  // none: missing, unreadable or not a regular file
    std::uintmax_t size = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t changedNs = 0;  // its status change time, in nanoseconds since 1970

    static FileStamp of(const std::filesystem::path& path);
    bool unchanged() const { return *this == of(path); }
    bool operator==(const FileStamp&) const = default;
    auto operator<=>(const FileStamp&) const = default;
};

}  // namespace klipo
