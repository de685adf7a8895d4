#include "render/image/PictureReadsInFlight.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "render/image/PictureRows.hpp"
#include "render/image/RasterBudget.hpp"
#include "render/image/UnreadableFiles.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Pixels = PictureReadsInFlight::Pixels;

// A picture of `w` × `h` pixels, each its own: halvings pair different pixels.
Raster wholePicture(int w = 37, int h = 23) {
    Raster r(w, h);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            r.pixels[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] =
                packPixel(255, std::uint32_t(x * 7), std::uint32_t(y * 11), std::uint32_t((x ^ y) * 5));
    return r;
}

// Decodes that wait until the test lets them end, as the picture reader
// does for a picture decoded whole and then halved; each counts once begun.
class Decodes {
public:
    PictureReadsInFlight::Decode kept(const ImageFile::Request& request) {
        return [this, request](std::stop_token stop) -> ImageFile::Read {
            std::unique_lock lock(mutex_);
            ++begun_;
            changed_.notify_all();
            if (!changed_.wait(lock, stop, [&] { return released_; })) {
                ++stopped_;
                return ImageFile::stopped();
            }
            ++ended_;
            if (failure_) return {std::nullopt, *failure_};
            return keptToShow(wholePicture(), request.most);
        };
    }
    bool begun(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return begun_ >= n; });
    }
    void release(std::optional<std::string> failure = std::nullopt) {
        std::lock_guard lock(mutex_);
        released_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }
    int begun() {
        std::lock_guard lock(mutex_);
        return begun_;
    }
    int ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    int stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int begun_ = 0, ended_ = 0, stopped_ = 0;
    bool released_ = false;
    std::optional<std::string> failure_;
};

const FileStamp kFile{"/pictures/photo.heic", std::nullopt, 1000};

ImageFile::Request shownAt(double height) {
    return ImageFile::Request{kFile.path, ImageFile::DrawSize{0, height}, ImageFile::DrawSize{0, height}};
}
ImageFile::Request keptAt(double width, double height) {
    return ImageFile::Request{kFile.path, std::nullopt, ImageFile::DrawSize{width, height}};
}
// What a check decodes: the picture drawn tiny.
const ImageFile::Request kTiny{kFile.path, ImageFile::DrawSize{1, 1}, ImageFile::DrawSize{1, 1}};

