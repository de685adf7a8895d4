#include "core/support/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/support/Failure.hpp"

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

void syncFolder(const fs::path& folder) {
    FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// `fd` is still the file `path` leads to (no one removed or replaced it).
bool stillAt(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(held, named);
}

// Removes `path` only while it still leads to the file open at `fd`.
bool unlinkIfStillAt(int fd, const fs::path& path) {
    return fd >= 0 && stillAt(fd, path) && ::unlink(path.c_str()) == 0;
}

std::atomic<FileLockFunction> lockFunction{nullptr};
std::atomic<StaleFileHook> staleHook{nullptr};

void judgedStale(const fs::path& path) {
    if (const StaleFileHook hook = staleHook.load(std::memory_order_relaxed)) hook(path);
}

// Takes the lock (LOCK_EX or LOCK_SH) without waiting: 0, or the reason it
// failed. Only EWOULDBLOCK means that someone holds the file.
int lockWithoutWaiting(int fd, int operation) {
    const FileLockFunction lock = lockFunction.load(std::memory_order_relaxed);
    for (;;) {
        if ((lock ? lock(fd, operation | LOCK_NB) : ::flock(fd, operation | LOCK_NB)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// The lock a clean-up judges a file by. NFS turns flock into a POSIX lock,
// and an exclusive one needs a descriptor open for writing, which a file of
// another user's may refuse; a shared one tells a held file apart as well,
// since its writer holds it exclusively.
int lockToJudge(int fd) {
    const int error = lockWithoutWaiting(fd, LOCK_EX);
    return error == EBADF ? lockWithoutWaiting(fd, LOCK_SH) : error;
}

void sayUnlockable(const fs::path& folder, int error) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard guard(mutex);
        // Bounded: past the bound a folder may be named again.
        if (said.size() >= 64) said.clear();
        if (!said.insert(folder.string()).second) return;
    }
    const std::string line = fmt::format(
        "[Klipo] The folder {} cannot be locked ({}): its files being written are told apart by process instead.\n",
        folder.string(), std::strerror(error));
    std::fputs(line.c_str(), stderr);
}

constexpr std::string_view holderPrefix = ".klipo-holder-";

fs::path recordOf(const fs::path& path) {
    return path.parent_path() / (std::string(holderPrefix) + path.filename().string());
}

// One word of a small system file; none when it cannot be read.
std::string wordIn(const char* path) {
    try {
        std::string text = readFile(path, 256);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (text.find_first_of(" \t\n") != std::string::npos) return {};
        return text;
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

// This machine and its boot, which with a process id name a writer. The
// machine is its id and its name: containers of one image share the id but
// not their process ids.
const std::string& thisHost() {
    static const std::string host = [] {
        std::string id;
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
            if (id.empty()) id = wordIn(path);
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
        std::string text = (id.empty() ? "-" : id) + "@" + name;
        for (char& c : text)
            if (c == ' ' || c == '\t' || c == '\n') c = '_';
        return text;
    }();
    return host;
}

const std::string& thisBoot() {
    static const std::string boot = [] {
        std::string id = wordIn("/proc/sys/kernel/random/boot_id");
        return id.empty() ? std::string("-") : id;
    }();
    return boot;
}

// The pid namespace process ids are told in: a container sharing the host's
// name, or a sandbox, has its own, where ids name other processes.
const std::string& thisPidNamespace() {
    static const std::string space = [] {
        struct stat info {};
        return ::stat("/proc/self/ns/pid", &info) == 0 ? fmt::format("{}", info.st_ino) : std::string("-");
    }();
    return space;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; (at = text.find_first_not_of(" \t\n", at)) != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The kernel's first pid namespace, which every other descends from, has
// this inode wherever it runs.
constexpr std::string_view initialPidNamespace = "4026531836";

// A process's ids in the pid namespaces from /proc's own down to its own
// (its NSpid line); none when its status cannot be read, empty when it
// ended meanwhile. Anyone may read it.
std::optional<std::vector<long long>> namespaceIDs(const fs::path& process) {
    std::string status;
    try {
        status = readFile(process / "status", 1 << 16);
    } catch (const fs::filesystem_error& error) {
        if (error.code().value() == ENOENT || error.code().value() == ESRCH) return std::vector<long long>{};
        return std::nullopt;
    }
    const std::size_t line = status.find("\nNSpid:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t from = line + 7;
    std::vector<long long> ids;
    for (std::string_view word : wordsOf(std::string_view(status).substr(from, status.find('\n', from) - from))) {
        long long id = 0;
        if (std::from_chars(word.data(), word.data() + word.size(), id).ec != std::errc()) return std::nullopt;
        ids.push_back(id);
    }
    if (ids.empty()) return std::nullopt;
    return ids;
}

// Whether a process whose pid namespace is `space` (its inode) has the id
// `pid` there, as /proc shows it: none when /proc cannot tell. Passed over
// without a look at their namespace (which may be closed to us): processes
// of /proc's own namespace where that is ours (the record names another),
// and those of another user than `owner`, the record's, since a writer
// makes its record as itself.
std::optional<bool> livesInNamespace(std::string_view space, long long pid, uid_t owner) {
    const std::optional<std::vector<long long>> own = namespaceIDs("/proc/self");
    if (!own || own->empty()) return std::nullopt;
    const bool procIsOurs = own->size() == 1;
    FileDescriptor proc{::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const int listed = proc.fd >= 0 ? ::dup(proc.fd) : -1;
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0) ::close(listed);
        return std::nullopt;
    }
    std::optional<bool> lives = false;
    bool seen = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (!entry) {
            if (errno != 0) lives = std::nullopt;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const std::optional<std::vector<long long>> ids = namespaceIDs(fs::path("/proc") / name);
        if (!ids) lives = std::nullopt;
        // Ended meanwhile, or of our own namespace.
        if (!ids || ids->empty() || (procIsOurs && ids->size() == 1)) continue;
        struct stat process {}, ns {};
        if (::fstatat(proc.fd, entry->d_name, &process, 0) != 0) {
            if (errno != ENOENT && errno != ESRCH) lives = std::nullopt;
            continue;
        }
        if (process.st_uid != owner) continue;
        if (::fstatat(proc.fd, fmt::format("{}/ns/pid", name).c_str(), &ns, 0) != 0) {
            if (errno != ENOENT && errno != ESRCH) lives = std::nullopt;
            continue;
        }
        if (fmt::format("{}", ns.st_ino) != space) continue;
        seen = true;
        if (ids->back() == pid) {
            lives = true;
            break;
        }
    }
    ::closedir(entries);
    // No process of it here: it ended, or it is no namespace below ours (a
    // sandbox's own clean-up meeting the host's writer), which only the
    // initial namespace, above all others, rules out.
    if (lives == false && !seen && thisPidNamespace() != initialPidNamespace) return std::nullopt;
    return lives;
}

// The writer a record names is surely gone: it ran on this machine, in an
// earlier boot, or in this boot as a process that no longer exists in the
// pid namespace it names (its locks failed, so nothing but its life can
// speak for it). Another machine's writer, one whose boot or namespace is
// unknown, or a record or process list that cannot be read, counts as
// alive. Records of earlier versions name no namespace; their process ids
// are taken as ours.
bool recordedWriterGone(int recordFd) {
    char text[512];
    ssize_t n;
    while ((n = ::pread(recordFd, text, sizeof text, 0)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    const std::vector<std::string_view> words = wordsOf(std::string_view(text, std::size_t(n)));
    if (words.size() < 3) return false;
    long long pid = 0;
    const std::string_view pidText = words[2];
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (error != std::errc() || end != pidText.data() + pidText.size() || pid <= 0) return false;
    const std::string_view host = words[0], boot = words[1];
    if (host != thisHost() || thisBoot() == "-" || boot == "-") return false;
    if (boot != thisBoot()) return true;
    if (words.size() < 4 || (words[3] == thisPidNamespace() && words[3] != "-"))
        return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    if (words[3] == "-") return false;
    struct stat record {};
    if (::fstat(recordFd, &record) != 0) return false;
    return livesInNamespace(words[3], pid, record.st_uid) == false;
}

enum class Writer { unrecorded, alive, gone };

// What the record at `record` says of its writer. A gone record is left open
// in `opened`, so that what is removed is the record that was judged.
Writer judgeRecord(const fs::path& record, FileDescriptor& opened) {
    FileDescriptor file{::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    // A name too long for a record can have none: its writer could not have made one.
    if (file.fd < 0) return errno == ENOENT || errno == ENAMETOOLONG ? Writer::unrecorded : Writer::alive;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return Writer::alive;
    if (!recordedWriterGone(file.fd)) return Writer::alive;
    opened = std::move(file);
    return Writer::gone;
}

fs::path claimedBy(const fs::path& record) {
    return record.parent_path() / record.filename().string().substr(holderPrefix.size());
}

// A record whose file is not there was left by a writer that died before
// making it, or is one being made: it goes once its writer is gone.
bool removeIfOrphanRecord(const fs::path& record) {
    const fs::path claimed = claimedBy(record);
    struct stat info {};
    if (::lstat(claimed.c_str(), &info) == 0) return false;
    FileDescriptor gone;
    if (judgeRecord(record, gone) != Writer::gone) return false;
    judgedStale(claimed);
    return unlinkIfStillAt(gone.fd, record);
}

}  // namespace

bool removeIfStale(const fs::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int error = lockToJudge(file.fd);
    if (error == EWOULDBLOCK) return false;
    // A record speaks for a writer whose locks fail even where ours work: a
    // share may be mounted with locks here and without them elsewhere.
    const fs::path record = recordOf(path);
    FileDescriptor gone;
    switch (judgeRecord(record, gone)) {
    case Writer::alive:
        return false;
    case Writer::unrecorded:
        if (error != 0) return false;
        break;
    case Writer::gone:
        break;
    }
    judgedStale(path);
    // Only the file that was judged goes (under its lock where there is
    // one), never one a writer has made under the name since.
    if (!unlinkIfStillAt(file.fd, path)) return false;
    unlinkIfStillAt(gone.fd, record);
    return true;
}

void setFileLockFunctionForTesting(FileLockFunction lock) { lockFunction.store(lock); }

void setBeforeStaleRemovalForTesting(StaleFileHook hook) { staleHook.store(hook); }

HeldFile HeldFile::create(const fs::path& path, bool reclaimStale) {
    // A clean-up between our create and our lock may take the new file: the
    // name then leads elsewhere and we start again.
    for (int attempt = 0;; ++attempt) {
        FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (file.fd < 0) {
            const int error = errno;
            if (error == EEXIST && reclaimStale && attempt < 4 && removeIfStale(path)) continue;
            fail("cannot create file", path, error);
        }
        const int error = lockWithoutWaiting(file.fd, LOCK_EX);
        if (error == 0 && stillAt(file.fd, path)) return HeldFile(path, std::move(file));
        if (error != 0 && error != EWOULDBLOCK) {
            // No locks here. The file goes and is made again after its
            // record, so that it never stands without one should we die.
            sayUnlockable(folderOf(path), error);
            unlinkIfStillAt(file.fd, path);
            return createRecorded(path, reclaimStale);
        }
        if (attempt >= 4) fail("cannot create file", path, EEXIST);
    }
}

HeldFile HeldFile::createRecorded(const fs::path& path, bool reclaimStale) {
    const fs::path recordPath = recordOf(path);
    for (int attempt = 0;; ++attempt) {
        FileDescriptor record{
            ::open(recordPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (record.fd < 0) {
            // Another writer's record: the name is taken while it lives.
            const int error = errno;
            if (error == EEXIST && reclaimStale && attempt < 4 &&
                (removeIfStale(path) || removeIfOrphanRecord(recordPath)))
                continue;
            fail("cannot create file", path, error);
        }
        const std::string text =
            fmt::format("{} {} {} {}\n", thisHost(), thisBoot(), ::getpid(), thisPidNamespace());
        if (::write(record.fd, text.data(), text.size()) != ssize_t(text.size())) {
            const int error = errno ? errno : EIO;
            ::unlink(recordPath.c_str());
            fail("cannot create file", path, error);
        }
        FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (file.fd < 0) {
            // A file there without a record cannot be judged: it stays.
            const int error = errno;
            unlinkIfStillAt(record.fd, recordPath);
            fail("cannot create file", path, error);
        }
        HeldFile held(path, std::move(file));
        held.recordPath_ = recordPath;
        held.record_ = std::move(record);
        return held;
    }
}

HeldFile HeldFile::beside(const fs::path& destination) {
    const fs::path folder = folderOf(destination);
    removeStaleHiddenFiles(folder);
    // The name keeps within the usual 255-byte limit whatever the destination's.
    const std::string name = destination.filename().string().substr(0, 200);
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        const fs::path temp = folder / fmt::format("{}tmp-{:08x}{:08x}-{}", hiddenFilePrefix, entropy(), entropy(), name);
        try {
            return create(temp);
        } catch (const fs::filesystem_error& error) {
            if (error.code() != std::errc::file_exists || attempt >= 16)
                fail("cannot create file", destination, error.code().value());
        }
    }
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        removeIfStillOurs();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        recordPath_ = std::move(other.recordPath_);
        record_ = std::move(other.record_);
    }
    return *this;
}

HeldFile::~HeldFile() { removeIfStillOurs(); }

void HeldFile::removeIfStillOurs() {
    unlinkIfStillAt(file_.fd, path_);
    file_ = FileDescriptor();
    dropRecord();
}

// The record goes after its file, so the file never stands without one.
void HeldFile::dropRecord() {
    unlinkIfStillAt(record_.fd, recordPath_);
    record_ = FileDescriptor();
}

void HeldFile::commitTo(const fs::path& destination) {
    // The mode goes to the file that will stand at the destination: the held
    // one, or whatever a move put at its name since.
    FileDescriptor moved;
    int target = file_.fd;
    if (!stillAt(target, path_)) {
        moved = FileDescriptor{::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        target = moved.fd;
    }
    struct stat existing {}, own {};
    if (target >= 0 && ::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fstat(target, &own) == 0 && S_ISREG(own.st_mode) && ::fchmod(target, existing.st_mode & 07777) != 0)
        fail("cannot write file", destination, errno);
    // Renamed while still locked: no clean-up can take it on the way.
    if (::rename(path_.c_str(), destination.c_str()) != 0) fail("cannot write file", destination, errno);
    file_ = FileDescriptor();
    dropRecord();
}

void HeldFile::release() {
    file_ = FileDescriptor();
    dropRecord();
}

void removeStaleHiddenFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(holderPrefix))
            removeIfOrphanRecord(it->path());
        else if (name.starts_with(hiddenFilePrefix))
            removeIfStale(it->path());
    }
}

std::vector<fs::path> entriesTakingName(const fs::path& path) {
    std::vector<fs::path> entries;
    struct stat info {};
    for (const fs::path& entry : {path, recordOf(path)})
        if (::lstat(entry.c_str(), &info) == 0) entries.push_back(entry);
    return entries;
}

void makeWayForWriter(const fs::path& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !(S_ISREG(existing.st_mode) && existing.st_nlink == 1))
        ::unlink(path.c_str());
}

void refuseReadOnly(const fs::path& destination) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && !(existing.st_mode & S_IWUSR))
        throw Failure(fmt::format("\"{}\" is read-only.", destination.filename().string()));
}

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
    refuseReadOnly(path);
    HeldFile temp = HeldFile::beside(path);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(temp.fd(), data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", path, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd()) != 0) fail("cannot write file", path, errno);
    // The replacement keeps the permissions the user gave the old file.
    temp.commitTo(path);
    // Make the rename itself durable.
    syncFolder(folderOf(path));
}

void moveFileReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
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
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(copy.fd(), buffer + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            done += w;
        }
    }
    if (::fchmod(copy.fd(), info.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(copy.fd()) != 0) abandon(errno);
    if (::rename(copy.path().c_str(), to.c_str()) != 0) abandon(errno);
    copy.release();
    syncFolder(folderOf(to));
    ::unlink(from.c_str());
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

FileStamp FileStamp::of(const fs::path& path) {
    FileStamp stamp{path, std::nullopt, 0};
    // One look: the fields of two would mix two files if one replaced the
    // other between them.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    using std::chrono::nanoseconds, std::chrono::seconds;
    const auto since1970 = [](const timespec& t) { return nanoseconds(seconds(t.tv_sec)) + nanoseconds(t.tv_nsec); };
    stamp.modified = std::chrono::file_clock::from_sys(std::chrono::sys_time<nanoseconds>(since1970(st.st_mtim)));
    stamp.size = std::uintmax_t(st.st_size);
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.changedNs = since1970(st.st_ctim).count();
    return stamp;
}

fs::path executableFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

}  // namespace klipo
