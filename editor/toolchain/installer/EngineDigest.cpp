/*
 * Computes the digests as a stream, so a tool is never held in memory whole. The archive's tool
 * arrives in blocks from EngineArchive::readTool, a file on disk through hashFile(), and both end
 * as the same form of hex text, so equal bytes compare equal as strings. copyOf() adds a sink to
 * hashFile() that writes each block just hashed.
 */
#include "editor/toolchain/installer/EngineDigest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <cerrno>
#include <cstdint>
#include <functional>

#include "core/support/Files.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/staging/EngineLayout.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

// write() may take less than it was given: if 40000 of 65536 bytes go out, the loop comes round
// for the other 25536. An interrupted call is repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Hashes the regular file at `path`, handing each block to `sink` too; false
// when `sink` fails, the file can't be read or is over the engine's cap.
bool hashFile(const fs::path& path, QCryptographicHash& hash, const std::function<bool(const char*, std::size_t)>& sink) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the open descriptor, so it concerns the very file that is read.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::uint64_t total = 0;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // An empty file succeeds too, with the digest of no bytes.
        if (n == 0) return true;
        total += static_cast<std::uint64_t>(n);
        // Counts the bytes really read, so a file that grows meanwhile is still stopped, and
        // before the block over the cap reaches the sink.
        if (total > EngineLayout::maxTotalBytes) return false;
        hash.addData(QByteArrayView(buffer, n));
        if (!sink(buffer, static_cast<std::size_t>(n))) return false;
    }
}

}  // namespace

std::optional<std::string> EngineDigest::ofArchiveTool(const fs::path& archive) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool found = EngineArchive::readTool(archive, [&](const char* data, std::size_t size) {
        hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
    });
    if (!found) return std::nullopt;
    return hex(hash.result());
}

std::optional<std::string> EngineDigest::ofFile(const fs::path& file) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hashFile(file, hash, [](const char*, std::size_t) { return true; })) return std::nullopt;
    return hex(hash.result());
}

std::optional<std::string> EngineDigest::copyOf(const fs::path& file, const fs::path& copy) {
    FileDescriptor out{::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
    // Nothing is unlinked here: with O_EXCL a file already at `copy` fails the open, and it isn't
    // this call's to remove.
    if (out.fd < 0) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool copied = hashFile(file, hash, [&](const char* data, std::size_t size) { return writeAll(out.fd, data, size); });
    // A child can't execute a file that is still open for writing.
    if (::close(out.fd) != 0) copied = false;
    // Already closed above; the number may soon belong to another file.
    out.fd = -1;
    if (!copied) {
        ::unlink(copy.c_str());
        return std::nullopt;
    }
    return hex(hash.result());
}

}  // namespace klipo
