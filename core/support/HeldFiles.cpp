#include "core/support/HeldFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/support/Files.hpp"
#include "core/support/LogLines.hpp"

namespace klipo {

namespace fs = std::filesystem;

[[noreturn]] static void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

namespace {

fs::path folderOf(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

std::atomic<FileLockFunction> lockFunction{nullptr};
std::atomic<StaleFileHook> staleHook{nullptr};
std::atomic<FileStepHook> stepHook{nullptr};

void judgedStale(const fs::path& path) {
    if (const StaleFileHook hook = staleHook.load(std::memory_order_relaxed)) hook(path);
}

void step(const fs::path& path) {
    if (const FileStepHook hook = stepHook.load(std::memory_order_relaxed)) hook(path);
}

// Removes `path` only while it still leads to the file open at `fd`. Names
// are unlinked, not files: whoever calls this makes sure that no one makes a
// file under `path` again between the look and the unlink.
bool unlinkIfStillAt(int fd, const fs::path& path) {
    if (fd < 0 || !stillAt(fd, path)) return false;
    step(path);
    return ::unlink(path.c_str()) == 0;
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
        "[Klipo] The folder {} cannot be locked ({}): its files being written are told apart by process instead.",
        folder.string(), std::strerror(error));
    LogLines::standardError().write(line);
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

// The namespace of ours at `link` ("/proc/self/ns/pid") by its inode; "-"
// when it cannot be told.
std::string namespaceOfOurs(const char* link) {
    struct stat info {};
    return ::stat(link, &info) == 0 ? fmt::format("{}", info.st_ino) : std::string("-");
}

// The pid namespace process ids are told in: a container sharing the host's
// name, or a sandbox, has its own, where ids name other processes. Not kept:
// a process forked from this one may be in another, and is another writer.
std::string thisPidNamespace() { return namespaceOfOurs("/proc/self/ns/pid"); }

// The user namespace user ids are told in: a sandbox's own maps them to
// other ids outside.
std::string thisUserNamespace() { return namespaceOfOurs("/proc/self/ns/user"); }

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

bool parseWhole(std::string_view text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The numbers after `key` (a line's start, "\nUid:") in `status`; none when
// there is no such line or it holds something else.
std::optional<std::vector<long long>> numbersAfter(std::string_view status, std::string_view key) {
    const std::size_t line = status.find(key);
    if (line == std::string_view::npos) return std::nullopt;
    const std::size_t from = line + key.size();
    std::vector<long long> numbers;
    for (std::string_view word : wordsOf(status.substr(from, status.find('\n', from) - from))) {
        long long number = 0;
        if (!parseWhole(word, number)) return std::nullopt;
        numbers.push_back(number);
    }
    return numbers;
}

// What /proc tells anyone of a process: its ids in the pid namespaces from
// /proc's own down to its own (its NSpid line; empty when it ended
// meanwhile), and its real user id as this process's user namespace sees it.
struct ProcessIDs {
    std::vector<long long> pids;
    long long uid = -1;
};

// None when its status cannot be read.
std::optional<ProcessIDs> processIDs(const fs::path& process) {
    std::string status;
    try {
        status = readFile(process / "status", 1 << 16);
    } catch (const fs::filesystem_error& error) {
        if (error.code().value() == ENOENT || error.code().value() == ESRCH) return ProcessIDs{};
        return std::nullopt;
    }
    const auto pids = numbersAfter(status, "\nNSpid:");
    const auto uids = numbersAfter(status, "\nUid:");
    if (!pids || pids->empty() || !uids || uids->empty()) return std::nullopt;
    return ProcessIDs{*pids, uids->front()};
}

// How far this process's time namespace shifts its boot clock from the
// kernel's, in clock ticks: 0 where there are none. None where it cannot be
// read or is no whole number of ticks, which would make starts round apart.
std::optional<long long> bootShift() {
    std::string text;
    try {
        text = readFile("/proc/self/timens_offsets", 1 << 12);
    } catch (const fs::filesystem_error& error) {
        if (error.code().value() == ENOENT) return 0;
        return std::nullopt;
    }
    const long long perSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<std::vector<long long>> shift = numbersAfter("\n" + text, "\nboottime");
    if (perSecond <= 0 || 1'000'000'000LL % perSecond != 0 || !shift || shift->size() != 2) return std::nullopt;
    const long long tick = 1'000'000'000LL / perSecond;
    if ((*shift)[1] % tick != 0) return std::nullopt;
    return (*shift)[0] * perSecond + (*shift)[1] / tick;
}

// When the process whose /proc entry is `process` started, in clock ticks
// since boot as the kernel counts them, the same wherever it is told from:
// /proc counts on the reader's boot clock, which its time namespace may
// shift. None when it cannot be told; `ended` then says whether the process
// is gone (or hidden from us).
std::optional<long long> startOf(const fs::path& process, bool& ended) {
    ended = false;
    std::string stat;
    try {
        stat = readFile(process / "stat", 1 << 12);
    } catch (const fs::filesystem_error& error) {
        ended = error.code().value() == ENOENT || error.code().value() == ESRCH;
        return std::nullopt;
    }
    // Its second field, its name in parentheses, may hold spaces and ')': the
    // third on follow the last ')'. The start is the 22nd.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return std::nullopt;
    const std::vector<std::string_view> fields = wordsOf(std::string_view(stat).substr(name + 1));
    long long start = 0;
    if (fields.size() < 20 || !parseWhole(fields[19], start) || start < 0) return std::nullopt;
    const std::optional<long long> shift = bootShift();
    if (!shift) return std::nullopt;
    return start - *shift;
}

// When this process started, as its records and parts tell it: with its id,
// it is told from any process given that id later, in its pid namespace or
// in one given the inode of its namespace once that ended. "-" where it
// cannot be told.
std::string thisStart() {
    bool ended = false;
    const std::optional<long long> start = startOf("/proc/self", ended);
    return start ? fmt::format("{}", *start) : std::string("-");
}

// When the process `pid` of our pid namespace started; none when it cannot
// be told. /proc may be a namespace's above ours (a sandbox mounted none of
// its own), where the process has another id: its pidfd tells that one.
// `ended`: the process is gone.
std::optional<long long> startHere(long long pid, bool& ended) {
    ended = false;
    const std::optional<ProcessIDs> own = processIDs("/proc/self");
    if (!own || own->pids.empty()) return std::nullopt;
    if (own->pids.size() == 1) {
        const std::optional<long long> start = startOf(fmt::format("/proc/{}", pid), ended);
        // An entry /proc hides (hidepid) is not one that ended.
        if (!start) ended = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        return start;
    }
#ifdef SYS_pidfd_open
    const FileDescriptor process{int(::syscall(SYS_pidfd_open, pid_t(pid), 0))};
    if (process.fd < 0) {
        ended = errno == ESRCH;
        return std::nullopt;
    }
    std::optional<long long> start;
    try {
        const std::string info = readFile(fmt::format("/proc/self/fdinfo/{}", process.fd), 1 << 12);
        const std::optional<std::vector<long long>> there = numbersAfter("\n" + info, "\nPid:");
        if (there && there->size() == 1 && there->front() > 0)
            start = startOf(fmt::format("/proc/{}", there->front()), ended);
    } catch (const fs::filesystem_error&) {
    }
    // Its id there was its own while it was read only if it is not reaped yet.
    ended = ::syscall(SYS_pidfd_send_signal, process.fd, 0, nullptr, 0) != 0 && errno == ESRCH;
    return ended ? std::nullopt : start;
#else
    return std::nullopt;
#endif
}

// The id `uid`, as we see it, of a process whose user namespace's map is at
// `map`, as that namespace knows it; none where the map does not hold it.
// Read from outside that namespace, a map tells its outer ids as the reader
// sees them.
std::optional<long long> uidInside(const fs::path& map, long long uid) {
    std::string text;
    try {
        text = readFile(map, 1 << 16);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string_view> words = wordsOf(std::string_view(text).substr(at, end - at));
        long long inside = 0, outside = 0, count = 0;
        if (words.size() == 3 && parseWhole(words[0], inside) && parseWhole(words[1], outside) &&
            parseWhole(words[2], count) && uid >= outside && uid - outside < count)
            return inside + (uid - outside);
        at = end + 1;
    }
    return std::nullopt;
}

// The user a record names its writer by: its real user id in its own user
// namespace, and that namespace. A record of an earlier version names none;
// its owner, as we see it, stands for it, since its writer made it as itself.
struct RecordedUser {
    long long uid = -1;  // below 0: unknown
    std::string space;   // empty: `uid` is as we see it
};

// Whether a process of the user `uid` (as we see it), whose pid namespace is
// closed to us, is surely another than the writer `user`. A namespace other
// than ours is compared through the process's own map, which holds the
// writer's id wherever the process is the writer.
bool surelyAnotherUser(const fs::path& process, long long uid, const RecordedUser& user) {
    if (uid < 0 || user.uid < 0) return false;
    if (user.space.empty() || user.space == thisUserNamespace()) return uid != user.uid;
    const std::optional<long long> inside = uidInside(process / "uid_map", uid);
    return inside && *inside != user.uid;
}

// Whether a process whose pid namespace is `space` (its inode) has the id
// `pid` there, as /proc shows it, and started at `started` where that is
// given: none when /proc cannot tell. A process whose namespace is closed to
// us (another user's) leaves it untold only while it may be the writer: it
// has that id, and its user may be the writer's. Processes of /proc's own
// namespace, where that is ours, are passed over (the record names another).
std::optional<bool> livesInNamespace(std::string_view space, long long pid, const RecordedUser& user,
                                     std::optional<long long> started) {
    const std::optional<ProcessIDs> own = processIDs("/proc/self");
    if (!own || own->pids.empty()) return std::nullopt;
    const bool procIsOurs = own->pids.size() == 1;
    // The first namespace sees every other, so there only the writer's id
    // needs a look; elsewhere a process seen in the namespace tells that it
    // is one below ours.
    const bool seesAll = thisPidNamespace() == initialPidNamespace;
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
        const fs::path process = fs::path("/proc") / name;
        const std::optional<ProcessIDs> ids = processIDs(process);
        if (!ids) lives = std::nullopt;
        // Ended meanwhile, or of our own namespace.
        if (!ids || ids->pids.empty() || (procIsOurs && ids->pids.size() == 1)) continue;
        const bool mayBeWriter = ids->pids.back() == pid;
        if (!mayBeWriter && seesAll) continue;
        struct stat ns {};
        if (::fstatat(proc.fd, fmt::format("{}/ns/pid", name).c_str(), &ns, 0) != 0) {
            if (errno != ENOENT && errno != ESRCH && mayBeWriter && !surelyAnotherUser(process, ids->uid, user))
                lives = std::nullopt;
            continue;
        }
        if (fmt::format("{}", ns.st_ino) != space) continue;
        seen = true;
        if (!mayBeWriter) continue;
        bool ended = false;
        const std::optional<long long> start = started ? startOf(process, ended) : std::nullopt;
        if (!started || start == started) {
            lives = true;
            break;
        }
        // One started at another time is another process, given the id since.
        if (!start && !ended) lives = std::nullopt;
    }
    ::closedir(entries);
    // No process of it here: it ended, or it is no namespace below ours (a
    // sandbox's own clean-up meeting the host's writer), which only the
    // initial namespace, above all others, rules out.
    if (lives == false && !seen && !seesAll) return std::nullopt;
    return lives;
}

// The text of the record open at `recordFd`, up to the length no record of
// ours exceeds; empty when it cannot be read.
std::string recordTextOf(int recordFd) {
    char text[512];
    ssize_t n;
    while ((n = ::pread(recordFd, text, sizeof text, 0)) < 0 && errno == EINTR) {
    }
    return n > 0 ? std::string(text, std::size_t(n)) : std::string();
}

// The writer `words` name (a record's: machine, boot, process, pid
// namespace, user as its user namespace knows it, that namespace, its file,
// when the process started) is surely gone: it ran on this machine, in an
// earlier boot, or in this boot as a process that no longer exists in the
// pid namespace it names (its locks failed, so nothing but its life can
// speak for it), or exists there only as another process, started at
// another time. Another machine's writer, one whose boot or namespace is
// unknown, or a process list that cannot be read, counts as alive. Records
// of earlier versions tell no start: a process with the writer's id is
// taken for it. Older ones name no namespace; their process ids are taken
// as ours. Nor do they name the user, which the owner of the record open at
// `recordFd` then stands for. A process started in the writer's clock tick
// is taken for it.
bool writerGone(const std::vector<std::string_view>& words, int recordFd) {
    if (words.size() < 3) return false;
    long long pid = 0;
    if (!parseWhole(words[2], pid) || pid <= 0) return false;
    const std::string_view host = words[0], boot = words[1];
    if (host != thisHost() || thisBoot() == "-" || boot == "-") return false;
    if (boot != thisBoot()) return true;
    std::optional<long long> started;
    if (words.size() >= 8 && words[7] != "-") {
        long long start = 0;
        if (!parseWhole(words[7], start) || start < 0) return false;
        started = start;
    }
    if (words.size() < 4 || (words[3] == thisPidNamespace() && words[3] != "-")) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
        if (!started) return false;
        bool ended = false;
        const std::optional<long long> start = startHere(pid, ended);
        return ended || (start && start != started);
    }
    if (words[3] == "-") return false;
    RecordedUser user;
    if (words.size() >= 6) {
        // Where the writer could not tell its user namespace, its id says nothing.
        if (!parseWhole(words[4], user.uid)) return false;
        if (words[5] == "-") user.uid = -1;
        user.space = words[5];
    } else {
        struct stat record {};
        if (recordFd < 0 || ::fstat(recordFd, &record) != 0) return false;
        user.uid = record.st_uid;
    }
    return livesInNamespace(words[3], pid, user, started) == false;
}

// The writer of the record open at `recordFd` is surely gone. A record
// shows under its name only once whole; one too short to name a writer was
// torn by an earlier version, or a crash of a share's client, and counts as
// alive.
bool recordedWriterGone(int recordFd) {
    const std::string text = recordTextOf(recordFd);
    return writerGone(wordsOf(text), recordFd);
}

// A file of ours that no other name leads to yet, or no more: a record or a
// claimed file being made, to be linked where it is asked for only once
// whole, a file being committed, or a probe of the folder's locks. Its name
// tells its writer, as a record's words do, so that it needs no record:
// ".klipo-part-" + a digest of the machine, its boot, the process, its pid
// namespace, the user, its user namespace, 64 random bits and when the
// process started, by '_'. It blocks no name, and no one makes a file under
// its name again.
constexpr std::string_view partPrefix = ".klipo-part-";

// The machine by a digest of its words (FNV-1a), which may be longer than a
// file's name allows.
const std::string& hostDigest() {
    static const std::string digest = [] {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : thisHost()) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        return fmt::format("{:016x}", hash);
    }();
    return digest;
}

fs::path partIn(const fs::path& folder) {
    std::random_device entropy;
    const std::uint64_t tag = (std::uint64_t(entropy()) << 32) | entropy();
    return folder / fmt::format("{}{}_{}_{}_{}_{}_{}_{:016x}_{}", partPrefix, hostDigest(), thisBoot(), ::getpid(),
                                thisPidNamespace(), ::getuid(), thisUserNamespace(), tag, thisStart());
}

// The writer of the part `name` is surely gone. A name not of this form
// tells nothing: its writer counts as alive. One of an earlier version
// tells no start.
bool partWriterGone(std::string_view name) {
    if (!name.starts_with(partPrefix)) return false;
    name.remove_prefix(partPrefix.size());
    std::vector<std::string_view> words;
    for (std::size_t at = 0;;) {
        const std::size_t end = name.find('_', at);
        words.push_back(name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (words.size() != 7 && words.size() != 8) return false;
    // Another machine's digest stands for no machine we know.
    words[0] = words[0] == hostDigest() ? std::string_view(thisHost()) : std::string_view();
    // Where a record names its file, the random bits name none.
    words[6] = "-";
    return writerGone(words, -1);
}

// The extended attribute in which a file made where locks fail carries the
// token its record names it by: 128 random bits in hex, drawn for that file
// alone. Its inode alone would not do: a file system gives the inode of a
// file removed to the next file it makes, maybe under the same name.
constexpr const char* tokenAttribute = "user.klipo.holder";
constexpr std::size_t tokenLength = 32;

// How a record names a file other than by a token.
constexpr std::string_view handleWord = "handle:", birthWord = "born:";

std::atomic<FileIdentity> strongestIdentity{FileIdentity::token};

// Whether a test leaves the file system `way` (see
// setStrongestFileIdentityForTesting).
bool allowed(FileIdentity way) { return way >= strongestIdentity.load(std::memory_order_relaxed); }

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Whether the file system of the file open at `fd` takes user attributes:
// where it cannot tell, it may.
bool takesTokens(int fd) {
    if (!allowed(FileIdentity::token)) return false;
    return ::fgetxattr(fd, tokenAttribute, nullptr, 0) >= 0 || !unsupported(errno);
}

// The file open at `fd` by its handle, which its file system, exporting it,
// never gives to a file made later under its inode (it holds a generation
// besides the inode): "handle:<type>:<hex>"; empty, with errno set, where it
// gives none. A share's handle is its server's, the same on every machine.
std::string handleOf(int fd) {
    if (!allowed(FileIdentity::handle)) {
        errno = EOPNOTSUPP;
        return {};
    }
    alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) != 0) return {};
    std::string word = fmt::format("{}{}:", handleWord, handle->handle_type);
    for (unsigned i = 0; i < handle->handle_bytes; ++i) word += fmt::format("{:02x}", handle->f_handle[i]);
    return word;
}

// Whether the file system of the file open at `fd` gives handles: where it
// cannot tell, it may. One too large for us to read is none.
bool givesHandles(int fd) {
    return allowed(FileIdentity::handle) && (!handleOf(fd).empty() || (!unsupported(errno) && errno != EOVERFLOW));
}

// The file open at `fd` by its inode and birth time:
// "born:<inode>:<seconds>.<nanoseconds>"; empty where its file system keeps
// no birth time. In `born`, the birth time.
std::string birthOf(int fd, statx_timestamp* born = nullptr) {
    struct statx file {};
    if (!allowed(FileIdentity::birth) || ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &file) != 0 ||
        !(file.stx_mask & STATX_INO) || !(file.stx_mask & STATX_BTIME))
        return {};
    if (born) *born = file.stx_btime;
    return fmt::format("{}{}:{}.{:09}", birthWord, file.stx_ino, file.stx_btime.tv_sec, file.stx_btime.tv_nsec);
}

// Whether the file system of the file open at `fd` keeps birth times: where
// it cannot tell, it may.
bool keepsBirthTimes(int fd) {
    struct statx file {};
    if (!allowed(FileIdentity::birth)) return false;
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &file) != 0 || (file.stx_mask & STATX_BTIME);
}

// The file open at `fd` by its inode alone: a number; empty where it cannot
// be told.
std::string inodeOf(int fd) {
    struct stat file {};
    if (!allowed(FileIdentity::inode)) {
        errno = EOPNOTSUPP;
        return {};
    }
    return ::fstat(fd, &file) == 0 ? fmt::format("{}", file.st_ino) : std::string();
}

// Waits until the clock of the file system of the record open at
// `recordFd`, which stamps it, is past `born`, the birth time of its
// writer's file: a file made later, once that is removed, is born later.
// Where it never is, a file made in the same tick as the writer's, given
// its inode, would look the same. A tick is usually a few milliseconds;
// some file systems stamp in whole seconds or two. Kernels that stamp a
// file finely once its times were read pass it at the second look.
bool clockPassed(int recordFd, const statx_timestamp& born) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
        struct statx record {};
        if (::futimens(recordFd, nullptr) != 0 ||
            ::statx(recordFd, "", AT_EMPTY_PATH, STATX_MTIME, &record) != 0 || !(record.stx_mask & STATX_MTIME))
            return false;
        if (record.stx_mtime.tv_sec > born.tv_sec ||
            (record.stx_mtime.tv_sec == born.tv_sec && record.stx_mtime.tv_nsec > born.tv_nsec))
            return true;
        if (attempt == 0) continue;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// Whether the record open at `recordFd` speaks for the file open at
// `fileFd`: the file its writer made after the record, which it names by
// the token the file carries, by its handle, or by its inode and birth
// time; a file under its name may be another's, made there since by a
// writer whose locks work. By its inode alone, as earlier versions named
// files, a record speaks for a file only where its file system offers none
// of those: a file given the inode of the record's own since would be taken
// for it. A record naming nothing speaks for none: its writer died before
// naming its file, or it is of an earlier version.
bool speaksFor(int recordFd, int fileFd) {
    const std::string text = recordTextOf(recordFd);
    const std::vector<std::string_view> words = wordsOf(text);
    if (words.size() < 7) return false;
    const std::string_view named = words[6];
    if (named.starts_with(handleWord)) return handleOf(fileFd) == named;
    if (named.starts_with(birthWord)) return birthOf(fileFd) == named;
    if (named.size() == tokenLength) {
        char carried[tokenLength + 1];
        const ssize_t length =
            allowed(FileIdentity::token) ? ::fgetxattr(fileFd, tokenAttribute, carried, sizeof carried) : -1;
        return length == ssize_t(tokenLength) && std::string_view(carried, tokenLength) == named;
    }
    const std::string inode = inodeOf(fileFd);
    return !inode.empty() && named == inode && !takesTokens(fileFd) && !givesHandles(fileFd) &&
           !keepsBirthTimes(fileFd);
}

enum class Writer { unrecorded, alive, gone };

// What the record at `record` says of its writer. A gone record is left open
// in `opened`, so that what is removed is the record that was judged.
Writer judgeRecord(const fs::path& record, FileDescriptor& opened) {
    FileDescriptor file{::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    const int error = file.fd < 0 ? errno : 0;
    step(record);
    // A name too long for a record can have none: its writer could not have made one.
    if (file.fd < 0) return error == ENOENT || error == ENAMETOOLONG ? Writer::unrecorded : Writer::alive;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return Writer::alive;
    if (!recordedWriterGone(file.fd)) return Writer::alive;
    opened = std::move(file);
    return Writer::gone;
}

fs::path claimedBy(const fs::path& record) {
    return record.parent_path() / record.filename().string().substr(holderPrefix.size());
}

// What a record of this process says: its writer, then `file`, the word
// naming the file it speaks for, or "-" for none, then when the process
// started, last, where earlier versions read no further.
std::string recordText(std::string_view file) {
    return fmt::format("{} {} {} {} {} {} {} {}\n", thisHost(), thisBoot(), ::getpid(), thisPidNamespace(),
                       ::getuid(), thisUserNamespace(), file, thisStart());
}

// A part of this process (partPrefix), open with `flags`.
struct Part {
    fs::path path;
    FileDescriptor file;
};

// A part made exclusively in `folder`; none, with errno set, when it cannot be.
Part makePart(const fs::path& folder, int flags) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        Part part{partIn(folder), {}};
        part.file = FileDescriptor{::open(part.path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (part.file.fd >= 0) step(part.path);
        if (part.file.fd >= 0 || errno != EEXIST) return part;
    }
    errno = EEXIST;
    return {};
}

// Gives the part `part` the name `path` as well, exclusively, then takes
// its own away: 0, or why not. A share may answer EEXIST to a link it made
// when its first answer was lost: the name leads to the part then.
int linkInPlace(const Part& part, const fs::path& path) {
    if (::link(part.path.c_str(), path.c_str()) != 0) {
        const int error = errno;
        if (!stillAt(part.file.fd, path)) return error;
    }
    step(path);
    unlinkIfStillAt(part.file.fd, part.path);
    return 0;
}

// Writes `text` as the whole of the file open at `fd`, and on to its share's
// server, before any name but its part's leads to it: 0, or why not.
int writeWhole(int fd, std::string_view text) {
    for (;;) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        if (written == ssize_t(text.size())) break;
        if (written >= 0) return EIO;
        if (errno != EINTR) return errno;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes the record `path` of this process, exclusively and whole, naming no
// file: none, with errno set, when it cannot.
FileDescriptor makeRecord(const fs::path& path) {
    Part part = makePart(folderOf(path), O_RDWR);
    if (part.file.fd < 0) return FileDescriptor();
    int error = writeWhole(part.file.fd, recordText("-"));
    step(part.path);
    if (error == 0) error = linkInPlace(part, path);
    if (error == 0) return std::move(part.file);
    unlinkIfStillAt(part.file.fd, part.path);
    errno = error;
    return FileDescriptor();
}

// A token of our own for the file open at `fileFd`, which it now carries;
// empty where it cannot carry one.
std::string tokenFor(int fileFd) {
    if (!allowed(FileIdentity::token)) return {};
    unsigned char bits[tokenLength / 2];
    ssize_t drawn;
    while ((drawn = ::getrandom(bits, sizeof bits, 0)) < 0 && errno == EINTR) {
    }
    if (drawn != ssize_t(sizeof bits)) return {};
    std::string token;
    for (const unsigned char byte : bits) token += fmt::format("{:02x}", byte);
    if (::fsetxattr(fileFd, tokenAttribute, token.data(), token.size(), XATTR_CREATE) != 0) return {};
    return token;
}

// The word by which a record names the file open at `fileFd`, in the
// strongest way its file system offers (FileIdentity's order); empty, with
// errno set, where there is none. The clock is read on the file open at
// `stampFd`. A file no record names, once its writer is gone, is removed
// only by a clean-up whose locks work.
std::string wordNaming(int fileFd, int stampFd) {
    std::string named = tokenFor(fileFd);
    if (named.empty()) named = handleOf(fileFd);
    if (named.empty()) {
        // Named so only once a file made later is surely born later; else by
        // its inode alone, which no clean-up takes where birth times are kept.
        statx_timestamp born{};
        named = birthOf(fileFd, &born);
        if (!named.empty() && !clockPassed(stampFd, born)) named.clear();
    }
    if (named.empty()) named = inodeOf(fileFd);
    if (named.empty() && errno == 0) errno = EIO;
    return named;
}

// A clean-up's hold on removing what the record of a gone writer speaks
// for, from its judgement to its last unlink: the record's own record
// (".klipo-holder-" + its name), of this process. Another clean-up whose
// locks fail is not kept off by the file's lock; without the hold it might
// remove the file and the record meanwhile, a writer make them again, and
// this clean-up's unlink, preempted after its look, take the writer's.
struct RemovalHold {
    fs::path path;
    FileDescriptor file;
    RemovalHold() = default;
    RemovalHold(const RemovalHold&) = delete;
    RemovalHold& operator=(const RemovalHold&) = delete;
    ~RemovalHold() { unlinkIfStillAt(file.fd, path); }

    // False while another clean-up holds it. One a clean-up left as it died
    // goes; where the name would be too long, there is none to take.
    bool take(const fs::path& record) {
        path = recordOf(record);
        for (int attempt = 0; attempt < 2; ++attempt) {
            file = makeRecord(path);
            if (file.fd >= 0 || errno == ENAMETOOLONG) return true;
            FileDescriptor gone;
            if (errno != EEXIST || judgeRecord(path, gone) != Writer::gone || !unlinkIfStillAt(gone.fd, path))
                return false;
        }
        return false;
    }
};

// A record whose file is not there was left by a writer that died before
// making it, or is one being made: it goes once its writer is gone.
bool removeIfOrphanRecord(const fs::path& record) {
    const fs::path claimed = claimedBy(record);
    struct stat info {};
    if (::lstat(claimed.c_str(), &info) == 0) return false;
    FileDescriptor gone;
    if (judgeRecord(record, gone) != Writer::gone) return false;
    judgedStale(claimed);
    RemovalHold hold;
    return hold.take(record) && unlinkIfStillAt(gone.fd, record);
}

}  // namespace

bool removeIfStale(const fs::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    step(path);
    // A part's writer never locks it, whether or not its locks work, and
    // names itself in its name: its life alone speaks for it.
    if (const std::string name = path.filename().string(); name.starts_with(partPrefix)) {
        if (!partWriterGone(name)) return false;
        judgedStale(path);
        return unlinkIfStillAt(file.fd, path);
    }
    const int error = lockToJudge(file.fd);
    step(path);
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
        // A file the record does not speak for is judged by its lock alone;
        // the record goes with it.
        if (error != 0 && !speaksFor(gone.fd, file.fd)) return false;
        break;
    }
    judgedStale(path);
    // Only the file that was judged goes (under its lock where there is
    // one, and the hold where a record was judged), never one a writer has
    // made under the name since.
    RemovalHold hold;
    if (gone.fd >= 0 && !hold.take(record)) return false;
    if (!unlinkIfStillAt(file.fd, path)) return false;
    unlinkIfStillAt(gone.fd, record);
    return true;
}

void setFileLockFunctionForTesting(FileLockFunction lock) { lockFunction.store(lock); }

void setBeforeStaleRemovalForTesting(StaleFileHook hook) { staleHook.store(hook); }

void setFileStepForTesting(FileStepHook hook) { stepHook.store(hook); }

void setStrongestFileIdentityForTesting(FileIdentity strongest) { strongestIdentity.store(strongest); }

namespace {

// Whether the files of `folder` lock: 0, or why not (flock's error). Told
// by a fresh part that goes at once: the file a writer is asked for
// cannot be what it tries, since where locks fail it stands unrecorded
// until its record is made, and a clean-up whose locks work may judge it
// stale meanwhile and remove whatever the name leads to by then. A name
// that cannot be made here tells nothing; making the file itself will say
// why.
int lockingIn(const fs::path& folder) {
    const Part probe = makePart(folder, O_WRONLY);
    if (probe.file.fd < 0) return 0;
    const int error = lockWithoutWaiting(probe.file.fd, LOCK_EX);
    unlinkIfStillAt(probe.file.fd, probe.path);
    // A clean-up holding it shows that locks work too.
    return error == EWOULDBLOCK ? 0 : error;
}

}  // namespace

HeldFile HeldFile::create(const fs::path& path, bool reclaimStale) {
    const fs::path folder = folderOf(path);
    if (const int error = lockingIn(folder); error != 0) {
        // No locks here: the record goes first, so that the file never
        // stands without one.
        sayUnlockable(folder, error);
        return createRecorded(path, reclaimStale);
    }
    // A clean-up between our create and our lock may take the new file: the
    // name then leads elsewhere and we start again. It held the file's lock
    // to judge it, so it had removed it before we could lock it.
    for (int attempt = 0;; ++attempt) {
        // A record a writer whose locks failed left as it died goes first:
        // clean-ups of earlier versions, where locks fail, would take it to
        // speak for the file made here.
        removeIfOrphanRecord(recordOf(path));
        FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (file.fd < 0) {
            const int error = errno;
            if (error == EEXIST && reclaimStale && attempt < 4 && removeIfStale(path)) continue;
            fail("cannot create file", path, error);
        }
        step(path);
        const int error = lockWithoutWaiting(file.fd, LOCK_EX);
        step(path);
        if (error == 0 && stillAt(file.fd, path)) {
            HeldFile held(path, std::move(file));
            held.publish();
            return held;
        }
        if (error != 0 && error != EWOULDBLOCK) {
            // Locks failed on it though they worked a moment ago. A clean-up
            // may have judged it, unrecorded, and would remove a file made
            // again under its name.
            unlinkIfStillAt(file.fd, path);
            fail("cannot create file", path, error);
        }
        if (attempt >= 4) fail("cannot create file", path, EEXIST);
    }
}

HeldFile HeldFile::createRecorded(const fs::path& path, bool reclaimStale) {
    const fs::path folder = folderOf(path), recordPath = recordOf(path);
    for (int attempt = 0;; ++attempt) {
        // Each is made whole as a part, the record naming the file, and
        // shows under its name only then: the record first, so that the file
        // never stands without one.
        Part record = makePart(folder, O_RDWR);
        if (record.file.fd < 0) fail("cannot create file", path, errno);
        Part file = makePart(folder, O_WRONLY);
        const auto abandonParts = [&] {
            unlinkIfStillAt(file.file.fd, file.path);
            unlinkIfStillAt(record.file.fd, record.path);
        };
        int error = file.file.fd < 0 ? errno : 0;
        if (error == 0) {
            const std::string named = wordNaming(file.file.fd, record.file.fd);
            error = named.empty() ? errno : writeWhole(record.file.fd, recordText(named));
            step(record.path);
        }
        if (error == 0) error = linkInPlace(record, recordPath);
        if (error != 0) {
            abandonParts();
            // Another writer's record: the name is taken while it lives.
            if (error == EEXIST && reclaimStale && attempt < 4 &&
                (removeIfStale(path) || removeIfOrphanRecord(recordPath)))
                continue;
            fail("cannot create file", path, error);
        }
        if (const int taken = linkInPlace(file, path); taken != 0) {
            // A file there without a record cannot be judged: it stays.
            abandonParts();
            unlinkIfStillAt(record.file.fd, recordPath);
            fail("cannot create file", path, taken);
        }
        HeldFile held(path, std::move(file.file));
        held.recordPath_ = recordPath;
        held.record_ = std::move(record.file);
        held.publish();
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

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      recordPath_(std::move(other.recordPath_)),
      record_(std::move(other.record_)),
      entry_(std::exchange(other.entry_, nullptr)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        removeIfStillOurs();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        recordPath_ = std::move(other.recordPath_);
        record_ = std::move(other.record_);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

HeldFile::~HeldFile() { removeIfStillOurs(); }

void HeldFile::removeIfStillOurs() {
    const bool ours = takeBack();
    if (ours) unlinkIfStillAt(file_.fd, path_);
    file_ = FileDescriptor();
    if (ours) dropRecord();
    record_ = FileDescriptor();
    letGo();
}

// A file let go of, to stand as the user's or to be used as it is, carries
// no token: its record goes, and the token would speak for nothing.
void HeldFile::dropToken() {
    if (!recordPath_.empty() && ::fremovexattr(file_.fd, tokenAttribute) == 0) step(path_);
}

// The record goes after its file, so the file never stands without one.
void HeldFile::dropRecord() {
    unlinkIfStillAt(record_.fd, recordPath_);
    record_ = FileDescriptor();
}

void HeldFile::commitTo(const fs::path& destination) {
    if (!takeBack()) {
        // The process's end removed it.
        file_ = FileDescriptor();
        record_ = FileDescriptor();
        letGo();
        fail("cannot write file", destination, ECANCELED);
    }
    // One whose rename failed is still held, and goes with its record (or
    // by its part's name) should this process be killed.
    try {
        if (recordPath_.empty())
            renameTo(path_, destination);
        else
            commitThroughPart(destination);
    } catch (...) {
        putBack();
        throw;
    }
    step(destination);
    file_ = FileDescriptor();
    dropRecord();
    letGo();
}

// Where locks fail, the file leaves its name for a part before it gives up
// its token, and goes to `destination` from there: until it leaves, its
// record names it by the token it carries, and from then on the part's name
// speaks for it. So a kill on the way leaves no file that its record cannot
// speak for, and no token on the user's file.
void HeldFile::commitThroughPart(const fs::path& destination) {
    const fs::path part = partIn(folderOf(path_));
    if (::rename(path_.c_str(), part.c_str()) != 0) fail("cannot write file", destination, errno);
    step(part);
    dropToken();
    try {
        renameTo(part, destination);
    } catch (...) {
        returnFrom(part);
        throw;
    }
}

void HeldFile::renameTo(const fs::path& from, const fs::path& destination) {
    // The mode goes to the file that will stand at the destination: the held
    // one, or whatever a move put at its name since.
    FileDescriptor moved;
    int target = file_.fd;
    if (!stillAt(target, from)) {
        moved = FileDescriptor{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        target = moved.fd;
    }
    struct stat existing {}, own {};
    if (target >= 0 && ::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fstat(target, &own) == 0 && S_ISREG(own.st_mode) && ::fchmod(target, existing.st_mode & 07777) != 0)
        fail("cannot write file", destination, errno);
    step(from);
    // Renamed while still locked: no clean-up can take it on the way.
    if (::rename(from.c_str(), destination.c_str()) != 0) fail("cannot write file", destination, errno);
}

void HeldFile::release() {
    const bool ours = takeBack();
    // The record goes first: a file's handle, birth or inode cannot be taken
    // from it as its token can, and no record may speak for a file let go of.
    if (ours) dropRecord();
    record_ = FileDescriptor();
    if (ours) dropToken();
    file_ = FileDescriptor();
    letGo();
}

// What an end of the process needs of a HeldFile, in a table it walks
// without a lock. Whoever moves an entry out of `held` has it to itself: the
// HeldFile's thread, to commit, release or remove the file, or the end, to
// remove it; the end never takes one that its thread has.
struct HeldFile::Entry {
    enum State : int { unused, owned, held, ending, ended };
    std::atomic<int> state{unused};
    std::string file, record;  // paths as the HeldFile names them
    int fileFd = -1, recordFd = -1;
};

namespace {

// Never freed: the end may walk them while the process's statics go.
struct EntryBlock {
    HeldFile::Entry entries[32];
    EntryBlock* next = nullptr;
};

std::atomic<EntryBlock*> entryBlocks{nullptr};
std::atomic<bool> endBegun{false};

// An unused entry, now owned; none when no memory is left for one.
HeldFile::Entry* ownUnusedEntry() {
    for (EntryBlock* block = entryBlocks.load(); block; block = block->next)
        for (HeldFile::Entry& entry : block->entries) {
            int unused = HeldFile::Entry::unused;
            if (entry.state.compare_exchange_strong(unused, HeldFile::Entry::owned)) return &entry;
        }
    auto* block = new (std::nothrow) EntryBlock;
    if (!block) return nullptr;
    block->entries[0].state.store(HeldFile::Entry::owned);
    block->next = entryBlocks.load();
    while (!entryBlocks.compare_exchange_weak(block->next, block)) {
    }
    return &block->entries[0];
}

// A step of the end's, for the tests that order them: a path is made only
// while a test listens.
void endStep(const std::string& name) {
    if (stepHook.load(std::memory_order_relaxed)) step(name);
}

}  // namespace

// Puts the file back at its name, carrying its token again, after a commit
// that failed. Where another writer took the name meanwhile, it stays held
// as the part, which needs no record.
void HeldFile::returnFrom(const fs::path& part) {
    const std::string text = recordTextOf(record_.fd);
    const std::vector<std::string_view> words = wordsOf(text);
    if (words.size() >= 7 && words[6].size() == tokenLength)
        ::fsetxattr(file_.fd, tokenAttribute, words[6].data(), words[6].size(), 0);
    step(part);
    if (::link(part.c_str(), path_.c_str()) == 0 || stillAt(file_.fd, path_)) {
        step(path_);
        ::unlink(part.c_str());
        return;
    }
    dropRecord();
    dropToken();
    recordPath_.clear();
    path_ = part;
    if (entry_) {
        try {
            entry_->file = path_.string();
        } catch (const std::bad_alloc&) {
            // The end then leaves the part, which a clean-up removes by its name.
        }
        entry_->recordFd = -1;
    }
}

void HeldFile::publish() {
    entry_ = ownUnusedEntry();
    if (entry_) {
        try {
            entry_->file = path_.string();
            entry_->record = recordPath_.string();
            entry_->fileFd = file_.fd;
            entry_->recordFd = record_.fd;
        } catch (const std::bad_alloc&) {
            entry_->state.store(Entry::unused);
            entry_ = nullptr;
        }
    }
    if (putBack()) fail("cannot create file", path_, ECANCELED);
}

// False once the end has taken it, and is done with it.
bool HeldFile::takeBack() {
    if (!entry_) return true;
    int held = Entry::held;
    if (entry_->state.compare_exchange_strong(held, Entry::owned)) return true;
    // The end runs for moments before the process goes; its descriptors
    // must stay open meanwhile.
    while (entry_->state.load() != Entry::ended) {
        step(path_);
        std::this_thread::yield();
    }
    return false;
}

// Lets the end find it again; once the end has begun, the file goes now.
// The end announces itself before it looks, and this looks after it puts
// the entry back, so at least one of them sees the other. Whether the end
// has begun.
bool HeldFile::putBack() {
    if (entry_) entry_->state.store(Entry::held);
    step(path_);
    if (!endBegun.load()) return false;
    removeIfStillOurs();
    return true;
}

void HeldFile::letGo() {
    if (!entry_) return;
    entry_->fileFd = entry_->recordFd = -1;
    entry_->state.store(Entry::unused);
    entry_ = nullptr;
}

void HeldFile::removeAllForEnd() {
    endBegun.store(true);
    endStep({});
    for (EntryBlock* block = entryBlocks.load(); block; block = block->next)
        for (Entry& entry : block->entries) {
            int held = Entry::held;
            if (!entry.state.compare_exchange_strong(held, Entry::ending)) continue;
            endStep(entry.file);
            // The record goes after its file, as the HeldFile's own removal does.
            if (stillAt(entry.fileFd, AT_FDCWD, entry.file.c_str())) ::unlink(entry.file.c_str());
            if (entry.recordFd >= 0 && stillAt(entry.recordFd, AT_FDCWD, entry.record.c_str()))
                ::unlink(entry.record.c_str());
            entry.state.store(Entry::ended);
        }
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

bool heldByLock(const fs::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    return file.fd >= 0 && ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) &&
           lockToJudge(file.fd) == EWOULDBLOCK;
}

std::vector<fs::path> entriesTakingName(const fs::path& path) {
    std::vector<fs::path> entries;
    struct stat info {};
    for (const fs::path& entry : {path, recordOf(path)})
        if (::lstat(entry.c_str(), &info) == 0) entries.push_back(entry);
    return entries;
}

}  // namespace klipo
