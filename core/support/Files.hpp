#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <limits>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct stat;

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

// Whether two looks at files (stat, fstat) saw the same one: its device and
// inode.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether the entry `name` of the folder open at `folder` (AT_FDCWD: the
// working folder), a link not followed, is still the file or folder open at
// `fd`: no one removed or replaced it since it was opened.
bool stillAt(int fd, int folder, const char* name);
bool stillAt(int fd, const std::filesystem::path& path);

// Reads a whole regular file (a link is followed to its file). Document paths
// come from outside tools, so a folder, FIFO or device fails at once instead
// of hanging (error code EISDIR or ENODEV), and a file over `maxBytes` fails
// with EFBIG, even one that grows while it is read.
// Throws std::filesystem::filesystem_error.
std::string readFile(const std::filesystem::path& path,
                     std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Paths quoted and listed as a sentence names them: "\"a\"", "\"a\" and
// \"b\"", "\"a\", \"b\" and \"c\"".
std::string quotedList(const std::vector<std::filesystem::path>& paths);

// Makes way for a writer that opens `path` and truncates it (FFmpeg's file
// output): a plain file stays, so the lock its maker may hold on it (HeldFile)
// goes on covering what is written; a link, a file with other names, or
// anything but a regular file is removed, so nothing is written through it.
void makeWayForWriter(const std::filesystem::path& path);

// An atomic replace would swap a read-only file for a writable one, so a
// regular file without its owner's write bit is refused (even for root,
// whose writes the bit would not stop). Throws Failure "\"<name>\" is
// read-only.".
void refuseReadOnly(const std::filesystem::path& destination);

// Replaces `path` atomically: the bytes go to a held temporary file in the
// same folder, are flushed to disk, then renamed over the destination. An
// existing file keeps its permissions, and a link has its target replaced. On
// failure the destination is untouched and the temporary removed.
// Throws Failure for a read-only destination (refuseReadOnly), else
// std::filesystem::filesystem_error naming the destination.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` onto `to`, replacing it. Within one file system this is a
// rename. Across file systems (where rename fails) the bytes are copied to a
// temporary file beside `to`, flushed, renamed over it, and only then is
// `from` removed; on failure `to` is untouched.
// Throws std::filesystem::filesystem_error.
void moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A path text without its trailing slashes; "/" stays "/".
std::string withoutTrailingSlashes(std::string text);

// The folder of the running program's executable; empty when it cannot be told.
std::filesystem::path executableFolder();

}  // namespace klipo
