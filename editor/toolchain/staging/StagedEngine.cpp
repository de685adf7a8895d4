#include "editor/toolchain/staging/StagedEngine.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/EngineLayout.hpp"

namespace klipo {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw Failure(why); }

// Whether the open folder `inner` lies on the mount of the open folder
// `outer`. Mount ids tell bind mounts of one file system apart, which share
// its device; a kernel too old for them (before 5.8) has only the device.
bool sameMount(int outer, int inner) {
    struct statx a {}, b {};
    const unsigned wanted = STATX_BASIC_STATS | STATX_MNT_ID;
    if (::statx(outer, "", AT_EMPTY_PATH, wanted, &a) != 0 || ::statx(inner, "", AT_EMPTY_PATH, wanted, &b) != 0)
        return false;
    if (a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor) return false;
    if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0) return a.stx_mnt_id == b.stx_mnt_id;
    return (b.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (b.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

[[noreturn]] void refuseWithErrno(const std::string& what, const std::string& name) {
    throw Failure(what + " " + name + ": " + std::strerror(errno));
}

std::string randomSuffix() {
    std::random_device entropy;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 2; ++i) {
        unsigned value = entropy();
        for (int k = 0; k < 8; ++k, value >>= 4) out += hex[value & 0xF];
    }
    return out;
}

// The names an install gives the entries it moves in or out: "." and the
// entry's name, the kind, and 16 hex digits.
constexpr std::string_view newKind = ".new-";
constexpr std::string_view oldKind = ".old-";

std::string temporaryName(const std::string& name, std::string_view kind) {
    return "." + name + std::string(kind) + randomSuffix();
}

std::vector<std::string> namesIn(int folder) {
    int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) refuseWithErrno("cannot list", "a folder");
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        refuseWithErrno("cannot list", "a folder");
    }
    // The duplicate shares the read offset with `folder`.
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        refuseWithErrno("cannot list", "a folder");
    }
    return names;
}

struct Walk {
    uid_t owner;
    std::uint64_t bytes = 0;
    std::size_t entries = 0;
};

// The entry as it stands, refused unless it is a regular file or a folder of
// the owner. A second name for a file would let a root-owned file elsewhere
// be copied out under the tool's name.
struct stat entryStatus(int folder, const std::string& name, const Walk& walk) {
    if (!EngineLayout::isPlainName(name)) refuse("unexpected name " + name);
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) refuseWithErrno("cannot inspect", name);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        refuse(name + " is not a regular file or folder");
    if (status.st_uid != walk.owner) refuse(name + " belongs to another user");
    if (S_ISREG(status.st_mode) && status.st_nlink != 1) refuse(name + " has more than one name");
    return status;
}

// Opens what `seen` described; anything swapped in since is refused.
FileDescriptor openSeen(int folder, const std::string& name, const struct stat& seen, int flags) {
    FileDescriptor file{::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) refuseWithErrno("cannot open", name);
    struct stat now {};
    if (::fstat(file.fd, &now) != 0) refuseWithErrno("cannot inspect", name);
    if (!sameFile(now, seen) || (now.st_mode & S_IFMT) != (seen.st_mode & S_IFMT))
        refuse(name + " changed while it was copied");
    return file;
}

void copyFile(int from, const std::string& name, const struct stat& seen, int to, const std::string& target,
              Walk& walk) {
    FileDescriptor in = openSeen(from, name, seen, O_RDONLY);
    FileDescriptor out{::openat(to, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) refuseWithErrno("cannot create", target);
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            refuseWithErrno("cannot read", name);
        }
        if (n == 0) break;
        walk.bytes += static_cast<std::uint64_t>(n);
        if (walk.bytes > EngineLayout::maxTotalBytes) refuse("the engine is larger than allowed");
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                refuseWithErrno("cannot write", target);
            }
            done += w;
        }
    }
    if (::fchmod(out.fd, seen.st_mode & 0755) != 0) refuseWithErrno("cannot set the mode of", target);
}

void copyFolder(int from, const std::string& name, const struct stat& seen, int to, const std::string& target,
                Walk& walk, std::size_t depth) {
    if (depth > EngineLayout::maxDepth) refuse("the engine's folders are nested too deeply");
    FileDescriptor in = openSeen(from, name, seen, O_RDONLY | O_DIRECTORY);
    if (::mkdirat(to, target.c_str(), 0700) != 0) refuseWithErrno("cannot create", target);
    FileDescriptor out{::openat(to, target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (out.fd < 0) refuseWithErrno("cannot open", target);
    for (const auto& child : namesIn(in.fd)) {
        if (++walk.entries > EngineLayout::maxEntries) refuse("the engine has more entries than allowed");
        struct stat status = entryStatus(in.fd, child, walk);
        if (S_ISDIR(status.st_mode))
            copyFolder(in.fd, child, status, out.fd, child, walk, depth + 1);
        else
            copyFile(in.fd, child, status, out.fd, child, walk);
    }
    if (::fchmod(out.fd, 0755) != 0) refuseWithErrno("cannot set the mode of", target);
}

bool renameWithFlags(int folder, const std::string& from, const std::string& to, unsigned flags) {
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags) == 0;
}

// Puts `temp` in the place of `name` in one step, whatever kind of entry
// `name` was, then removes the old entry.
void swapIn(int folder, const std::string& temp, const std::string& name) {
    if (renameWithFlags(folder, temp, name, RENAME_NOREPLACE)) return;
    if (errno == EEXIST) {
        if (renameWithFlags(folder, temp, name, RENAME_EXCHANGE)) {
            StagedEngine::removeTree(folder, temp);
            return;
        }
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) refuseWithErrno("cannot replace", name);

    // A file system without exchange: move the old entry aside first.
    std::string old = temporaryName(name, oldKind);
    bool movedAside = ::renameat(folder, name.c_str(), folder, old.c_str()) == 0;
    if (!movedAside && errno != ENOENT) refuseWithErrno("cannot replace", name);
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        int error = errno;
        if (movedAside) ::renameat(folder, old.c_str(), folder, name.c_str());
        errno = error;
        refuseWithErrno("cannot replace", name);
    }
    if (movedAside) StagedEngine::removeTree(folder, old);
}

}  // namespace

