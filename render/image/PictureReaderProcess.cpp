#include "render/image/PictureReaderProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/support/ChildEnvironment.hpp"
#include "core/support/FileStamp.hpp"
#include "core/support/Files.hpp"
#include "render/image/PictureFormats.hpp"

namespace klipo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Past a picture's budget the program ends itself; one that cannot (its
// signal not taken) is ended by its parent this much later.
constexpr auto kBudgetGrace = 2s;
// How often a read waiting for its answer looks at the program's processor time.
constexpr auto kWatchInterval = 250ms;
// What the program says on its standard error is kept up to this, for a
// program that could not run to say why.
constexpr std::size_t kLongestComplaint = 2048;

// Files whose read ran over its budget, as they were, with that budget and
// how often in a row. Once may be a machine busier than the budget allows:
// the next read tries again. Twice, the file is stuck: reading it again would
// only keep its layer, its preview and its check waiting as long again. The
// next read is one: reads of the file asked meanwhile (its other uses) wait
// for its outcome rather than run over beside it. Reads that ran at once
// (begun before the overrun counted last ended) were slowed by what slowed
// it, and their overruns count once with it, so that the one read after
// them is the file's second try.
class StuckFiles {
public:
    // None for a file that cannot be told apart from its next version.
    static std::optional<FileStamp> stampOf(const fs::path& path) {
        FileStamp stamp = FileStamp::of(path);
        if (!stamp.modified) return std::nullopt;
        return stamp;
    }

    // A read's place among the reads of files: when it began, and its turn
    // at a file that ran over once, given back when it goes.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::uint64_t began) : began_(began) {}
        Turn(StuckFiles* files, FileStamp stamp, std::uint64_t began)
            : files_(files), stamp_(std::move(stamp)), began_(began) {}
        Turn(Turn&& other) noexcept
            : files_(std::exchange(other.files_, nullptr)), stamp_(std::move(other.stamp_)), began_(other.began_) {}
        Turn& operator=(Turn&& other) noexcept {
            std::swap(files_, other.files_);
            std::swap(stamp_, other.stamp_);
            std::swap(began_, other.began_);
            return *this;
        }
        ~Turn() {
            if (files_) files_->giveBack(stamp_, began_);
        }
        std::uint64_t began() const { return began_; }

    private:
        StuckFiles* files_ = nullptr;
        FileStamp stamp_;
        std::uint64_t began_ = 0;
    };
    // Waits while another read has its turn at the file, then takes it if
    // the file ran over once; nothing when `stop` came first.
    std::optional<Turn> turn(const std::optional<FileStamp>& stamp, std::stop_token stop) {
        if (!stamp) return Turn();
        std::unique_lock lock(mutex_);
        auto retrying = [&] {
            auto found = overruns_.find(*stamp);
            return found != overruns_.end() && found->second.times < kStuckAfter && found->second.turn != 0;
        };
        if (!changed_.wait(lock, stop, [&] { return !retrying(); })) return std::nullopt;
        const std::uint64_t began = ++events_;
        auto found = overruns_.find(*stamp);
        if (found == overruns_.end() || found->second.times >= kStuckAfter) return Turn(began);
        found->second.turn = began;
        return Turn(this, *stamp, began);
    }
    // The budget a stuck file last ran over; none for a file to be read.
    std::optional<std::chrono::milliseconds> stuckBudget(const std::optional<FileStamp>& stamp) {
        if (!stamp) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto found = overruns_.find(*stamp);
        if (found == overruns_.end() || found->second.times < kStuckAfter) return std::nullopt;
        return found->second.budget;
    }
    // `began`: the turn's, of the read that ran over.
    void ranOver(const std::optional<FileStamp>& stamp, std::chrono::milliseconds budget, std::uint64_t began) {
        if (!stamp) return;
        std::lock_guard lock(mutex_);
        // Bounded: documents name the files.
        if (overruns_.size() >= 256 && !overruns_.count(*stamp)) overruns_.clear();
        Overrun& overrun = overruns_[*stamp];
        if (overrun.times > 0 && began < overrun.counted) return;
        ++overrun.times;
        overrun.counted = ++events_;
        overrun.budget = budget;
        changed_.notify_all();
    }
    void answeredInTime(const std::optional<FileStamp>& stamp) {
        if (!stamp) return;
        std::lock_guard lock(mutex_);
        overruns_.erase(*stamp);
        changed_.notify_all();
    }