// Waits up to 20 s for `n` reads to be in progress in `reads`.
bool inProgress(const PictureReadsInFlight& reads, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (reads.inProgress() != n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

void expectAsAlone(const ImageFile::Read& read, const ImageFile::Request& request, const std::string& name) {
    const ImageFile::Read alone = keptToShow(wholePicture(), request.most);
    ASSERT_TRUE(read.raster) << name << ": " << read.failure;
    EXPECT_EQ(read.raster->width, alone.raster->width) << name;
    EXPECT_EQ(read.raster->height, alone.raster->height) << name;
    EXPECT_EQ(read.raster->pixels, alone.raster->pixels) << name;
    EXPECT_EQ(read.whole, alone.whole) << name;
}

// A read asked while one of the same file is in progress waits for it when
// that one's pixels make its own whatever the picture's size: the same
// request, or one that keeps at least as much along both sides. Each gets
// exactly what its own decode would have given.
TEST(PictureReadsInFlight, AReadJoinsOneInProgressThatMakesItsPixels) {
    struct Case {
        const char* name;
        ImageFile::Request first, second;
    };
    const Case cases[] = {
        {"the same request", shownAt(10), shownAt(10)},
        {"shown smaller: halved further", shownAt(20), shownAt(4)},
        {"whole, then shown small", {kFile.path, std::nullopt, std::nullopt}, shownAt(3)},
        {"kept within more along both sides", keptAt(12, 9), keptAt(5, 9)},
        {"a side that asks nothing", keptAt(30, 0), keptAt(6, 0)},
    };
    for (const Case& c : cases) {
        PictureReadsInFlight reads;
        Decodes decodes;
        auto first = std::async(std::launch::async, [&] {
            return reads.read(kFile, c.first, Pixels::halvedFromWhole, {}, decodes.kept(c.first));
        });
        ASSERT_TRUE(decodes.begun(1)) << c.name;
        auto second = std::async(std::launch::async, [&] {
            return reads.read(kFile, c.second, Pixels::halvedFromWhole, {}, decodes.kept(c.second));
        });
        // The second waits rather than decodes; nothing to wait for but its
        // asking, which ends with the first read still in progress.
        ASSERT_EQ(second.wait_for(200ms), std::future_status::timeout) << c.name;
        decodes.release();
        const ImageFile::Read a = first.get(), b = second.get();
        EXPECT_EQ(decodes.begun(), 1) << c.name;
        expectAsAlone(a, c.first, c.name);
        expectAsAlone(b, c.second, c.name);
        EXPECT_EQ(reads.inProgress(), 0u) << c.name;
    }
}

// What is not known to be made from another read's pixels is read apart,
// and neither read stops the other: another file or state of it, a JPEG or
// a page asked another way (they decode at the size asked), a picture that
// may be halved further than asked (kept by its width, asked by its height:
// a wide picture is halved further; a tall one would not be), or one shown
// larger than the read in progress.
TEST(PictureReadsInFlight, ReadsNotKnownToShareDecodeApartAndNeitherGivesWay) {
    struct Case {
        const char* name;
        FileStamp secondFile;
        Pixels pixels;
        ImageFile::Request first, second;
    };
    const FileStamp changed{kFile.path, std::nullopt, 2000};
    const FileStamp other{"/pictures/other.heic", std::nullopt, 1000};
    const Case cases[] = {
        {"the file changed since", changed, Pixels::halvedFromWhole, shownAt(10), shownAt(10)},
        {"another file", other, Pixels::halvedFromWhole, shownAt(10), {other.path, shownAt(10).size, shownAt(10).most}},
        {"a JPEG asked smaller", kFile, Pixels::asAsked, shownAt(20), shownAt(4)},
        {"a page asked larger", kFile, Pixels::asAsked, shownAt(4), shownAt(20)},
        {"kept by its width, then asked by its height", kFile, Pixels::halvedFromWhole, keptAt(6, 0),
         keptAt(0, 5)},
        {"a strip, then a square", kFile, Pixels::halvedFromWhole, keptAt(19, 4), keptAt(11, 11)},
        {"shown larger", kFile, Pixels::halvedFromWhole, shownAt(4), shownAt(20)},
        {"shown whole", kFile, Pixels::halvedFromWhole, shownAt(20), {kFile.path, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        PictureReadsInFlight reads;
        Decodes decodes;
        auto first = std::async(std::launch::async,
                                [&] { return reads.read(kFile, c.first, c.pixels, {}, decodes.kept(c.first)); });
        ASSERT_TRUE(decodes.begun(1)) << c.name;
        auto second = std::async(std::launch::async, [&] {
            return reads.read(c.secondFile, c.second, c.pixels, {}, decodes.kept(c.second));
        });
        EXPECT_TRUE(decodes.begun(2)) << c.name;
        decodes.release();
        expectAsAlone(first.get(), c.first, c.name);
        expectAsAlone(second.get(), c.second, c.name);
        EXPECT_EQ(decodes.ended(), 2) << c.name;
        EXPECT_EQ(decodes.stopped(), 0) << c.name << ": one gave way";
    }
}

// A failure is every joiner's; a read its own caller stopped is no answer,
// and one who joined it reads for itself; a joiner's own stop ends its wait.
TEST(PictureReadsInFlight, FailuresAreSharedAndStopsAreEachCallersOwn) {
    {
        PictureReadsInFlight reads;
        Decodes decodes;
        auto first = std::async(std::launch::async, [&] {
            return reads.read(kFile, shownAt(10), Pixels::halvedFromWhole, {}, decodes.kept(shownAt(10)));
        });
        ASSERT_TRUE(decodes.begun(1));
        auto second = std::async(std::launch::async, [&] {
            return reads.read(kFile, shownAt(5), Pixels::halvedFromWhole, {}, decodes.kept(shownAt(5)));
        });
        ASSERT_EQ(second.wait_for(100ms), std::future_status::timeout);
        decodes.release("HEIF data could not be decoded");
        EXPECT_EQ(first.get().failure, "HEIF data could not be decoded");
        EXPECT_EQ(second.get().failure, "HEIF data could not be decoded");
        EXPECT_EQ(decodes.begun(), 1);
    }
    {
        PictureReadsInFlight reads;
        Decodes decodes;
        std::stop_source stopFirst, stopThird;
        auto first = std::async(std::launch::async, [&] {
            return reads.read(kFile, shownAt(10), Pixels::halvedFromWhole, stopFirst.get_token(),
                              decodes.kept(shownAt(10)));
        });
        ASSERT_TRUE(decodes.begun(1));
        auto second = std::async(std::launch::async, [&] {
            return reads.read(kFile, shownAt(10), Pixels::halvedFromWhole, {}, decodes.kept(shownAt(10)));
        });
        auto third = std::async(std::launch::async, [&] {
            return reads.read(kFile, shownAt(10), Pixels::halvedFromWhole, stopThird.get_token(),
                              decodes.kept(shownAt(10)));
        });
        ASSERT_EQ(second.wait_for(100ms), std::future_status::timeout);
        stopThird.request_stop();
        EXPECT_EQ(third.get().failure, ImageFile::stoppedFailure);
        stopFirst.request_stop();
        EXPECT_EQ(first.get().failure, ImageFile::stoppedFailure);
        ASSERT_TRUE(decodes.begun(2)) << "the joiner did not read for itself";
        decodes.release();
        EXPECT_TRUE(second.get().raster);
    }
}

// A check asks only whether the picture draws. It takes the outcome of a
// read in progress that tells it: another check, or a read of a picture
// decoded whole whatever it keeps; and its own decode gives way to such a
// read begun meanwhile. A page or a JPEG asked at another size is checked
// apart: asked larger it may fail where drawn tiny it draws.
TEST(PictureReadsInFlight, ACheckTakesTheOutcomeOfAReadInProgressThatTellsIt) {
    enum class Order { checkJoins, checkGivesWay };
    struct Case {
        const char* name;
        Order order;
        Pixels pixels;
        std::optional<ImageFile::Request> other;  // none: another check
        std::optional<std::string> failure;
        int decoded;  // decodes that ended
    };
    const Case cases[] = {
        {"joins a read", Order::checkJoins, Pixels::halvedFromWhole, shownAt(12), std::nullopt, 1},
        {"joins a read that fails", Order::checkJoins, Pixels::halvedFromWhole, shownAt(12), "TIFF data", 1},
        {"joins a check", Order::checkJoins, Pixels::halvedFromWhole, std::nullopt, "TIFF data", 1},
        {"gives way to a read", Order::checkGivesWay, Pixels::halvedFromWhole, shownAt(12), std::nullopt, 1},
        {"gives way to a read that fails", Order::checkGivesWay, Pixels::halvedFromWhole, shownAt(12), "TIFF data", 1},
        {"a check beside a check", Order::checkGivesWay, Pixels::asAsked, std::nullopt, std::nullopt, 1},
        {"apart from a page drawn large", Order::checkJoins, Pixels::asAsked, shownAt(12), std::nullopt, 2},
        {"beside a page drawn large", Order::checkGivesWay, Pixels::asAsked, shownAt(12), std::nullopt, 2},
    };
    for (const Case& c : cases) {
        PictureReadsInFlight reads;
        Decodes decodes;
        auto checking = [&] { return reads.check(kFile, c.pixels, {}, decodes.kept(kTiny)); };
        auto other = [&] {
            if (!c.other) return ImageFile::Read{std::nullopt, reads.check(kFile, c.pixels, {}, decodes.kept(kTiny))};
            return reads.read(kFile, *c.other, c.pixels, {}, decodes.kept(*c.other));
        };
        std::future<std::string> checked;
        std::future<ImageFile::Read> read;
        if (c.order == Order::checkJoins) {
            read = std::async(std::launch::async, other);
            ASSERT_TRUE(decodes.begun(1)) << c.name;
            checked = std::async(std::launch::async, checking);
        } else {
            checked = std::async(std::launch::async, checking);
            ASSERT_TRUE(decodes.begun(1)) << c.name;
            read = std::async(std::launch::async, other);
        }
        if (c.decoded == 2) {
            EXPECT_TRUE(decodes.begun(2)) << c.name;
        } else {
            ASSERT_EQ(checked.wait_for(100ms), std::future_status::timeout) << c.name;
            ASSERT_TRUE(inProgress(reads, 1)) << c.name;
        }
        decodes.release(c.failure);
        const std::string failure = checked.get();
        const ImageFile::Read r = read.get();
        EXPECT_EQ(failure, c.failure.value_or("")) << c.name;
        if (c.other && !c.failure) expectAsAlone(r, *c.other, c.name);
        EXPECT_EQ(decodes.ended(), c.decoded) << c.name;
        EXPECT_EQ(reads.inProgress(), 0u) << c.name;
    }
}

// A check that gave way to a read its own caller then stops checks again;
// its own stop ends it whatever it waits on.
TEST(PictureReadsInFlight, ACheckWhoseTakerIsStoppedChecksAgain) {
    PictureReadsInFlight reads;
    Decodes decodes;
    std::stop_source stopRead, stopCheck;
    auto checked = std::async(std::launch::async, [&] {
        return reads.check(kFile, Pixels::halvedFromWhole, {}, decodes.kept(kTiny));
    });
    ASSERT_TRUE(decodes.begun(1));
    auto read = std::async(std::launch::async, [&] {
        return reads.read(kFile, shownAt(12), Pixels::halvedFromWhole, stopRead.get_token(),
                          decodes.kept(shownAt(12)));
    });
    ASSERT_TRUE(decodes.begun(2));
    ASSERT_TRUE(inProgress(reads, 1));
    auto stoppedCheck = std::async(std::launch::async, [&] {
        return reads.check(kFile, Pixels::halvedFromWhole, stopCheck.get_token(), decodes.kept(kTiny));
    });
    ASSERT_EQ(stoppedCheck.wait_for(100ms), std::future_status::timeout);
    stopCheck.request_stop();
    EXPECT_EQ(stoppedCheck.get(), ImageFile::stoppedFailure);
    stopRead.request_stop();
    EXPECT_EQ(read.get().failure, ImageFile::stoppedFailure);
    ASSERT_TRUE(decodes.begun(3)) << "the check did not decode again";
    decodes.release();
    EXPECT_EQ(checked.get(), "");
    EXPECT_EQ(decodes.ended(), 1);
}

// Lets `time` pass on this thread, or less when `stop` comes first.
void spend(std::chrono::microseconds time, std::stop_token stop = {}) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, time, [] { return false; });
}

// Reads of one file asked in any order at any moment, of pictures of any
// proportions, checked or read for pixels, stopped or failing: each ends,
// having begun no more decodes than one and one for each read stopped, with
// what its request alone gives. Reads come, decodes last and stops come
// after random times of up to a few tenths of a millisecond; what is
// checked holds for any times.
TEST(PictureReadsInFlight, EveryReadEndsWhateverOthersAskAndWhenever) {
    constexpr int kRounds = 600;
    for (int round = 0; round < kRounds; ++round) {
        std::mt19937 random(std::uint32_t(round) * 7919u + 17u);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        // Wide, tall, square or tiny pictures.
        const int pw = pick(0, 3) == 0 ? pick(1, 8) : pick(20, 240), ph = pick(0, 3) == 0 ? pick(1, 8) : pick(20, 240);
        const Raster picture = wholePicture(pw, ph);
        const bool damaged = pick(0, 5) == 0;
        const Pixels pixels = pick(0, 3) == 0 ? Pixels::asAsked : Pixels::halvedFromWhole;
        // A few sizes, so that requests meet: equal, nested and crossed.
        const double sides[] = {0, 1, 3, 8, 20, 60, 200};
        auto side = [&] { return sides[pick(0, 6)]; };

        struct Read {
            bool check = false;
            ImageFile::Request request;
            std::chrono::microseconds startIn{0}, decodeFor{0}, stopIn{-1};  // stopIn < 0: never stopped
            std::stop_source stop;
            std::atomic<int> decodes{0};
            std::atomic<bool> stopAsked{false};
            ImageFile::Read read;
            std::string checked;
        };
        const int n = pick(2, 8);
        std::vector<Read> asked(static_cast<std::size_t>(n));
        int stops = 0;
        for (Read& r : asked) {
            r.check = pick(0, 3) == 0;
            const int most = pick(0, 5);
            r.request.path = kFile.path;
            if (most > 0) r.request.most = ImageFile::DrawSize{side(), side()};
            if (pick(0, 1)) r.request.size = ImageFile::DrawSize{side(), side()};
            r.startIn = std::chrono::microseconds(pick(0, 150));
            r.decodeFor = std::chrono::microseconds(pick(0, 300));
            if (pick(0, 4) == 0) {
                r.stopIn = std::chrono::microseconds(pick(0, 300));
                ++stops;
            }
        }
        const int bound = 1 + stops;
        std::atomic<int> begun{0};
        std::atomic<bool> runaway{false};
        const int runawayAt = 20 * n * bound;
        PictureReadsInFlight reads;
        {
            std::vector<std::jthread> threads;
            for (Read& r : asked) {
                auto decode = [&, request = r.check ? kTiny : r.request](std::stop_token stop) -> ImageFile::Read {
                    ++r.decodes;
                    if (++begun > runawayAt) {
                        runaway = true;
                        return {std::nullopt, "decoded without end"};
                    }
                    spend(r.decodeFor, stop);
                    if (stop.stop_requested()) return ImageFile::stopped();
                    if (damaged) return {std::nullopt, "damaged"};
                    return keptToShow(picture, request.most);
                };
                threads.emplace_back([&, decode] {
                    spend(r.startIn);
                    if (r.check)
                        r.checked = reads.check(kFile, pixels, r.stop.get_token(), decode);
                    else
                        r.read = reads.read(kFile, r.request, pixels, r.stop.get_token(), decode);
                });
                if (r.stopIn.count() >= 0)
                    threads.emplace_back([&] {
                        spend(r.stopIn);
                        r.stopAsked = true;
                        r.stop.request_stop();
                    });
            }
        }
        ASSERT_FALSE(runaway) << "round " << round << ": reads kept stopping each other";
        EXPECT_EQ(reads.inProgress(), 0u) << "round " << round;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const Read& r = asked[i];
            const std::string at = "round " + std::to_string(round) + ", read " + std::to_string(i);
            EXPECT_LE(r.decodes.load(), bound) << at;
            const std::string& failure = r.check ? r.checked : r.read.failure;
            if (failure == ImageFile::stoppedFailure) {
                EXPECT_TRUE(r.stopAsked) << at << ": stopped by another";
                continue;
            }
            if (damaged) {
                EXPECT_EQ(failure, "damaged") << at;
            } else if (r.check) {
                EXPECT_EQ(failure, "") << at;
            } else {
                const ImageFile::Read alone = keptToShow(picture, r.request.most);
                ASSERT_TRUE(r.read.raster) << at << ": " << failure;
                EXPECT_EQ(r.read.raster->width, alone.raster->width) << at;
                EXPECT_EQ(r.read.raster->height, alone.raster->height) << at;
                EXPECT_EQ(r.read.raster->pixels, alone.raster->pixels) << at;
                EXPECT_EQ(r.read.whole, alone.whole) << at;
            }
        }
        if (HasFailure()) return;
    }
}

// Reads a picture on a thread that an owner made before any read joins as
// the process exits, as a process-wide executor does, and exits while the
// read is in progress: the read ends only after the tables made since for
// it would have been destroyed, and goes through them all the same.
[[noreturn]] void exitWhileReading(const fs::path& picture) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool begun = false, released = false;
    };
    static Gate& gate = *new Gate;
    struct Owner {
        std::thread thread;
        ~Owner() {
            if (thread.joinable()) thread.join();
        }
    };
    static Owner owner;
    std::atexit([] {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
        gate.changed.notify_all();
    });
    owner.thread = std::thread([picture] {
        reportUnreadableFile(picture, "picture", "first");
        const ImageFile::Request request{picture, std::nullopt, std::nullopt};
        const ImageFile::Read read = PictureReadsInFlight::process().read(
            FileStamp::of(picture), request, Pixels::halvedFromWhole, {}, [&](std::stop_token) -> ImageFile::Read {
                const std::optional<RasterBudget::Hold> held = RasterBudget::process().reserve(1);
                std::unique_lock lock(gate.mutex);
                gate.begun = true;
                gate.changed.notify_all();
                gate.changed.wait(lock, [] { return gate.released; });
                return keptToShow(wholePicture(), request.most);
            });
        reportUnreadableFile(picture.parent_path(), "picture", "second");
        std::fprintf(stderr, "read ended with %d pixels\n", read.raster ? int(read.raster->pixels.size()) : 0);
    });
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [] { return gate.begun; });
    }
    std::exit(0);
}

TEST(PictureReadsInFlightDeathTest, AReadInProgressAsTheProcessExitsEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / ("klipo-exit-read-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path picture = folder / "photo.heic";
    std::ofstream(picture) << "not read";
    EXPECT_EXIT(exitWhileReading(picture), ::testing::ExitedWithCode(0), "read ended with 851 pixels");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace klipo
