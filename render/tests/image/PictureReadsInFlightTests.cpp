#include "render/image/PictureReadsInFlight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "render/image/PictureRows.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;
using Pixels = PictureReadsInFlight::Pixels;

// A picture of 37 × 23 pixels, each its own: halvings pair different pixels.
Raster wholePicture() {
    Raster r(37, 23);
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
            if (!changed_.wait(lock, stop, [&] { return released_; }))
                return {std::nullopt, std::string(ImageFile::stoppedFailure)};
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

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int begun_ = 0, ended_ = 0;
    bool released_ = false;
    std::optional<std::string> failure_;
};

const FileStamp kFile{"/pictures/photo.heic", std::nullopt, 1000};

ImageFile::Request shownAt(double height) {
    return ImageFile::Request{kFile.path, ImageFile::DrawSize{0, height}, ImageFile::DrawSize{0, height}};
}

// Waits up to 20 s for `n` reads to be in progress in `reads`.
bool inProgress(const PictureReadsInFlight& reads, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (reads.inProgress() != n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A read asked while one of the same file is in progress waits for it when
// its pixels make this one's: the same request, or one halved no more. Each
// gets exactly what its own decode would have given.
TEST(PictureReadsInFlight, AReadJoinsOneInProgressThatMakesItsPixels) {
    struct Case {
        const char* name;
        ImageFile::Request first, second;
    };
    const Case cases[] = {
        {"the same request", shownAt(10), shownAt(10)},
        {"shown smaller: halved further", shownAt(20), shownAt(4)},
        {"whole, then shown small", {kFile.path, std::nullopt, std::nullopt}, shownAt(3)},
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
        ASSERT_TRUE(a.raster && b.raster) << c.name;
        const ImageFile::Read alone = keptToShow(wholePicture(), c.second.most);
        EXPECT_EQ(b.raster->pixels, alone.raster->pixels) << c.name;
        EXPECT_EQ(b.raster->width, alone.raster->width) << c.name;
        EXPECT_EQ(b.whole, alone.whole) << c.name;
        EXPECT_EQ(a.raster->pixels, keptToShow(wholePicture(), c.first.most).raster->pixels) << c.name;
        EXPECT_EQ(reads.inProgress(), 0u) << c.name;
    }
}

// A read halved further than a later one gives way to it: its decode stops
// and it takes the later one's pixels, halved as its own would be. So a
// picture checked small and then drawn larger is decoded once.
TEST(PictureReadsInFlight, AReadGivesWayToALaterOneThatKeepsMore) {
    PictureReadsInFlight reads;
    Decodes decodes;
    const ImageFile::Request check{kFile.path, ImageFile::DrawSize{1, 1}, ImageFile::DrawSize{1, 1}};
    auto small = std::async(std::launch::async,
                            [&] { return reads.read(kFile, check, Pixels::halvedFromWhole, {}, decodes.kept(check)); });
    ASSERT_TRUE(decodes.begun(1));
    auto large = std::async(std::launch::async, [&] {
        return reads.read(kFile, shownAt(12), Pixels::halvedFromWhole, {}, decodes.kept(shownAt(12)));
    });
    ASSERT_TRUE(decodes.begun(2));
    ASSERT_TRUE(inProgress(reads, 1)) << "the small read did not give way";
    decodes.release();
    const ImageFile::Read a = small.get(), b = large.get();
    EXPECT_EQ(decodes.ended(), 1);
    ASSERT_TRUE(a.raster && b.raster);
    EXPECT_EQ(a.raster->pixels, keptToShow(wholePicture(), check.most).raster->pixels);
    EXPECT_EQ(b.raster->pixels, keptToShow(wholePicture(), shownAt(12).most).raster->pixels);
}

// What cannot be made from another read's pixels is read apart: another
// file or state of it, a JPEG or a page asked another way (they decode at
// the size asked), a picture halved further than this one asks.
TEST(PictureReadsInFlight, ReadsThatCannotShareDecodeApart) {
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
        EXPECT_TRUE(first.get().raster) << c.name;
        EXPECT_TRUE(second.get().raster) << c.name;
        EXPECT_EQ(decodes.ended(), 2) << c.name << ": one gave way";
    }
}

// How far a picture is halved depends on its size: one joined that turns
// out halved further than asked (a wide picture kept by its width, asked by
// its height) is not taken; the read then decodes on its own.
TEST(PictureReadsInFlight, PixelsHalvedFurtherThanAskedAreNotTaken) {
    PictureReadsInFlight reads;
    Decodes decodes;
    const ImageFile::Request byWidth{kFile.path, std::nullopt, ImageFile::DrawSize{6, 0}};  // 3 halvings
    const ImageFile::Request byHeight{kFile.path, std::nullopt, ImageFile::DrawSize{0, 5}};  // 2
    auto first = std::async(std::launch::async, [&] {
        return reads.read(kFile, byWidth, Pixels::halvedFromWhole, {}, decodes.kept(byWidth));
    });
    ASSERT_TRUE(decodes.begun(1));
    auto second = std::async(std::launch::async, [&] {
        return reads.read(kFile, byHeight, Pixels::halvedFromWhole, {}, decodes.kept(byHeight));
    });
    ASSERT_EQ(second.wait_for(100ms), std::future_status::timeout) << "it did not join";
    decodes.release();
    const ImageFile::Read a = first.get(), b = second.get();
    EXPECT_EQ(decodes.ended(), 2);
    ASSERT_TRUE(a.raster && b.raster);
    EXPECT_EQ(a.raster->width, 5);
    EXPECT_EQ(b.raster->pixels, keptToShow(wholePicture(), byHeight.most).raster->pixels);
    EXPECT_EQ(b.raster->width, 10);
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

}  // namespace
}  // namespace klipo
