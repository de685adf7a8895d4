// The installer helper pkexec runs as root: it places the engine the
// application ships under the system folder. It takes no arguments and
// trusts nothing a user's process could have written: it reads the shipped
// archive itself, from a path fixed at build time, and only when no one but
// root can change that file or any folder on the way to it; it unpacks the
// archive into a private folder of its own and installs from there.
//
// The shipped helper reads no environment variable: its archive and folders
// are fixed when it is built. Its test variant (built with
// KLIPO_INSTALL_ENGINE_TESTING, never installed) takes them from
// KLIPO_INSTALL_ENGINE_TEST_ARCHIVE and KLIPO_INSTALL_ENGINE_TEST_DESTINATION,
// so tests run it as their own user against scratch folders; it then trusts
// only files of root or of that user.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/staging/EngineLayout.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"

namespace {

using klipo::Failure;
using klipo::FileDescriptor;

// What the helper reads and where it writes.
struct Places {
    std::string archive = KLIPO_SHIPPED_ENGINE_ARCHIVE;
    std::string destination = "/usr/local/bin";
};

int fail(const std::string& why, int status) {
    std::fprintf(stderr, "klipo-install-engine: %s\n", why.c_str());
    return status;
}

[[noreturn]] void refuseWithErrno(const std::string& what) {
    throw Failure(what + ": " + std::strerror(errno));
}

// The components of an absolute path, each a plain name.
std::vector<std::string> components(const std::string& path) {
    if (!path.starts_with('/')) throw Failure(path + " is not an absolute path");
    std::vector<std::string> parts;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!klipo::EngineLayout::isPlainName(part)) throw Failure(path + " is not a plain absolute path");
        parts.push_back(std::move(part));
        start = slash + 1;
    }
    return parts;
}

// Whether only root, or this process's own user, can change the entry. A
// folder others may write into is allowed when it is sticky: they can add
// entries there but not move one they don't own, and every entry on the way
// is checked for its owner in turn.
void checkTrusted(int fd, const std::string& shown) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) refuseWithErrno("cannot inspect " + shown);
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) throw Failure(shown + " belongs to another user");
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)))
        throw Failure(shown + " can be changed by other users");
}

// Opens `name` in the folder `at` without following a link, saying so when
// it is one.
FileDescriptor openEntry(int at, const std::string& name, const std::string& shown, int flags) {
    FileDescriptor entry{::openat(at, name.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (entry.fd >= 0) return entry;
    const int error = errno;
    struct stat status {};
    if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        throw Failure(shown + " is a link");
    errno = error;
    refuseWithErrno("cannot open " + shown);
}

// Opens the folder at `parts` from "/" one component at a time, never
// following a link and checking each folder on the descriptor it then goes
// on from; `shown` becomes its path. With `create`, a missing folder is made
// with that mode inside the folder just checked.
FileDescriptor openFolder(const std::vector<std::string>& parts, std::string& shown, mode_t create = 0) {
    FileDescriptor current{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (current.fd < 0) refuseWithErrno("cannot open /");
    checkTrusted(current.fd, "/");
    shown.clear();
    for (const auto& part : parts) {
        shown += '/';
        shown += part;
        if (create != 0 && ::mkdirat(current.fd, part.c_str(), create) != 0 && errno != EEXIST)
            refuseWithErrno("cannot create " + shown);
        FileDescriptor next = openEntry(current.fd, part, shown, O_DIRECTORY);
        checkTrusted(next.fd, shown);
        current = std::move(next);
    }
    return current;
}

// The shipped archive, checked on the descriptor that is then read.
FileDescriptor openShippedArchive(const std::string& path) {
    std::vector<std::string> parts = components(path);
    if (parts.empty()) throw Failure(path + " is not a file");
    const std::string name = parts.back();
    parts.pop_back();
    std::string shown;
    FileDescriptor folder = openFolder(parts, shown);
    shown += '/';
    shown += name;
    FileDescriptor archive = openEntry(folder.fd, name, shown, O_NONBLOCK);
    checkTrusted(archive.fd, shown);
    struct stat status {};
    if (::fstat(archive.fd, &status) != 0 || !S_ISREG(status.st_mode)) throw Failure(shown + " is not a regular file");
    return archive;
}

// The folder the tool goes into, made when missing (as "mkdir -p" would).
// The walk to it allows sticky shared folders, where each entry's owner is
// checked in turn; the folder itself must be writable by its owner alone, or
// anyone could put another program beside the tool.
FileDescriptor openDestination(const std::string& path) {
    std::string shown;
    FileDescriptor folder = openFolder(components(path), shown, 0755);
    struct stat status {};
    if (::fstat(folder.fd, &status) != 0) refuseWithErrno("cannot inspect " + shown);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw Failure(shown + " can be changed by other users");
    return folder;
}

// A fresh folder of ours (mode 0700) inside the destination, removed with
// everything in it on every way out.
class PrivateFolder {
public:
    PrivateFolder(const std::string& parentPath, int parent) : parent_(parent) {
        std::string pattern = parentPath + "/.klipo-engine-XXXXXX";
        if (!::mkdtemp(pattern.data())) refuseWithErrno("cannot create a private folder in " + parentPath);
        name_ = pattern.substr(parentPath.size() + 1);
        folder_ = FileDescriptor{::openat(parent_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (folder_.fd < 0) refuseWithErrno("cannot open the private folder");
    }
    ~PrivateFolder() {
        folder_ = FileDescriptor{};
        klipo::StagedEngine::removeTree(parent_, name_);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    int fd() const { return folder_.fd; }

private:
    int parent_;
    std::string name_;
    FileDescriptor folder_;
};

void install(const std::string& archivePath, const std::string& destinationPath) {
    FileDescriptor archive = openShippedArchive(archivePath);
    FileDescriptor destination = openDestination(destinationPath);
    PrivateFolder unpacked(destinationPath, destination.fd);
    klipo::EngineArchive::unpack(archive.fd, unpacked.fd());
    klipo::StagedEngine::install(unpacked.fd(), destination.fd, ::geteuid());
}

#ifdef KLIPO_INSTALL_ENGINE_TESTING
// Refused through pkexec all the same, which sets PKEXEC_UID.
bool readTestPlaces(Places& places) {
    if (std::getenv("PKEXEC_UID")) return false;
    if (const char* archive = std::getenv("KLIPO_INSTALL_ENGINE_TEST_ARCHIVE")) places.archive = archive;
    if (const char* destination = std::getenv("KLIPO_INSTALL_ENGINE_TEST_DESTINATION")) places.destination = destination;
    return true;
}
#endif

}  // namespace

int main(int argc, char**) {
    ::umask(022);
    if (argc != 1) return fail("usage: klipo-install-engine (no arguments)", 2);
    Places places;
#ifdef KLIPO_INSTALL_ENGINE_TESTING
    if (!readTestPlaces(places)) return fail("test folders are not taken through pkexec", 2);
#endif
    try {
        install(places.archive, places.destination);
    } catch (const Failure& failure) {
        return fail(failure.message(), 1);
    }
    return 0;
}
