#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "render/image/ImageFile.hpp"

namespace klipo {

// Pictures read through the picture library are decoded in a short-lived
// process of ours, the picture reader program, one per read: its loaders can
// loop for ever or take memory without end on a damaged file (a PDF page,
// a TIFF), and a thread stuck in one cannot be stopped. The program caps its
// own memory and processor time; a read that uses more than `timeLimit` of
// it ends, and the file is unreadable. The pixels come back through a pipe.
struct PictureReaderProcess {
    static constexpr std::string_view programName = "klipo-read-picture";
    // Processor time, not time on the clock: a busy machine makes a read
    // slower, never unreadable. Far beyond the longest real decode (a
    // 48-megapixel HEIC takes about a second), short enough that a stuck
    // read is reported while the user still waits for it.
    static constexpr std::chrono::seconds timeLimit{5};
    // A read that waits on the clock this long without an answer (a loader
    // blocked rather than busy) is stopped all the same.
    static constexpr std::chrono::seconds waitLimit{60};
    // The address space the program may take: the largest picture allowed
    // (ImageFile::kMaxPixels, 256 MB of pixels), the decoder's own copy and
    // the libraries mapped, with room to spare.
    static constexpr std::uint64_t memoryLimitBytes = std::uint64_t(3) << 30;

    // The file's pixels, or why there are none. `head`: the file's first
    // bytes, to name its format when the read fails without a word.
    static ImageFile::Read read(const std::filesystem::path& path, std::string_view head,
                                const std::optional<ImageFile::DrawSize>& size);

    // Where the program is looked for, in order: beside the running program,
    // in the install's libexec folder beside it, in the build tree, then
    // where `cmake --install` and the system put it. Never the working
    // directory.
    static const std::vector<std::filesystem::path>& candidates();
    static std::optional<std::filesystem::path> program();

    // What the program writes to descriptor `answerDescriptor`: the magic
    // bytes, then a picture (kind 0: width and height as 32-bit integers,
    // then the premultiplied pixels row by row) or a failure (kind 1: its
    // length as a 32-bit integer, then the text), all in the machine's byte
    // order. Anything else is no answer.
    static constexpr int answerDescriptor = 3;
    static constexpr std::string_view answerMagic = "KPR1";
    static constexpr std::uint32_t pictureAnswer = 0, failureAnswer = 1;
    static constexpr std::uint32_t longestFailure = 4096;
};

}  // namespace klipo
