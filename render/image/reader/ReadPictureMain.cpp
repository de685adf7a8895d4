// The picture reader program: reads one picture through the picture library
// and hands its pixels, or why there are none, to the process that started
// it (see PictureReaderProcess.hpp), which kills it when it takes too long.
//
//   klipo-read-picture <file> <page width | -> <page height | ->

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "render/image/PictureReaderProcess.hpp"
#include "render/image/reader/VipsPictureReader.hpp"

namespace {

using klipo::ImageFile;
using klipo::PictureReaderProcess;

void limit(int resource, rlim_t most, rlim_t hard = 0) {
    rlimit r{most, std::max(most, hard)};
    setrlimit(resource, &r);
}

// A loader that runs away ends here, not in the machine's memory or time.
void limitSelf() {
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory is reserved address space of terabytes.
    limit(RLIMIT_AS, PictureReaderProcess::memoryLimitBytes);
#endif
    // SIGXCPU ends a read at its limit, which the parent tells by the
    // signal; the hard limit a second later kills one that catches it.
    const auto seconds = rlim_t(PictureReaderProcess::timeLimit.count());
    limit(RLIMIT_CPU, seconds, seconds + 1);
    limit(RLIMIT_CORE, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // One arena: a thread's arena is reserved address space the cap counts.
    mallopt(M_ARENA_MAX, 1);
}

std::optional<double> side(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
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

bool answer(const ImageFile::Read& read) {
    if (!send(PictureReaderProcess::answerMagic.data(), PictureReaderProcess::answerMagic.size())) return false;
    if (read.raster) {
        const std::uint32_t kind = PictureReaderProcess::pictureAnswer;
        const std::int32_t sides[2] = {read.raster->width, read.raster->height};
        return send(&kind, sizeof kind) && send(sides, sizeof sides) &&
               send(read.raster->pixels.data(), read.raster->pixels.size() * sizeof(std::uint32_t));
    }
    std::string why = read.failure.empty() ? std::string("it could not be decoded") : read.failure;
    why.resize(std::min<std::size_t>(why.size(), PictureReaderProcess::longestFailure));
    const std::uint32_t kind = PictureReaderProcess::failureAnswer, length = std::uint32_t(why.size());
    return send(&kind, sizeof kind) && send(&length, sizeof length) && send(why.data(), why.size());
}

}  // namespace

int main(int argc, char** argv) {
    limitSelf();
    if (argc != 4) return 2;
    const std::filesystem::path path(argv[1]);
    std::optional<ImageFile::DrawSize> size;
    if (std::string_view(argv[2]) != "-" || std::string_view(argv[3]) != "-") {
        auto width = side(argv[2]), height = side(argv[3]);
        if (!width || !height) return 2;
        size = ImageFile::DrawSize{*width, *height};
    }
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    char head[16] = {};
    std::streamsize got = 0;
    {
        std::ifstream in(path, std::ios::binary);
        in.read(head, sizeof head);
        got = in.gcount();
    }
    const bool sent = answer(klipo::VipsPictureReader::read(path, std::string_view(head, std::size_t(got)),
                                                            ec ? 0 : bytes, size));
    // Nothing to tidy: the process ends here, without the library's shutdown.
    _exit(sent ? 0 : 1);
}