void StagedEngine::install(int stagingFolder, int destinationFolder, uid_t owner) {
    struct stat folder {};
    if (::fstat(stagingFolder, &folder) != 0) refuseWithErrno("cannot inspect", "the staging folder");
    if (!S_ISDIR(folder.st_mode)) refuse("the staging folder is not a folder");
    if (folder.st_uid != owner) refuse("the staging folder belongs to another user");
    if ((folder.st_mode & 07777) != 0700) refuse("the staging folder is not private");

    std::vector<std::string> names = namesIn(stagingFolder);
    std::vector<std::string> expected{std::string(EngineLayout::tool)};
    for (auto bundle : EngineLayout::bundles) expected.emplace_back(bundle);
    if (names.size() != expected.size()) refuse("the staging folder must hold exactly the tool and its two bundles");
    for (const auto& name : names)
        if (!EngineLayout::isTopLevelName(name)) refuse("unexpected entry " + name);

    Walk walk{owner};
    std::vector<std::pair<std::string, std::string>> staged;  // final name, temporary name
    try {
        for (const auto& name : expected) {
            ++walk.entries;
            struct stat status = entryStatus(stagingFolder, name, walk);
            std::string temp = temporaryName(name, newKind);
            staged.emplace_back(name, temp);
            if (name == EngineLayout::tool) {
                if (!S_ISREG(status.st_mode)) refuse("the tool is not a regular file");
                copyFile(stagingFolder, name, status, destinationFolder, temp, walk);
            } else {
                if (!S_ISDIR(status.st_mode)) refuse(name + " is not a folder");
                copyFolder(stagingFolder, name, status, destinationFolder, temp, walk, 1);
            }
        }
        // Renamed entries must not turn up empty after a crash.
        if (::syncfs(destinationFolder) != 0) refuseWithErrno("cannot flush", "the destination");
        while (!staged.empty()) {
            swapIn(destinationFolder, staged.front().second, staged.front().first);
            staged.erase(staged.begin());
        }
    } catch (...) {
        for (const auto& entry : staged) removeTree(destinationFolder, entry.second);
        throw;
    }
}

void StagedEngine::copyBundles(int toolFolder, int folder, uid_t owner) {
    Walk walk{owner};
    for (auto bundle : EngineLayout::bundles) {
        const std::string name(bundle);
        ++walk.entries;
        struct stat status = entryStatus(toolFolder, name, walk);
        if (!S_ISDIR(status.st_mode)) refuse(name + " is not a folder");
        copyFolder(toolFolder, name, status, folder, name, walk, 1);
    }
}

void StagedEngine::removeTree(int folder, const std::string& name) noexcept {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    FileDescriptor inner{::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    // A mount inside (a bind mount too) is another file system's, or another
    // place's of this one: it is emptied by nobody here, and as a mount
    // point it cannot be removed either.
    if (inner.fd >= 0 && !sameMount(folder, inner.fd)) return;
    if (inner.fd >= 0) {
        try {
            for (const auto& child : namesIn(inner.fd)) removeTree(inner.fd, child);
        } catch (...) {
        }
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

bool StagedEngine::isTemporaryName(std::string_view name) {
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    for (auto kind : {newKind, oldKind}) {
        const std::size_t at = name.rfind(kind);
        if (at == std::string_view::npos) continue;
        const std::string_view suffix = name.substr(at + kind.size());
        if (suffix.size() == 16 && suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
            EngineLayout::isTopLevelName(name.substr(0, at)))
            return true;
    }
    return false;
}

void StagedEngine::removeEntries(int folder, const std::function<bool(const std::string&)>& matches) noexcept {
    try {
        for (const auto& name : namesIn(folder))
            if (matches(name)) removeTree(folder, name);
    } catch (...) {
    }
}

int StagedEngine::holdAndRemoveLeftovers(int lockFolder, int folder, Hold hold,
                                         const std::function<bool(const std::string&)>& alsoLeftover) noexcept {
    auto lock = [&](int operation) {
        while (::flock(lockFolder, operation) != 0)
            if (errno != EINTR) return errno;
        return 0;
    };
    if (const int error = lock(hold == Hold::alone ? LOCK_EX : LOCK_EX | LOCK_NB)) {
        // Another install is running: its entries can't be told from leftovers.
        if (hold == Hold::besideOthers && error == EWOULDBLOCK) return lock(LOCK_SH);
        return error;
    }
    removeEntries(folder, [&](const std::string& name) {
        return isTemporaryName(name) || (alsoLeftover && alsoLeftover(name));
    });
    // Shared from here: one install starting meanwhile finds this one running.
    // The lock lapses for a moment on the way, while this one has no entries yet.
    return hold == Hold::besideOthers ? lock(LOCK_SH) : 0;
}

}  // namespace klipo
