#include "core/support/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace klipo {

namespace fs = std::filesystem;

[[noreturn]] static void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0) ::close(fd);
}

namespace {

fs::path folderOf(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

// A hidden file of a fresh name beside `path`, created exclusively; a name
// another writer took is skipped.
int openTemporaryBeside(const fs::path& path, mode_t mode, fs::path& temp) {
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        temp = folderOf(path) / fmt::format(".{}.tmp-{}", path.filename().string(), entropy());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST || attempt >= 16) fail("cannot create file", temp, errno);
    }
}

void syncFolder(const fs::path& folder) {
    FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

std::string readFile(const fs::path& path, std::size_t maxBytes) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) fail("cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("cannot read file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("not a regular file", path, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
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
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    fs::path temp;
    FileDescriptor file{openTemporaryBeside(path, 0644, temp)};
    auto abandon = [&](int error) {
        ::unlink(temp.c_str());
        fail("cannot write file", path, error);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(file.fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The replacement keeps the permissions the user gave the old file.
    if (replacing && ::fchmod(file.fd, existing.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(file.fd) != 0) abandon(errno);
    ::close(file.fd);
    file.fd = -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) abandon(errno);
    // Make the rename itself durable.
    syncFolder(folderOf(path));
}

fs::path createTemporaryFileBeside(const fs::path& destination) {
    fs::path temp;
    FileDescriptor file{openTemporaryBeside(destination, 0644, temp)};
    return temp;
}

void moveFileReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) fail("cannot move file", from, errno);

    FileDescriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0) fail("cannot open file", from, errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) fail("cannot read file", from, errno);
    if (!S_ISREG(info.st_mode)) fail("not a regular file", from, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
    fs::path temp;
    FileDescriptor copy{openTemporaryBeside(to, 0600, temp)};
    auto abandon = [&](int error) {
        ::unlink(temp.c_str());
        fail("cannot move file", from, error);
    };
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(source.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(copy.fd, buffer + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            done += w;
        }
    }
    if (::fchmod(copy.fd, info.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(copy.fd) != 0) abandon(errno);
    ::close(copy.fd);
    copy.fd = -1;
    if (::rename(temp.c_str(), to.c_str()) != 0) abandon(errno);
    syncFolder(folderOf(to));
    ::unlink(from.c_str());
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace klipo
