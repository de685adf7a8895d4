// The installer helper pkexec runs as root: it places the engine the
// application ships under the system folder. It takes no arguments and
// trusts nothing a user's process could have written: it reads the shipped
// archive itself, from a path fixed at build time, and only when no one but
// root can change that file or any folder on the way to it; it unpacks the
// archive into a private folder of its own and installs from there, into a
// destination reached the same way. Whatever a killed run left is removed
// before the next one installs.
//
// The shipped helper reads no environment variable: its archive and folders
// are fixed when it is built. Its test variant (built with
// KLIPO_INSTALL_ENGINE_TESTING, never installed) takes them from
// KLIPO_INSTALL_ENGINE_TEST_ARCHIVE, KLIPO_INSTALL_ENGINE_TEST_DESTINATION and
// KLIPO_INSTALL_ENGINE_TEST_STAGING, so tests run it as their own user
// against scratch folders; it then trusts only files of root or of that user.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/staging/EngineLayout.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"

namespace {

using klipo::Failure;
using klipo::FileDescriptor;

// What the helper reads and where it writes. It unpacks into a folder only
// root can enter, outside PATH; only the final copies, one temporary entry
// for the tool and for each bundle, are made in the destination, where each
// is renamed into place.
struct Places {
    std::string archive = KLIPO_SHIPPED_ENGINE_ARCHIVE;
    std::string destination = "/usr/local/bin";
    std::string staging = "/var/lib/klipo";
};

// The one folder the helper unpacks into inside the staging folder. A run
// holds the staging folder's lock, so a fixed name can't meet another run's.
constexpr const char* unpackedName = "unpacked";
// Earlier helpers unpacked into folders of this name inside the destination.
constexpr std::string_view earlierPrivateFolder = ".klipo-engine-";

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
// with that mode (`createLast` for the last one) inside the folder just
// checked.
FileDescriptor openFolder(const std::vector<std::string>& parts, std::string& shown, mode_t create = 0,
                          mode_t createLast = 0) {
    FileDescriptor current{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (current.fd < 0) refuseWithErrno("cannot open /");
    checkTrusted(current.fd, "/");
    shown.clear();
    for (const auto& part : parts) {
        shown += '/';
        shown += part;
        const mode_t mode = &part == &parts.back() && createLast != 0 ? createLast : create;
        if (mode != 0 && ::mkdirat(current.fd, part.c_str(), mode) != 0 && errno != EEXIST)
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

// A folder the helper writes into, made when missing (as "mkdir -p" would,
// the last one with `mode`). The walk to it allows sticky shared folders,
// where each entry's owner is checked in turn; the folder itself must be
// writable by its owner alone, or anyone could put another program beside
// the tool or into what is unpacked.
FileDescriptor openOwnFolder(const std::string& path, mode_t mode) {
    std::string shown;
    FileDescriptor folder = openFolder(components(path), shown, 0755, mode);
    struct stat status {};
    if (::fstat(folder.fd, &status) != 0) refuseWithErrno("cannot inspect " + shown);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw Failure(shown + " can be changed by other users");
    return folder;
}

// The folder the archive is unpacked into (mode 0700), removed with
// everything in it on every way out but a kill, which the next run sweeps.
class UnpackFolder {
public:
    explicit UnpackFolder(int staging) : staging_(staging) {
        if (::mkdirat(staging_, unpackedName, 0700) != 0) refuseWithErrno("cannot create the unpack folder");
        folder_ = FileDescriptor{::openat(staging_, unpackedName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (folder_.fd < 0) refuseWithErrno("cannot open the unpack folder");
    }
    ~UnpackFolder() {
        folder_ = FileDescriptor{};
        klipo::StagedEngine::removeTree(staging_, unpackedName);
    }
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;
    int fd() const { return folder_.fd; }

private:
    int staging_;
    FileDescriptor folder_;
};

void install(const Places& places) {
    FileDescriptor archive = openShippedArchive(places.archive);
    FileDescriptor destination = openOwnFolder(places.destination, 0755);
    FileDescriptor staging = openOwnFolder(places.staging, 0700);
    // One run at a time, holding the staging folder: what a killed run left
    // is then never a running install's.
    if (const int error = klipo::StagedEngine::holdAndRemoveLeftovers(
            staging.fd, destination.fd, klipo::StagedEngine::Hold::alone,
            [](const std::string& name) { return name.starts_with(earlierPrivateFolder); })) {
        errno = error;
        refuseWithErrno("cannot lock " + places.staging);
    }
    klipo::StagedEngine::removeTree(staging.fd, unpackedName);
    UnpackFolder unpacked(staging.fd);
    klipo::EngineArchive::unpack(archive.fd, unpacked.fd());
    klipo::StagedEngine::install(unpacked.fd(), destination.fd, ::geteuid());
}

#ifdef KLIPO_INSTALL_ENGINE_TESTING
// All three folders or none: a test never falls back on a system folder.
// Refused through pkexec, which sets PKEXEC_UID.
bool readTestPlaces(Places& places) {
    const char* archive = std::getenv("KLIPO_INSTALL_ENGINE_TEST_ARCHIVE");
    const char* destination = std::getenv("KLIPO_INSTALL_ENGINE_TEST_DESTINATION");
    const char* staging = std::getenv("KLIPO_INSTALL_ENGINE_TEST_STAGING");
    if (std::getenv("PKEXEC_UID") || !archive || !destination || !staging) return false;
    places = Places{archive, destination, staging};
    return true;
}
#endif

}  // namespace

int main(int argc, char**) {
    ::umask(022);
    if (argc != 1) return fail("usage: klipo-install-engine (no arguments)", 2);
    Places places;
#ifdef KLIPO_INSTALL_ENGINE_TESTING
    if (!readTestPlaces(places)) return fail("the test helper takes its three folders, and not through pkexec", 2);
#endif
    try {
        install(places);
    } catch (const Failure& failure) {
        return fail(failure.message(), 1);
    }
    return 0;
}
