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

// Opens the shipped archive from "/" one component at a time, never
// following a link, checking each folder and then the file on the descriptor
// that is then read.
FileDescriptor openShippedArchive(const std::string& path) {
    FileDescriptor current{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (current.fd < 0) refuseWithErrno("cannot open /");
    checkTrusted(current.fd, "/");
    const std::vector<std::string> parts = components(path);
    if (parts.empty()) throw Failure(path + " is not a file");
    std::string shown;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        shown += "/" + parts[i];
        FileDescriptor next{::openat(current.fd, parts[i].c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY))};
        if (next.fd < 0) refuseWithErrno("cannot open " + shown);
        checkTrusted(next.fd, shown);
        current = std::move(next);
    }
    struct stat status {};
    if (::fstat(current.fd, &status) != 0 || !S_ISREG(status.st_mode)) throw Failure(shown + " is not a regular file");
    return current;
}

// mkdir -p, one component at a time.
void makeFolders(const std::string& path) {
    std::string prefix;
    for (const auto& part : components(path)) {
        prefix += "/" + part;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) refuseWithErrno("cannot create " + prefix);
    }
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
    makeFolders(destinationPath);
    FileDescriptor destination{::open(destinationPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (destination.fd < 0) refuseWithErrno("cannot open " + destinationPath);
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
