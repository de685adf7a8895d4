/*
 * Reads, writes, moves and checks files through POSIX calls. New content goes into a HeldFile
 * beside the destination, is flushed to disk and only then takes the destination's name, after
 * which the folder is synced so that the new name lasts too. System errors are thrown as
 * filesystem_error with the path, while a read-only destination gives a Failure with a sentence
 * for the user.
 */
#include "core/support/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/support/Failure.hpp"
#include "core/support/HeldFiles.hpp"

namespace klipo {

namespace fs = std::filesystem;

// Takes the error as an argument because some callers choose one themselves, such as EISDIR for a
// folder.
[[noreturn]] static void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test, assigning a descriptor to itself would close it and lose the number.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        // Ownership moves over: the other's destructor must not close the same descriptor again.
        other.fd = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0) ::close(fd);
}

// Inode numbers are unique only within a device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Tells whether the name still leads to the open file. Links are not followed, so a symbolic link
// put in its place counts as a change even if it points to the same file. A failed look at either
// side gives false.
bool stillAt(int fd, int folder, const char* name) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(held, named);
}

bool stillAt(int fd, const fs::path& path) { return stillAt(fd, AT_FDCWD, path.c_str()); }

namespace {

// A bare "clip.mp4" has an empty parent, which cannot be opened; "." stands for the same folder.
fs::path folderOf(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

// Failures are ignored: the file already has its new name by then.
void syncFolder(const fs::path& folder) {
    FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

// One path gives "a", two give "a" and "b", three give "a", "b" and "c", each in its quotes. No
// paths give an empty string.
std::string quotedList(const std::vector<fs::path>& paths) {
    std::string list;
    for (std::size_t i = 0; i < paths.size(); ++i)
        list += fmt::format("{}\"{}\"", i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ", paths[i].string());
    return list;
}

void makeWayForWriter(const fs::path& path) {
    // Only a plain file with a single name may stay for the writer to overwrite. A symbolic link,
    // even a dangling one, or a file with a second hard link is unlinked, since writing through it
    // would change content that is reachable elsewhere.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !(S_ISREG(existing.st_mode) && existing.st_nlink == 1))
        ::unlink(path.c_str());
}

void refuseReadOnly(const fs::path& destination) {
    // Replacing a file by rename asks for permission on the folder, not the file, so the owner's
    // write bit has to be checked here. stat follows links, so the target's bit counts.
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && !(existing.st_mode & S_IWUSR))
        throw Failure(fmt::format("\"{}\" is read-only.", destination.filename().string()));
}

std::string readFile(const fs::path& path, std::size_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait before the type check could
    // refuse it.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) fail("cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("cannot read file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("not a regular file", path, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
    // Refuses before the size is reserved in memory.
    if (static_cast<std::size_t>(info.st_size) > maxBytes) fail("file too large", path, EFBIG);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path, errno);
        }
        if (n == 0) break;
        // The file may grow while it is read. With a limit of 100 and 90 bytes held, a further 20
        // exceed the 10 left. The subtraction cannot wrap, as the held bytes never pass the limit.
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) fail("file too large", path, EFBIG);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void writeFileAtomically(const fs::path& requested, std::string_view bytes) {
    // Replacing a link would leave its target stale; replace the target, as a
    // write in place would have.
    std::error_code linkError;
    fs::path path = fs::is_symlink(requested, linkError) ? fs::weakly_canonical(requested) : requested;
    refuseReadOnly(path);
    HeldFile temp = HeldFile::beside(path);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        ssize_t n = ::write(temp.fd(), data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", path, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The content must be on disk before the name points to it, or a crash could leave the name on
    // an incomplete file.
    if (::fsync(temp.fd()) != 0) fail("cannot write file", path, errno);
    // The replacement keeps the permissions the user gave the old file.
    temp.commitTo(path);
    // Make the rename itself durable.
    syncFolder(folderOf(path));
}

void moveFileReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    // Only a move between file systems goes on to copying; other errors would not be cured by it.
    if (errno != EXDEV) fail("cannot move file", from, errno);

    FileDescriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0) fail("cannot open file", from, errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) fail("cannot read file", from, errno);
    if (!S_ISREG(info.st_mode)) fail("not a regular file", from, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
    HeldFile copy = HeldFile::beside(to);
    auto abandon = [&](int error) { fail("cannot move file", from, error); };
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(source.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        if (n == 0) break;
        // If 40000 of 65536 bytes are taken, the next write starts at offset 40000 with 25536
        // left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(copy.fd(), buffer + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            done += w;
        }
    }
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    if (::fchmod(copy.fd(), info.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(copy.fd()) != 0) abandon(errno);
    if (::rename(copy.path().c_str(), to.c_str()) != 0) abandon(errno);
    copy.release();
    // The source is unlinked only after this, so a crash on the way leaves two copies rather than
    // none.
    syncFolder(folderOf(to));
    ::unlink(from.c_str());
}

// "a//" becomes "a", but "/" stays, since the root has no other name.
std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

fs::path executableFolder() {
    std::error_code ec;
    // On Linux this link names the running program. If it cannot be read, the result is an empty
    // path, which callers must expect.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

}  // namespace klipo
