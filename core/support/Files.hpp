#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace klipo {

// Owns a POSIX file descriptor and closes it on every path out of a scope.
struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
};

// Reads a whole regular file (a link is followed to its file). Document paths
// come from outside tools, so a folder, FIFO or device fails at once instead
// of hanging (error code EISDIR or ENODEV), and a file over `maxBytes` fails
// with EFBIG, even one that grows while it is read.
// Throws std::filesystem::filesystem_error.
std::string readFile(const std::filesystem::path& path,
                     std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces `path` atomically: the bytes go to a temporary file in the same
// folder, are flushed to disk, then renamed over the destination. An existing
// file keeps its permissions, and a link has its target replaced. On failure
// the destination is untouched and the temporary removed.
// Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Creates an empty file of a fresh hidden name beside `destination`
// (".<name>.tmp-<random>", mode 0644 less the umask) exclusively, so no
// other writer owns it, and returns its path. Writing there and renaming over
// the destination leaves the old file in place until it is complete.
// Throws std::filesystem::filesystem_error.
std::filesystem::path createTemporaryFileBeside(const std::filesystem::path& destination);

// Moves `from` onto `to`, replacing it. Within one file system this is a
// rename. Across file systems (where rename fails) the bytes are copied to a
// temporary file beside `to`, flushed, renamed over it, and only then is
// `from` removed; on failure `to` is untouched.
// Throws std::filesystem::filesystem_error.
void moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A path text without its trailing slashes; "/" stays "/".
std::string withoutTrailingSlashes(std::string text);

}  // namespace klipo
