/*
 * Makes a private temporary folder, holds a lock on it for the object's life, and sweeps up such
 * folders whose owners are gone. The lock is what the two sides share: the constructor takes it
 * and keeps the descriptor in `hold_`, and `removeLeftovers` removes a folder only after getting
 * the same lock without waiting. Both compare name and descriptor again once locked, because the
 * folder can vanish between opening and locking.
 */
#include "editor/toolchain/installer/TemporaryFolder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "editor/toolchain/staging/StagedEngine.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// What mkdtemp puts in place of "XXXXXX".
constexpr std::size_t suffixSize = 6;

// The length test leaves room for exactly one suffix: with prefix "klipo-", "klipo-a1B2c3" has 6 +
// 6 = 12 characters and passes, while "klipo-a1B2c3.bak" fails.
bool isMadeName(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (!name.starts_with(prefix) || name.size() != prefix.size() + suffixSize) continue;
        const std::string_view suffix = name.substr(prefix.size());
        return suffix.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
               std::string_view::npos;
    }
    return false;
}

// Gives 0 or the errno of flock; a wait broken by a signal starts again.
int lock(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const fs::path& parent, std::string_view prefix) {
    const FileDescriptor into{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Between mkdtemp and the lock another process's sweep may take the new
    // folder, which is then made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Built anew on each attempt, since mkdtemp writes the chosen name over the X's.
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        if (into.fd < 0 || !::mkdtemp(pattern.data())) return;
        const std::string name = fs::path(pattern).filename().string();
        FileDescriptor folder{::openat(into.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (folder.fd < 0) {
            ::unlinkat(into.fd, name.c_str(), AT_REMOVEDIR);
            continue;
        }
        // Where folders can't be locked, no sweep can lock this one either.
        if (lock(folder.fd, LOCK_EX) == 0 && !stillAt(folder.fd, into.fd, name.c_str())) continue;
        // Set only together with `hold_`, so for the destructor a non-empty path means there is a
        // folder to remove.
        path_ = pattern;
        hold_ = std::move(folder);
        return;
    }
}

// Removed while still held, so no sweep meets it half gone.
TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    const FileDescriptor parent{::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const std::string name = path_.filename().string();
    if (parent.fd >= 0 && stillAt(hold_.fd, parent.fd, name.c_str())) StagedEngine::removeTree(parent.fd, name);
}

void TemporaryFolder::removeLeftovers(const fs::path& parent,
                                      std::initializer_list<std::string_view> prefixes) noexcept {
    const FileDescriptor into{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (into.fd < 0) return;
    // Names are gathered first, as removing entries during the walk could change what the iterator
    // still returns.
    std::vector<std::string> names;
    try {
        std::error_code error;
        for (fs::directory_iterator it(parent, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            if (isMadeName(name, prefixes)) names.push_back(std::move(name));
        }
    } catch (...) {
        return;
    }
    for (const auto& name : names) {
        // The mode must be 0700 to the bit: 0755 is passed over, and so is 02700.
        struct stat seen {};
        if (::fstatat(into.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) ||
            seen.st_uid != ::geteuid() || (seen.st_mode & 07777) != 0700)
            continue;
        const FileDescriptor folder{
            ::openat(into.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
        struct stat opened {};
        // The name may have been given to something else between the two calls, so what was opened
        // must be what was inspected.
        if (folder.fd < 0 || ::fstat(folder.fd, &opened) != 0 || !sameFile(seen, opened)) continue;
        // Held by its owner: a run still going.
        if (lock(folder.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (stillAt(folder.fd, into.fd, name.c_str())) StagedEngine::removeTree(into.fd, name);
    }
}

}  // namespace klipo