private:
    void giveBack(const FileStamp& stamp, std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto found = overruns_.find(stamp);
        if (found != overruns_.end() && found->second.turn == id) found->second.turn = 0;
        changed_.notify_all();
    }

    static constexpr int kStuckAfter = 2;
    struct Overrun {
        int times = 0;
        std::chrono::milliseconds budget{0};
        std::uint64_t counted = 0;  // when the last overrun counted ended
        std::uint64_t turn = 0;     // when the read trying it again began, if one does
    };
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<FileStamp, Overrun> overruns_;
    // Reads begun and overruns counted, in the order they came: a logical
    // clock, which no clock change or busy machine moves.
    std::uint64_t events_ = 0;
};

// Never destroyed: a read may still run on a process-wide executor while
// the process exits.
StuckFiles& stuckFiles() {
    static StuckFiles& files = *new StuckFiles;
    return files;
}

std::string named(std::string_view head, const std::string& why) {
    if (const PictureFormat* format = picture_formats::bySignature(head))
        return std::string(format->name) + " data could not be decoded (" + why + ")";
    return why;
}

// Said of data that may well be valid: no "could not be decoded". Whole
// seconds below the budget, so that the sentence stays true.
std::string tooSlow(std::chrono::milliseconds budget) {
    return fmt::format("reading it took longer than {} seconds",
                       std::chrono::floor<std::chrono::seconds>(budget).count());
}

std::string errorText(int error) { return std::generic_category().message(error); }

// A descriptor numbered above the ones a child is given, close-on-exec.
FileDescriptor highDescriptor(int fd) {
    if (fd < 0) return FileDescriptor();
    FileDescriptor original(fd);
    return FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
}

// The last line a program wrote on standard error, without its end.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (const auto newline = text.rfind('\n'); newline != std::string::npos) text.erase(0, newline + 1);
    return text;
}

