#include "render/image/PictureReaderProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "core/support/Files.hpp"
#include "render/image/PictureFormats.hpp"

extern char** environ;

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Shortest text that reads back as the same double.
std::string number(double value) { return fmt::format("{}", value); }

// The child, stopped for certain and reaped. Its process id stays its own
// until it is reaped, so the kill cannot reach another process.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it ended for using up its processor time.
    bool stop() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);  // a child that has ended keeps the status it ended with
        int status = 0;
        rusage used{};
        while (::wait4(pid_, &status, 0, &used) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        const auto seconds = [](const timeval& t) {
            return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
        };
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) ||
               seconds(used.ru_utime) + seconds(used.ru_stime) >= PictureReaderProcess::timeLimit;
    }

private:
    pid_t pid_;
};

enum class Received { all, ended, late, failed };

// Reads exactly `size` bytes unless the pipe ends first or the deadline passes.
Received receive(int fd, void* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    auto* at = static_cast<unsigned char*>(into);
    while (size > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Received::late;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Received::failed;
        if (ready == 0) return Received::late;
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return Received::failed;
        if (got == 0) return Received::ended;
        at += got;
        size -= std::size_t(got);
    }
    return Received::all;
}

// Files whose read ran out of time, as they were: reading one again would
// only keep its layer, its preview and its check waiting as long again.
class StuckFiles {
public:
    // None for a file that cannot be told apart from its next version.
    static std::optional<FileStamp> stampOf(const fs::path& path) {
        FileStamp stamp = FileStamp::of(path);
        if (!stamp.modified) return std::nullopt;
        return stamp;
    }
    bool contains(const std::optional<FileStamp>& stamp) {
        std::lock_guard lock(mutex_);
        return stamp && stuck_.count(*stamp);
    }
    void add(const std::optional<FileStamp>& stamp) {
        if (!stamp) return;
        std::lock_guard lock(mutex_);
        // Bounded: documents name the files.
        if (stuck_.size() >= 256) stuck_.clear();
        stuck_.insert(*stamp);
    }

private:
    std::mutex mutex_;
    std::set<FileStamp> stuck_;
};

StuckFiles& stuckFiles() {
    static StuckFiles files;
    return files;
}

std::string named(std::string_view head, const std::string& why) {
    if (const PictureFormat* format = picture_formats::bySignature(head))
        return std::string(format->name) + " data could not be decoded (" + why + ")";
    return why;
}

std::string tooSlow() {
    return fmt::format("reading it took longer than {} seconds", PictureReaderProcess::timeLimit.count());
}

}  // namespace

const std::vector<fs::path>& PictureReaderProcess::candidates() {
    static const std::vector<fs::path> list = [] {
        const fs::path name(programName);
        std::vector<fs::path> out;
        if (fs::path exe = executableFolder(); !exe.empty()) {
            out.push_back(exe / name);
            out.push_back(exe.parent_path() / "libexec" / "klipo" / name);
        }
        out.emplace_back(KLIPO_PICTURE_READER_BUILD);
        out.emplace_back(KLIPO_PICTURE_READER_INSTALLED);
        out.push_back(fs::path("/usr/local/libexec/klipo") / name);
        out.push_back(fs::path("/usr/libexec/klipo") / name);
        return out;
    }();
    return list;
}

std::optional<fs::path> PictureReaderProcess::program() {
    for (const fs::path& candidate : candidates()) {
        std::error_code ec;
        if (candidate.is_absolute() && fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

ImageFile::Read PictureReaderProcess::read(const fs::path& path, std::string_view head,
                                           const std::optional<ImageFile::DrawSize>& size) {
    auto failed = [](std::string why) { return ImageFile::Read{std::nullopt, std::move(why)}; };
    const auto stamp = StuckFiles::stampOf(path);
    if (stuckFiles().contains(stamp)) return failed(named(head, tooSlow()));
    static const std::optional<fs::path> reader = program();
    if (!reader) return failed("the picture reader program is not installed");

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return failed("the picture reader could not be started");
    FileDescriptor answers(ends[0]), answerEnd(ends[1]);
    // A picture is megabytes: fewer, larger reads when the system allows.
    ::fcntl(answers.fd, F_SETPIPE_SZ, 1 << 20);

    // The child gets the answer's end and nothing else of ours: no other
    // descriptor, no blocked or ignored signal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, answerEnd.fd, answerDescriptor);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, answerDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The page size asked for, or "-" for none.
    const std::string width = size ? number(size->width) : "-", height = size ? number(size->height) : "-";
    std::string file = path.string();
    std::string programPath = reader->string();
    char* argv[] = {programPath.data(), file.data(), const_cast<char*>(width.c_str()),
                    const_cast<char*>(height.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, programPath.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return failed("the picture reader could not be started");
    Child child(pid);
    answerEnd = FileDescriptor();  // the pipe ends when the child does

    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    auto noAnswer = [&](Received r) {
        if (child.stop() || r == Received::late) {
            stuckFiles().add(stamp);
            return failed(named(head, tooSlow()));
        }
        // Killed by its memory cap or a crash in a loader.
        return failed(named(head, "its reader stopped without an answer"));
    };
    char magic[answerMagic.size()];
    std::uint32_t kind = 0;
    if (Received r = receive(answers.fd, magic, sizeof magic, deadline); r != Received::all) return noAnswer(r);
    if (std::string_view(magic, sizeof magic) != answerMagic) return noAnswer(Received::failed);
    if (Received r = receive(answers.fd, &kind, sizeof kind, deadline); r != Received::all) return noAnswer(r);
    if (kind == failureAnswer) {
        std::uint32_t length = 0;
        if (Received r = receive(answers.fd, &length, sizeof length, deadline); r != Received::all) return noAnswer(r);
        if (length == 0 || length > longestFailure) return noAnswer(Received::failed);
        std::string why(length, '\0');
        if (Received r = receive(answers.fd, why.data(), length, deadline); r != Received::all) return noAnswer(r);
        return failed(std::move(why));
    }
    if (kind != pictureAnswer) return noAnswer(Received::failed);
    std::int32_t side[2] = {0, 0};
    if (Received r = receive(answers.fd, side, sizeof side, deadline); r != Received::all) return noAnswer(r);
    // The child is not trusted with the size of the raster it makes us hold.
    if (side[0] <= 0 || side[1] <= 0 || side[0] > ImageFile::kMaxPixels || side[1] > ImageFile::kMaxPixels ||
        static_cast<long long>(side[0]) * side[1] > ImageFile::kMaxPixels)
        return noAnswer(Received::failed);
    Raster raster = Raster::uninitialized(side[0], side[1]);
    if (Received r = receive(answers.fd, raster.pixels.data(), raster.pixels.size() * sizeof(std::uint32_t), deadline);
        r != Received::all)
        return noAnswer(r);
    return {std::move(raster), {}};
}

}  // namespace klipo
