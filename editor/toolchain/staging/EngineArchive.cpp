/*
 * Unpacks the engine archive into a folder one entry at a time, or streams just the tool's bytes
 * out of it. `unpack` checks an entry's path, kind and links before creating anything for it, then
 * works through folder descriptors opened component by component, so links below the folder aren't
 * followed. A broken rule or a failed read ends in `Failure`, which `unpack` passes on, leaving
 * what it had written so far, and `readTool` turns into false.
 */
#include "editor/toolchain/staging/EngineArchive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/EngineLayout.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

[[noreturn]] void refuse(const std::string& why) { throw Failure(why); }

// Enables only gzip and tar of libarchive's formats. The reader doesn't take over `fd`, so the
// caller keeps it open for as long as the reader is used.
ArchiveReader openArchive(int fd) {
    ArchiveReader reader(archive_read_new(), &archive_read_free);
    if (!reader) refuse("cannot read the engine archive");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) refuse("cannot open the engine archive");
    return reader;
}

bool nextHeader(archive* reader, archive_entry** entry) {
    int status = archive_read_next_header(reader, entry);
    if (status == ARCHIVE_EOF) return false;
    // A warning still leaves a usable entry; any other status but OK ends the reading.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) refuse("the engine archive is damaged");
    return true;
}

// Streams the current entry's data to `sink`, counting against the total cap.
template <class Sink>
void readData(archive* reader, std::uint64_t& total, Sink&& sink) {
    char buffer[1 << 16];
    for (;;) {
        la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
        if (n < 0) refuse("the engine archive is damaged");
        if (n == 0) return;
        // Counts the unpacked bytes really read, not the size a header states, and does so before
        // the sink sees them. A caller that passes the same `total` for each entry caps their sum.
        total += static_cast<std::uint64_t>(n);
        if (total > EngineLayout::maxTotalBytes) refuse("the engine archive is larger than allowed");
        sink(buffer, static_cast<std::size_t>(n));
    }
}

// Opens, creating where missing, the folder at `parts` below `root`. The
// folder is freshly made and private, but a name the archive already used for
// a file must not turn into a folder.
FileDescriptor openFolder(int root, const std::vector<std::string>& parts, std::size_t count) {
    // Works on a duplicate, so the caller gets a descriptor of its own even when `count` is 0 and
    // the root itself is the answer.
    FileDescriptor current{::fcntl(root, F_DUPFD_CLOEXEC, 0)};
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = parts[i].c_str();
        if (::mkdirat(current.fd, name, 0700) != 0 && errno != EEXIST) refuse("cannot create " + parts[i]);
        FileDescriptor next{::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (next.fd < 0) refuse("the engine archive uses " + parts[i] + " as both file and folder");
        std::swap(current.fd, next.fd);
    }
    return current;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(std::string("cannot write the engine: ") + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void EngineArchive::unpack(const fs::path& archivePath, const fs::path& folder) {
    FileDescriptor archive{::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (archive.fd < 0) refuse("cannot open the engine archive");
    FileDescriptor root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (root.fd < 0) refuse("cannot open the unpack folder");
    unpack(archive.fd, root.fd);
}

void EngineArchive::unpack(int archive, int folder) {
    FileDescriptor root{::fcntl(folder, F_DUPFD_CLOEXEC, 0)};
    if (root.fd < 0) refuse("cannot open the unpack folder");
    ArchiveReader reader = openArchive(archive);

    std::uint64_t total = 0;
    std::size_t entries = 0;
    std::set<std::string> found;
    archive_entry* entry = nullptr;
    while (nextHeader(reader.get(), &entry)) {
        if (++entries > EngineLayout::maxEntries) refuse("the engine archive has more entries than allowed");
        const char* name = archive_entry_pathname(entry);
        std::string shown = name ? name : "";
        auto parts = EngineLayout::memberComponents(shown);
        if (!name || !parts) refuse("the engine archive holds " + shown + ", which is not part of the engine");
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            refuse("the engine archive holds a link: " + shown);
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFDIR && type != AE_IFREG) refuse("the engine archive holds a special file: " + shown);
        // The archive's own "." entry: its folder is the one the caller made.
        if (parts->empty()) {
            if (type != AE_IFDIR) refuse("the engine archive's top entry is not a folder");
            continue;
        }
        const std::string& top = parts->front();
        // True on both sides for the tool as a single file, false on both for a bundle's folder
        // and what lies in it. A folder named "klipo" gives true and false, a plain file named
        // "Klipo_klipo.bundle" false and true, and both are refused.
        if ((top == EngineLayout::tool) != (type == AE_IFREG && parts->size() == 1))
            refuse("the engine archive holds " + shown + " with the wrong kind");
        found.insert(top);

        if (type == AE_IFDIR) {
            openFolder(root.fd, *parts, parts->size());
            continue;
        }
        // The folders above a file are made if no entry named them yet, so a file may come before
        // its folder's own entry.
        FileDescriptor parent = openFolder(root.fd, *parts, parts->size() - 1);
        FileDescriptor file{::openat(parent.fd, parts->back().c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) refuse("the engine archive holds " + shown + " twice");
        readData(reader.get(), total, [&](const char* data, std::size_t size) { writeAll(file.fd, data, size); });
        // Set last, as the file stays 0600 while it is written. The mask turns 0775 and 04755
        // alike into 0755.
        if (::fchmod(file.fd, archive_entry_perm(entry) & 0755) != 0) refuse("cannot set the mode of " + shown);
    }
    // Only three top names get past `memberComponents`, so three different ones in `found` mean
    // that the tool and both bundles were there.
    if (found.size() != 1 + EngineLayout::bundles.size()) refuse("the engine archive lacks the tool or a bundle");
}

// Takes the first regular file named "klipo" and passes over the entries before it without the
// checks `unpack` makes. When the archive breaks off midway, `sink` has already had part of the
// bytes, so what it got counts only if the result is true.
bool EngineArchive::readTool(const fs::path& archivePath,
                             const std::function<void(const char*, std::size_t)>& sink) {
    try {
        FileDescriptor archive{::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC)};
        if (archive.fd < 0) return false;
        ArchiveReader reader = openArchive(archive.fd);
        archive_entry* entry = nullptr;
        while (nextHeader(reader.get(), &entry)) {
            const char* name = archive_entry_pathname(entry);
            auto parts = EngineLayout::memberComponents(name ? name : "");
            if (!parts || parts->size() != 1 || parts->front() != EngineLayout::tool ||
                archive_entry_filetype(entry) != AE_IFREG)
                continue;
            std::uint64_t total = 0;
            readData(reader.get(), total, sink);
            return true;
        }
    } catch (const Failure&) {
    }
    return false;
}

}  // namespace klipo