std::chrono::nanoseconds processorTime(clockid_t clock) {
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

std::vector<fs::path> PictureReaderProcess::candidates() {
#ifdef KLIPO_PICTURE_READER_FROM_ENVIRONMENT
    if (const char* named = std::getenv(programVariable); named && *named) return {fs::path(named)};
#endif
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
}

std::variant<fs::path, std::string> PictureReaderProcess::program() {
    std::string cannot;
    for (const fs::path& candidate : candidates()) {
        std::error_code ec;
        if (!candidate.is_absolute() || !fs::is_regular_file(candidate, ec)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (cannot.empty()) cannot = candidate.string() + ": " + errorText(errno);
    }
    if (!cannot.empty()) return "the picture reader program cannot be run (" + cannot + ")";
    return std::string("the picture reader program is not installed");
}

// The program running now, if any, and what it is doing.
struct PictureReaderProcess::State {
    std::stop_token stop;
    FileDescriptor stopped{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::stop_callback<std::function<void()>> wake;

    pid_t pid = 0;
    clockid_t clock{};
    bool clocked = false;
    FileDescriptor requests, answers, complaints;
    std::string complaint;

    // The picture being read: its budget as the program last said and the
    // processor time the program counts it from (both sides count from the
    // same moment), the time it had used when it was asked, and when it last
    // used more.
    std::chrono::milliseconds budget = budgetFloor;
    std::chrono::nanoseconds budgetFrom{0}, askedAt{0}, lastUsed{0};
    Clock::time_point lastBusy;
    // Its turn at a file that ran over once, held for the whole request.
    std::optional<StuckFiles::Turn> turn;

    explicit State(std::stop_token token)
        : stop(token), wake(stop, std::function<void()>([this] {
              const std::uint64_t one = 1;
              [[maybe_unused]] const ssize_t put = ::write(stopped.fd, &one, sizeof one);
          })) {}
    ~State() { end(); }

    // How the program ended, or nothing while it runs.
    enum class Ended { running, overBudget, cannotRun, crashed };
    struct Outcome {
        Ended how = Ended::running;
        std::string why;  // for `cannotRun`
    };

    std::optional<std::string> start() {
        auto found = program();
        if (auto* why = std::get_if<std::string>(&found)) return *why;
        const std::string programPath = std::get<fs::path>(found).string();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return "the picture reader could not be started (" + errorText(errno) + ")";
        FileDescriptor ours = highDescriptor(pair[0]), theirs = highDescriptor(pair[1]);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return "the picture reader could not be started (" + errorText(errno) + ")";
        FileDescriptor answersIn = highDescriptor(ends[0]), answersOut = highDescriptor(ends[1]);
        if (::pipe2(ends, O_CLOEXEC) != 0) return "the picture reader could not be started (" + errorText(errno) + ")";
        FileDescriptor complaintsIn = highDescriptor(ends[0]), complaintsOut = highDescriptor(ends[1]);
        if (ours.fd < 0 || theirs.fd < 0 || answersIn.fd < 0 || answersOut.fd < 0 || complaintsIn.fd < 0 ||
            complaintsOut.fd < 0)
            return std::string("the picture reader could not be started (no descriptor left)");
        // A picture is megabytes: fewer, larger reads when the system allows.
        ::fcntl(answersIn.fd, F_SETPIPE_SZ, 1 << 20);
        ::fcntl(answersIn.fd, F_SETFL, O_NONBLOCK);
        ::fcntl(complaintsIn.fd, F_SETFL, O_NONBLOCK);

        // The child gets its three ends and nothing else of ours: no other
        // descriptor, no blocked or ignored signal.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.fd, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, complaintsOut.fd, 2);
        posix_spawn_file_actions_adddup2(&actions, answersOut.fd, answerDescriptor);
        posix_spawn_file_actions_addclosefrom_np(&actions, answerDescriptor + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string argument0 = programPath;
        std::string parent = fmt::format("{}", ::getpid());
        char* argv[] = {argument0.data(), parent.data(), nullptr};
        std::vector<std::string> environment = ChildEnvironment::entries();
        std::vector<char*> variables;
        for (std::string& variable : environment) variables.push_back(variable.data());
        variables.push_back(nullptr);
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, programPath.c_str(), &actions, &attributes, argv, variables.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) return "the picture reader program cannot be run (" + errorText(spawned) + ")";
        pid = child;
        clocked = ::clock_getcpuclockid(pid, &clock) == 0;
        requests = std::move(ours);
        answers = std::move(answersIn);
        complaints = std::move(complaintsIn);
        complaint.clear();
        return std::nullopt;
    }

    // Ends the program for certain and reaps it; how it ended, when it had
    // ended by itself. Its process id stays its own until it is reaped, so
    // the kill cannot reach another process.
    Outcome end() {
        if (pid <= 0) return {};
        ::kill(pid, SIGKILL);  // a child that has ended keeps the status it ended with
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
        drainComplaints();
        requests = FileDescriptor();
        answers = FileDescriptor();
        complaints = FileDescriptor();
        if (WIFEXITED(status) && WEXITSTATUS(status) == overBudgetStatus) return {Ended::overBudget, {}};
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return {Ended::overBudget, {}};
        if (WIFEXITED(status)) {
            // It never read a picture: the dynamic loader, say, could not start it.
            std::string why = lastLine(complaint);
            if (why.empty()) why = fmt::format("it ended with status {}", WEXITSTATUS(status));
            return {Ended::cannotRun, "the picture reader could not run (" + why + ")"};
        }
        return {Ended::crashed, {}};
    }

    void drainComplaints() {
        if (complaints.fd < 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(complaints.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            complaint.append(buffer, std::size_t(got));
            if (complaint.size() > kLongestComplaint) complaint.erase(0, complaint.size() - kLongestComplaint);
        }
    }

    bool ask(const Request& request, const fs::path& path, std::uintmax_t fileBytes) {
        // Until the program says, the header's budget as it will count it.
        budget = headerBudgetFor(fileBytes);
        askedAt = budgetFrom = lastUsed = clocked ? processorTime(clock) : std::chrono::nanoseconds(0);
        lastBusy = Clock::now();
        const std::string file = path.string();
        const std::uint32_t length = std::uint32_t(file.size());
        std::string message(reinterpret_cast<const char*>(&request), sizeof request);
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message += file;
        std::size_t at = 0;
        while (at < message.size()) {
            const ssize_t put = ::send(requests.fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            at += std::size_t(put);
        }
        return true;
    }

    enum class Received { all, ended, stopped, overBudget, garbled };

    // Why a read waiting for the program gives up, if it does: a stop, or a
    // program over its budget or idle for too long.
    std::optional<Received> watch() {
        if (stop.stop_requested()) return Received::stopped;
        if (!clocked) return std::nullopt;
        const auto used = processorTime(clock);
        if (used < std::chrono::nanoseconds(0)) return std::nullopt;
        const auto now = Clock::now();
        if (used > lastUsed) {
            lastUsed = used;
            lastBusy = now;
        }
        if (used - budgetFrom > budget + kBudgetGrace || now - lastBusy > idleLimit) return Received::overBudget;
        return std::nullopt;
    }

    // Reads exactly `size` bytes of the answer unless the program ends first
    // or the read gives up.
    Received receive(void* into, std::size_t size) {
        auto* at = static_cast<unsigned char*>(into);
        while (size > 0) {
            const ssize_t got = ::read(answers.fd, at, size);
            if (got > 0) {
                at += got;
                size -= std::size_t(got);
                continue;
            }
            if (got == 0) return Received::ended;
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return Received::garbled;
            if (auto reason = watch()) return *reason;
            pollfd p[3] = {{answers.fd, POLLIN, 0}, {complaints.fd, POLLIN, 0}, {stopped.fd, POLLIN, 0}};
            const int ready = ::poll(p, 3, int(std::chrono::milliseconds(kWatchInterval).count()));
            if (ready < 0 && errno != EINTR) return Received::garbled;
            if (ready > 0 && p[1].revents) {
                drainComplaints();
                // Its end of the pipe closed: poll would not wait on it again.
                if ((p[1].revents & (POLLHUP | POLLERR)) && !(p[1].revents & POLLIN)) complaints = FileDescriptor();
            }
        }
        return Received::all;
    }

    // The next message's kind, past any budget notes.
    Received nextAnswer(std::uint32_t& kind) {
        for (;;) {
            char magic[answerMagic.size()];
            if (Received r = receive(magic, sizeof magic); r != Received::all) return r;
            if (std::string_view(magic, sizeof magic) != answerMagic) return Received::garbled;
            if (Received r = receive(&kind, sizeof kind); r != Received::all) return r;
            if (kind != budgetNote) return Received::all;
            std::uint32_t milliseconds = 0;
            std::uint64_t from = 0;
            if (Received r = receive(&milliseconds, sizeof milliseconds); r != Received::all) return r;
            if (Received r = receive(&from, sizeof from); r != Received::all) return r;
            budget = std::min(std::chrono::milliseconds(milliseconds), mostBudget());
            // Not before it was asked, nor after now: a program that says
            // otherwise is not trusted with the deadline.
            const auto latest = clocked ? std::max(processorTime(clock), askedAt) : askedAt;
            const std::chrono::nanoseconds said =
                std::chrono::milliseconds(std::min<std::uint64_t>(from, std::uint64_t(1) << 40));
            budgetFrom = std::clamp(said, askedAt, latest);
        }
    }

    // Why there is no answer, the program ended and reaped.
    std::string noAnswer(Received r, std::string_view head, const std::optional<FileStamp>& stamp) {
        Outcome ended = end();
        if (r == Received::stopped) return std::string(ImageFile::stoppedFailure);
        if (r == Received::overBudget || ended.how == Ended::overBudget) {
            // A read whose start is not known counts.
            stuckFiles().ranOver(stamp, budget, turn ? turn->began() : std::numeric_limits<std::uint64_t>::max());
            return tooSlow(budget);
        }
        if (r == Received::ended && ended.how == Ended::cannotRun) return ended.why;
        // Killed by its memory cap, or a crash in a loader.
        return named(head, "its reader stopped without an answer");
    }

    // Runs `exchange`, one request and its answer. One that throws (an
    // allocation failed) leaves the rest of its answer in the pipe, where the
    // next request would take it for its own: the program is ended, and the
    // next request starts another.
    template <class Exchange>
    auto inStep(Exchange exchange) -> decltype(exchange()) {
        struct GiveBack {
            std::optional<StuckFiles::Turn>& turn;
            ~GiveBack() { turn.reset(); }
        } giveBack{turn};
        try {
            return exchange();
        } catch (...) {
            end();
            throw;
        }
    }

    // Runs one request: the answer's kind, read up to its body, or why there
    // is none.
    std::variant<std::uint32_t, std::string> exchange(const Request& request, const fs::path& path,
                                                      std::string_view head, const std::optional<FileStamp>& stamp) {
        if (stop.stop_requested()) return std::string(ImageFile::stoppedFailure);
        turn = stuckFiles().turn(stamp, stop);
        if (!turn) return std::string(ImageFile::stoppedFailure);
        if (auto budget = stuckFiles().stuckBudget(stamp)) return tooSlow(*budget);
        if (pid <= 0)
            if (auto why = start()) return *why;
        if (!ask(request, path, stamp ? stamp->size : 0)) return noAnswer(Received::ended, head, stamp);
        std::uint32_t kind = 0;
        if (Received r = nextAnswer(kind); r != Received::all) return noAnswer(r, head, stamp);
        // A size in time says nothing of the pixels, which a batch asks for
        // next and which may be what ran over.
        if (request.kind != sizeRequest) stuckFiles().answeredInTime(stamp);
        return kind;
    }

    // The text of a failure answer, or why there is none.
    std::string failureText(std::string_view head, const std::optional<FileStamp>& stamp) {
        std::uint32_t length = 0;
        if (Received r = receive(&length, sizeof length); r != Received::all) return noAnswer(r, head, stamp);
        if (length == 0 || length > longestFailure) return noAnswer(Received::garbled, head, stamp);
        std::string why(length, '\0');
        if (Received r = receive(why.data(), length); r != Received::all) return noAnswer(r, head, stamp);
        return why;
    }

    // Width and height, which the program is not trusted with.
    std::optional<std::pair<int, int>> sides(std::string& why, std::string_view head,
                                             const std::optional<FileStamp>& stamp) {
        std::int32_t side[2] = {0, 0};
        if (Received r = receive(side, sizeof side); r != Received::all) {
            why = noAnswer(r, head, stamp);
            return std::nullopt;
        }
        if (side[0] <= 0 || side[1] <= 0 || side[0] > ImageFile::kMaxPixels || side[1] > ImageFile::kMaxPixels ||
            static_cast<long long>(side[0]) * side[1] > ImageFile::kMaxPixels) {
            why = noAnswer(Received::garbled, head, stamp);
            return std::nullopt;
        }
        return std::pair{int(side[0]), int(side[1])};
    }
};

PictureReaderProcess::PictureReaderProcess(std::stop_token stop) : state_(std::make_unique<State>(stop)) {}

PictureReaderProcess::~PictureReaderProcess() = default;

namespace {

PictureReaderProcess::Request requestOf(std::uint32_t kind, const std::optional<ImageFile::DrawSize>& size,
                                        const std::optional<ImageFile::DrawSize>& most, int threads = 1) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    PictureReaderProcess::Request request;
    request.kind = kind;
    request.threads = std::uint32_t(std::max(threads, 1));
    request.size[0] = size ? size->width : none;
    request.size[1] = size ? size->height : none;
    request.most[0] = most ? most->width : none;
    request.most[1] = most ? most->height : none;
    return request;
}

}  // namespace

ImageFile::Read PictureReaderProcess::read(const fs::path& path, std::string_view head,
                                           const std::optional<ImageFile::DrawSize>& size,
                                           const std::optional<ImageFile::DrawSize>& most, int threads) {
    return state_->inStep([&]() -> ImageFile::Read {
        auto failed = [](std::string why) { return ImageFile::Read{std::nullopt, std::move(why)}; };
        const auto stamp = StuckFiles::stampOf(path);
        auto kind = state_->exchange(requestOf(pictureRequest, size, most, threads), path, head, stamp);
        if (auto* why = std::get_if<std::string>(&kind)) return failed(std::move(*why));
        if (std::get<std::uint32_t>(kind) == failureAnswer) return failed(state_->failureText(head, stamp));
        if (std::get<std::uint32_t>(kind) != pictureAnswer)
            return failed(state_->noAnswer(State::Received::garbled, head, stamp));
        std::string why;
        auto sides = state_->sides(why, head, stamp);
        if (!sides) return failed(std::move(why));
        auto whole = state_->sides(why, head, stamp);
        if (!whole) return failed(std::move(why));
        Raster raster = Raster::uninitialized(sides->first, sides->second);
        if (auto r = state_->receive(raster.pixels.data(), raster.pixels.size() * sizeof(std::uint32_t));
            r != State::Received::all)
            return failed(state_->noAnswer(r, head, stamp));
        const bool smaller = *whole != *sides;
        return {std::move(raster), {},
                smaller ? std::optional(ImageFile::PixelSize{whole->first, whole->second}) : std::nullopt};
    });
}

ImageFile::SizeRead PictureReaderProcess::readSize(const fs::path& path, std::string_view head) {
    return state_->inStep([&]() -> ImageFile::SizeRead {
        auto failed = [](std::string why) { return ImageFile::SizeRead{std::nullopt, std::move(why)}; };
        const auto stamp = StuckFiles::stampOf(path);
        auto kind = state_->exchange(requestOf(sizeRequest, std::nullopt, std::nullopt), path, head, stamp);
        if (auto* why = std::get_if<std::string>(&kind)) return failed(std::move(*why));
        if (std::get<std::uint32_t>(kind) == failureAnswer) return failed(state_->failureText(head, stamp));
        if (std::get<std::uint32_t>(kind) != sizeAnswer)
            return failed(state_->noAnswer(State::Received::garbled, head, stamp));
        std::string why;
        auto sides = state_->sides(why, head, stamp);
        if (!sides) return failed(std::move(why));
        return {ImageFile::PixelSize{sides->first, sides->second}, {}};
    });
}

}  // namespace klipo
