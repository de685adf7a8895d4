// The picture reader program: reads pictures through the picture library
// and hands their pixels, or why there are none, to the process that started
// it (see PictureReaderProcess.hpp), one request after another until its
// requests end. Each picture has its own processor budget; a picture that
// runs over it ends the program, which its parent starts again for the next.
//
//   klipo-read-picture PARENT-PID   (requests on standard input, answers on descriptor 3)

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "render/image/PictureFormats.hpp"
#include "render/image/PictureReaderProcess.hpp"
#include "render/image/reader/VipsPictureReader.hpp"

namespace {

using klipo::ImageFile;
using klipo::PictureReaderProcess;

// More threads than any machine here has cores would only take address
// space under the program's cap.
constexpr std::uint32_t kMostThreads = 64;

void limit(int resource, rlim_t most, rlim_t hard = 0) {
    rlimit r{most, std::max(most, hard)};
    setrlimit(resource, &r);
}

// At its budget the program ends without a word or a core dump: its parent
// knows the status. (A piped core pattern dumps whatever RLIMIT_CORE says.)
extern "C" void overBudget(int) { _exit(PictureReaderProcess::overBudgetStatus); }

// A loader that runs away ends here, not in the machine's memory or time.
void limitSelf() {
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory is reserved address space of terabytes.
    limit(RLIMIT_AS, PictureReaderProcess::memoryLimitBytes);
#endif
    limit(RLIMIT_CORE, 0);
    prctl(PR_SET_DUMPABLE, 0);
    struct sigaction action {};
    action.sa_handler = overBudget;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXCPU, &action, nullptr);
    // One arena: a thread's arena is reserved address space the cap counts.
    mallopt(M_ARENA_MAX, 1);
}

// Ends the program when the process that started it ends: the kernel tells
// it from now on, and a parent that ended earlier, while the libraries
// loaded, left it to another parent, seen here. An orphan would read on for
// nobody.
void endWithParent(const char* parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pid_t expected = 0;
    const std::string_view text = parent ? parent : "";
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (error != std::errc() || end != text.data() + text.size() || expected <= 0 || getppid() != expected) _exit(2);
}

bool send(const void* data, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = write(PictureReaderProcess::answerDescriptor, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        size -= std::size_t(put);
    }
    return true;
}

bool sendKind(std::uint32_t kind) {
    return send(PictureReaderProcess::answerMagic.data(), PictureReaderProcess::answerMagic.size()) &&
           send(&kind, sizeof kind);
}

// The processor time the program has used so far, on the clock its parent
// reads too.
std::chrono::milliseconds processorTime() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec));
}

// Moves the processor time limit to `budget` past what the program has used
// so far, and tells the parent, which counts it from the same moment. The
// soft limit may move both ways below the hard one, which stays as it came.
void budgetFromNow(std::chrono::milliseconds budget) {
    const std::chrono::milliseconds used = processorTime();
    rlimit r{};
    getrlimit(RLIMIT_CPU, &r);
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(used + budget).count();
    r.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(seconds), r.rlim_max);
    setrlimit(RLIMIT_CPU, &r);
    const std::uint32_t milliseconds = std::uint32_t(budget.count());
    const std::uint64_t from = std::uint64_t(used.count());
    // A parent gone is seen at the answer.
    sendKind(PictureReaderProcess::budgetNote) && send(&milliseconds, sizeof milliseconds) && send(&from, sizeof from);
}

bool sendFailure(std::string why) {
    if (why.empty()) why = "it could not be decoded";
    why.resize(std::min<std::size_t>(why.size(), PictureReaderProcess::longestFailure));
    const std::uint32_t length = std::uint32_t(why.size());
    return sendKind(PictureReaderProcess::failureAnswer) && send(&length, sizeof length) &&
           send(why.data(), why.size());
}

bool answer(const ImageFile::Read& read) {
    if (!read.raster) return sendFailure(read.failure);
    const std::int32_t sides[4] = {read.raster->width, read.raster->height,
                                   read.whole ? read.whole->width : read.raster->width,
                                   read.whole ? read.whole->height : read.raster->height};
    return sendKind(PictureReaderProcess::pictureAnswer) && send(sides, sizeof sides) &&
           send(read.raster->pixels.data(), read.raster->pixels.size() * sizeof(std::uint32_t));
}

bool answer(const ImageFile::SizeRead& read) {
    if (!read.size) return sendFailure(read.failure);
    const std::int32_t sides[2] = {read.size->width, read.size->height};
    return sendKind(PictureReaderProcess::sizeAnswer) && send(sides, sizeof sides);
}

// Exactly `size` bytes of the next request; false when the requests end.
bool receive(void* into, std::size_t size) {
    auto* at = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t got = read(STDIN_FILENO, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

std::optional<ImageFile::DrawSize> drawSize(const double (&sides)[2]) {
    if (std::isnan(sides[0]) && std::isnan(sides[1])) return std::nullopt;
    return ImageFile::DrawSize{sides[0], sides[1]};
}

// The file's size and first bytes, read without leaving a descriptor to
// anything the library starts.
std::string headOf(const std::filesystem::path& path, std::uintmax_t& bytes) {
    std::error_code ec;
    bytes = std::filesystem::file_size(path, ec);
    if (ec) bytes = 0;
    char head[klipo::picture_formats::headBytes] = {};
    ssize_t got = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        got = read(fd, head, sizeof head);
        close(fd);
    }
    return std::string(head, std::size_t(std::max<ssize_t>(got, 0)));
}

}  // namespace

int main(int argc, char** argv) {
    endWithParent(argc == 2 ? argv[1] : nullptr);
    limitSelf();
    PictureReaderProcess::Request request;
    std::uint32_t pathLength = 0;
    while (receive(&request, sizeof request) && receive(&pathLength, sizeof pathLength)) {
        if (pathLength == 0 || pathLength > PictureReaderProcess::longestPath) return 2;
        std::string file(pathLength, '\0');
        if (!receive(file.data(), pathLength)) return 2;
        const std::filesystem::path path(file);
        std::uintmax_t bytes = 0;
        const std::string head = headOf(path, bytes);
        // Until the header says how many pixels there are, what the file holds.
        budgetFromNow(PictureReaderProcess::headerBudgetFor(bytes));
        bool sent = false;
        if (request.kind == PictureReaderProcess::sizeRequest) {
            sent = answer(klipo::VipsPictureReader::readSize(path, head, bytes));
        } else {
            auto declared = [bytes](long long pixels) {
                budgetFromNow(PictureReaderProcess::processorTimeForPixels(pixels, bytes));
            };
            const int threads = int(std::clamp<std::uint32_t>(request.threads, 1, kMostThreads));
            sent = answer(klipo::VipsPictureReader::read(path, head, bytes, drawSize(request.size),
                                                         drawSize(request.most), threads, declared));
        }
        if (!sent) _exit(1);
    }
    // Nothing to tidy: the process ends here, without the library's shutdown.
    _exit(0);
}
