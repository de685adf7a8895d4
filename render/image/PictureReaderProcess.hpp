#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/image/ImageFile.hpp"

namespace klipo {

// Pictures read through the picture library are decoded in a process of
// ours, the picture reader program: its loaders can loop for ever or take
// memory without end on a damaged file (a PDF page, a TIFF), and a thread
// stuck in one cannot be stopped. One program reads the pictures of a batch
// one after another; the program caps its own memory and gives each picture
// a processor budget. A picture that runs over it ends the program, is
// unreadable, and the next picture has a fresh program. The pixels come back
// through a pipe.
class PictureReaderProcess {
public:
    static constexpr std::string_view programName = "klipo-read-picture";
    // A test may name the program to run instead (an absolute path): the
    // only one then looked for. Only the image tests' own build of this
    // file honours it; the library every program links never does.
    static constexpr const char* programVariable = "KLIPO_PICTURE_READER";

    // Processor time, not time on the clock: a busy machine makes a read
    // slower, never unreadable. A file's header is read within the floor and
    // a little more for each megabyte the file holds (a damaged page loops
    // in its parser: that is where it is stopped), its pixels then within a
    // budget that grows with the pixels it declares and the file's size,
    // counted from the end of the header. Measured with every core streaming memory, the costliest
    // formats here took 0.06 s a megapixel (an 8000 × 6000 HEIC, an
    // 8192 × 8192 lossless WebP, about 3 s each); a user's loaded machine
    // took 0.2 s (10 s for that HEIC in the picture library alone, 2 to 4 s
    // for a 24-megapixel JPEG). Half a second a megapixel is twice and a
    // half that machine at its worst: 29 s for 48 megapixels, 38 s for the
    // largest picture allowed.
    static constexpr std::chrono::milliseconds budgetFloor{5000};
    static constexpr std::chrono::milliseconds budgetPerMegapixel{500};
    static constexpr std::chrono::milliseconds budgetFor(long long pixels) {
        const long long counted = pixels < 0 ? 0 : pixels > ImageFile::kMaxPixels ? ImageFile::kMaxPixels : pixels;
        return budgetFloor + std::chrono::milliseconds(counted * budgetPerMegapixel.count() / 1'000'000);
    }
    // A TIFF of many small pages walks every page's directory before its
    // first page is read: 120,000 pages in 44 MB took 4 to 5 s idle and 6 s
    // at load 32; in 32 MB, 10 s at load 25 on a slower machine (0.3 s a
    // megabyte), and smaller pages fit more in a megabyte. A second a
    // megabyte, within the largest picture's budget.
    static constexpr std::chrono::milliseconds headerBudgetPerMegabyte{1000};
    static constexpr std::chrono::milliseconds headerBudgetFor(std::uintmax_t fileBytes) {
        const std::uintmax_t most = std::uintmax_t(budgetFor(ImageFile::kMaxPixels).count());
        const std::uintmax_t extra = fileBytes / 1'000'000 * std::uintmax_t(headerBudgetPerMegabyte.count());
        const std::uintmax_t floor = std::uintmax_t(budgetFloor.count());
        return std::chrono::milliseconds(static_cast<long long>(extra > most - floor ? most : floor + extra));
    }
    // Decoding the pixels walks those directories again (3 to 4.6 s for
    // those 120,000 pages), so their budget grows with the file as the
    // header's does, beside what the pixels themselves take.
    static constexpr std::chrono::milliseconds processorTimeForPixels(long long pixels, std::uintmax_t fileBytes) {
        return budgetFor(pixels) + (headerBudgetFor(fileBytes) - budgetFloor);
    }
    // The most any budget note may say.
    static constexpr std::chrono::milliseconds mostBudget() {
        return processorTimeForPixels(ImageFile::kMaxPixels, UINTMAX_MAX);
    }
    // A reader that uses no processor time for this long on the clock (a
    // loader blocked rather than busy) is stopped all the same.
    static constexpr std::chrono::seconds idleLimit{60};
    // The address space the program may take: the largest picture allowed
    // (ImageFile::kMaxPixels, 256 MB of pixels), the decoder's own copy and
    // the libraries mapped, with room to spare.
    static constexpr std::uint64_t memoryLimitBytes = std::uint64_t(3) << 30;

    // One program, started when a picture first needs it and again after it
    // ends; ended with this object. A stop ends a read in progress at once.
    explicit PictureReaderProcess(std::stop_token stop = {});
    ~PictureReaderProcess();
    PictureReaderProcess(const PictureReaderProcess&) = delete;
    PictureReaderProcess& operator=(const PictureReaderProcess&) = delete;

    // The file's pixels, or why there are none. `head`: the file's first
    // bytes, to name its format when the read fails without a word;
    // `threads`: the cores the program may keep busy for it.
    ImageFile::Read read(const std::filesystem::path& path, std::string_view head,
                         const std::optional<ImageFile::DrawSize>& size,
                         const std::optional<ImageFile::DrawSize>& most, int threads = 1);
    // The size its header declares, no pixel decoded.
    ImageFile::SizeRead readSize(const std::filesystem::path& path, std::string_view head);

    // Where the program is looked for, in order: beside the running program,
    // in the install's libexec folder beside it, in the build tree, then
    // where `cmake --install` and the system put it. Never the working
    // directory.
    static std::vector<std::filesystem::path> candidates();
    // The program, or why there is none to run. Looked for again each time:
    // one installed meanwhile is found.
    static std::variant<std::filesystem::path, std::string> program();

    // The program's one argument: its parent's process id, in decimal. It
    // ends as soon as its parent does, and at once when it finds another
    // parent than that one (the one that started it ended before it could
    // ask to be told), or the end of its requests.
    //
    // What the parent writes on the program's standard input, per picture:
    // a `Request`, then the path's length as a 32-bit integer and its bytes,
    // in the machine's byte order. A side that is NaN is none. `threads`:
    // how many the picture's decode may keep busy at once (0 counts as 1).
    static constexpr std::uint32_t pictureRequest = 0, sizeRequest = 1;
    struct Request {
        std::uint32_t kind = pictureRequest;
        std::uint32_t threads = 1;
        double size[2] = {};
        double most[2] = {};
    };
    static constexpr std::uint32_t longestPath = 1 << 16;

    // What the program writes to descriptor `answerDescriptor`, per picture:
    // any number of notes, then one answer, each the magic bytes and a kind.
    // A budget note: the budget the program gives itself from now on, in
    // milliseconds as a 32-bit integer, then the processor time it has used
    // so far, the moment that budget counts from, in milliseconds as a
    // 64-bit integer. A picture: width and height as 32-bit integers, the
    // whole picture's width and height (larger when it was kept smaller),
    // then the premultiplied pixels row by row. A size: width and height. A
    // failure: its length as a 32-bit integer, then the text. All in the
    // machine's byte order; anything else is no answer.
    static constexpr int answerDescriptor = 3;
    static constexpr std::string_view answerMagic = "KPR3";
    static constexpr std::uint32_t pictureAnswer = 0, failureAnswer = 1, budgetNote = 2, sizeAnswer = 3;
    static constexpr std::uint32_t longestFailure = 4096;
    // The program's exit status when a picture ran over its budget.
    static constexpr int overBudgetStatus = 75;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace klipo
