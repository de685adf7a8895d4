#include "render/composition/CompositionMedia.hpp"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/SeededRandom.hpp"
#include "render/media/SequentialClipReader.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

// A reader of batches that reads each picture of a batch in turn.
template <typename Read>
CompositionMedia::PictureReader oneAtATime(Read read) {
    return [read](const std::vector<ImageFile::Request>& requests, std::stop_token) {
        std::vector<ImageFile::Read> reads;
        for (const ImageFile::Request& r : requests) reads.push_back(read(r.path));
        return reads;
    };
}

ImageFile::Read pixels(int width, int height) { return {Raster(width, height), {}}; }

// A keeper of its own, so that no other test's pictures are found in it.
std::shared_ptr<PictureKeeper> ownKeeper(std::uint64_t budget = PictureKeeper::kMostBytes) {
    return std::make_shared<PictureKeeper>(budget);
}

FileStamp stamp(const char* name) { return FileStamp{name, std::nullopt, 0}; }

// Layers of one clip window read one decoder, and within a frame each gets
// what a reader of its own would have given it: while scrubbing a request
// decodes at most 30 frames forward, so a second request for the same time
// would otherwise go 30 frames further.
TEST(CompositionMedia, LayersOfOneClipWindowReadOneDecoderAndGetWhatTheirOwnWouldGive) {
    const testing::TemporaryFolder dir("klipo-composition-media");
    // 100 frames a second, one key frame; frame i is blue 4·i.
    const auto path =
        testing::writeClip(dir / "fast.mp4", 32, 18, 100, 60, [](int i) { return packPixel(255, 0, 0, 4 * i); });
    const VideoClip window{"fast.mp4", 0, std::nullopt, std::nullopt};
    auto media = CompositionMedia::make();
    const CompositionMedia::Place place{0, 0, 1};
    auto first = media->clip(path, window, true, place, true);
    auto second = media->clip(path, window, true, place, true);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(media->clip(path, window, true, {0, 0.5, 1}, true).get(), first.get()) << "another window";
    EXPECT_NE(media->clip(path, window, true, place, false).get(), first.get()) << "exact readers apart";

    SequentialClipReader alone(path, 0, std::nullopt, true);
    struct Request {
        double t;
        bool approximate;
    };
    for (const Request& r : {Request{0, false}, Request{0.34, true}, Request{0.36, true}, Request{0.1, false}}) {
        media->beginFrame();
        const std::shared_ptr<const Raster> expected = alone.frame(r.t, r.approximate);
        ASSERT_TRUE(expected);
        for (const auto& clip : {first, second}) {
            const std::shared_ptr<const Raster> got = clip->frame(r.t, r.approximate);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->pixels, expected->pixels) << r.t;
        }
    }
    EXPECT_EQ(media->openDecoders(), 1u);
}

TEST(CompositionMedia, APictureIsDecodedOnceForEachSizeWhileItsFileStaysTheSame) {
    const testing::TemporaryFolder dir("klipo-composition-media");
    testing::writeQuadrantsPNG(dir / "shot.png", 20, 10);
    auto media = CompositionMedia::make(&CompositionMedia::readPictures, {}, ownKeeper());
    const std::optional<Image> a = media->picture(FileStamp::of(dir / "shot.png"));
    const std::optional<Image> b = media->picture(FileStamp::of(dir / "shot.png"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->sharesRecipeWith(*b));
    EXPECT_EQ(media->picturesDecoded(), 1u);
    // A page (PDF) is drawn at the size asked, so each size is its own.
    const ImageFile::DrawSize size{0, 40};
    const std::optional<Image> sized = media->picture(FileStamp::of(dir / "shot.png"), {size, std::nullopt});
    ASSERT_TRUE(sized);
    EXPECT_FALSE(sized->sharesRecipeWith(*a));
    EXPECT_TRUE(
        media->picture(FileStamp::of(dir / "shot.png"), {size, std::nullopt})->sharesRecipeWith(*sized));
    EXPECT_EQ(media->picturesDecoded(), 2u);

    testing::writeQuadrantsPNG(dir / "shot.png", 10, 30);
    const std::optional<Image> replaced = media->picture(FileStamp::of(dir / "shot.png"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->extent(), ImageRect::xywh(0, 0, 10, 30));
    EXPECT_FALSE(media->picture(FileStamp::of(dir / "missing.png")));
    EXPECT_EQ(media->picturesDecoded(), 4u);
}

// Different pictures decode at once: a reader that waits for the other
// picture's decode to start ends well only when both run together, as a 3D
// screen's picture must not wait behind another layer's. One picture asked
// twice at once is decoded once, the second asker waiting for the first.
TEST(CompositionMedia, DifferentPicturesDecodeAtOnceAndOnePictureOnce) {
    const auto limit = std::chrono::seconds(30);
    std::mutex mutex;
    std::condition_variable changed;
    std::multiset<std::string> started;
    bool released = false;
    auto media = CompositionMedia::make(oneAtATime([&](const std::filesystem::path& path) -> ImageFile::Read {
        std::unique_lock lock(mutex);
        const std::string name = path.filename().string();
        started.insert(name);
        changed.notify_all();
        const bool waited = name == "same.png"
                                ? changed.wait_for(lock, limit, [&] { return released; })
                                : changed.wait_for(lock, limit, [&] { return started.count("a.png") && started.count("b.png"); });
        if (!waited) return {std::nullopt, "it took too long"};
        return pixels(2, 2);
    }), {}, ownKeeper());

    std::optional<Image> a, b;
    std::thread other([&] { b = media->picture(stamp("b.png")); });
    a = media->picture(stamp("a.png"));
    other.join();
    EXPECT_TRUE(a && b) << "one decode waited for the other to end";

    std::latch asking(2);
    std::optional<Image> first, second;
    std::thread one([&] {
        asking.arrive_and_wait();
        first = media->picture(stamp("same.png"));
    });
    std::thread two([&] {
        asking.arrive_and_wait();
        second = media->picture(stamp("same.png"));
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, limit, [&] { return started.count("same.png") > 0; }));
        released = true;
        changed.notify_all();
    }
    one.join();
    two.join();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->sharesRecipeWith(*second));
    EXPECT_EQ(started.count("same.png"), 1u);
    EXPECT_EQ(media->picturesDecoded(), 3u);
}

// A resolution asks for every picture it will draw before drawing any: they
// are read in one batch, side by side, and the layers then find them read.
// A stop ends what is read then without an answer, and keeps nothing; once
// stopped, a composition reads nothing more.
TEST(CompositionMedia, PicturesWantedTogetherAreReadInOneBatchAndAStopKeepsNothing) {
    std::vector<std::vector<std::string>> batches;
    std::stop_source stopping;
    const std::string stopWhenReading = "d.heic";
    const auto reader = [&](const std::vector<ImageFile::Request>& requests, std::stop_token stop) {
        std::vector<std::string>& batch = batches.emplace_back();
        std::vector<ImageFile::Read> reads;
        for (const ImageFile::Request& r : requests) {
            batch.push_back(r.path.filename().string());
            if (r.path.filename() == stopWhenReading) stopping.request_stop();
            if (stop.stop_requested())
                reads.push_back({std::nullopt, std::string(ImageFile::stoppedFailure)});
            else
                reads.push_back(pixels(2, 2));
        }
        return reads;
    };
    const auto keeper = ownKeeper();
    auto media = CompositionMedia::make(reader, stopping.get_token(), keeper);
    const CompositionMedia::Showing small{ImageFile::DrawSize{0, 10}, ImageFile::DrawSize{0, 20}};
    media->prefetch({{stamp("a.heic"), {}}, {stamp("b.tif"), small}, {stamp("a.heic"), {}}, {stamp("c.webp"), {}}});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<std::string>{"a.heic", "b.tif", "c.webp"}));
    EXPECT_TRUE(media->picture(stamp("a.heic")));
    EXPECT_TRUE(media->picture(stamp("b.tif"), small));
    EXPECT_EQ(batches.size(), 1u) << "read again";
    EXPECT_TRUE(media->picture(stamp("b.tif")));
    EXPECT_EQ(batches.size(), 2u) << "shown another way, read again";

    EXPECT_FALSE(media->picture(stamp("d.heic"))) << "stopped while read";
    EXPECT_EQ(batches.size(), 3u);
    EXPECT_FALSE(media->picture(stamp("d.heic")));
    EXPECT_EQ(batches.size(), 3u) << "read once stopped";
    EXPECT_TRUE(media->picture(stamp("a.heic"))) << "a picture kept is still drawn";
    auto other = CompositionMedia::make(reader, {}, keeper);
    EXPECT_TRUE(other->picture(stamp("d.heic")));
    EXPECT_EQ(batches.size(), 4u) << "a read a stop cut short was kept";
}

// Pictures past the budget are let go, those drawn the longest ago first,
// and read again when a frame asks for them; those the frame being drawn
// uses stay, however many.
TEST(CompositionMedia, PicturesPastTheBudgetAreLetGoDrawnLongestAgoFirst) {
    std::map<std::string, int> reads;
    // Each picture keeps 10 × 10 pixels, 400 bytes: the budget holds two.
    auto media = CompositionMedia::make(
        oneAtATime([&](const std::filesystem::path& path) {
            ++reads[path.filename().string()];
            return pixels(10, 10);
        }),
        {}, ownKeeper(1000));
    auto drawFrame = [&](std::initializer_list<const char*> names) {
        media->beginFrame();
        for (const char* name : names) EXPECT_TRUE(media->picture(stamp(name))) << name;
        media->endFrame();
    };
    drawFrame({"a.png"});
    drawFrame({"b.png"});
    drawFrame({"c.png"});
    EXPECT_EQ(media->keeper().keptBytes(), 800u);
    drawFrame({"b.png"});
    EXPECT_EQ(reads, (std::map<std::string, int>{{"a.png", 1}, {"b.png", 1}, {"c.png", 1}}));
    drawFrame({"a.png"});
    EXPECT_EQ(reads["a.png"], 2) << "let go, read again";
    drawFrame({"b.png"});
    EXPECT_EQ(reads["b.png"], 1) << "b was drawn after c";
    drawFrame({"c.png"});
    EXPECT_EQ(reads["c.png"], 2);

    drawFrame({"a.png", "b.png", "c.png", "d.png"});
    EXPECT_EQ(media->keeper().keptBytes(), 1600u) << "the frame's pictures were let go";
    drawFrame({"a.png", "b.png", "c.png", "d.png"});
    EXPECT_EQ(reads["d.png"], 1);
    drawFrame({"e.png"});
    EXPECT_EQ(media->keeper().keptBytes(), 800u);
}

// Pictures shown within the next seconds are read ahead, side by side and
// away from the thread that draws, so that a frame finds them read; those
// shown later are not read yet.
TEST(CompositionMedia, PicturesShownSoonAreReadAheadAwayFromTheDrawingThread) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> read;
    std::set<std::thread::id> readers;
    auto media = CompositionMedia::make(oneAtATime([&](const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        read.push_back(path.filename().string());
        readers.insert(std::this_thread::get_id());
        changed.notify_all();
        return pixels(2, 2);
    }), {}, ownKeeper());
    const CompositionMedia::Showing small{ImageFile::DrawSize{0, 10}, ImageFile::DrawSize{0, 10}};
    media->setSchedule({{stamp("a.png"), small, 0, 1},
                        {stamp("b.png"), small, 1, 2},
                        {stamp("c.png"), small, 3 + CompositionMedia::readAheadSec, 9}});
    auto readSoFar = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return read.size() >= n; });
    };
    media->beginFrame();
    media->readAhead(0);
    ASSERT_TRUE(readSoFar(2));
    EXPECT_TRUE(media->picture(stamp("a.png"), small));
    EXPECT_TRUE(media->picture(stamp("b.png"), small));
    media->beginFrame();
    media->readAhead(2.5);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(read, (std::vector<std::string>{"a.png", "b.png"}));
        EXPECT_FALSE(readers.count(std::this_thread::get_id()));
    }
    media->beginFrame();
    media->readAhead(3.1);
    ASSERT_TRUE(readSoFar(3));
    EXPECT_TRUE(media->picture(stamp("c.png"), small));
    std::lock_guard lock(mutex);
    EXPECT_EQ(read.size(), 3u);
}

// A slideshow of 13 pictures of 400 bytes, 0.25 s each.
std::vector<CompositionMedia::Shown> quarterSecondSlides(const char* stem) {
    std::vector<CompositionMedia::Shown> shown;
    for (int i = 0; i < 13; ++i) {
        const std::string name = stem + std::to_string(i) + ".png";
        shown.push_back({FileStamp{name, std::nullopt, 0}, {}, 0.25 * i, 0.25 * (i + 1)});
    }
    return shown;
}

// Reads of 10 × 10 pixels (400 bytes) that count what each read, and where.
struct CountedReads {
    std::mutex mutex;
    std::map<std::string, int> reads;
    std::vector<std::string> order;
    std::set<std::thread::id> readers;

    CompositionMedia::PictureReader reader() {
        return oneAtATime([this](const std::filesystem::path& path) {
            std::lock_guard lock(mutex);
            ++reads[path.filename().string()];
            order.push_back(path.filename().string());
            readers.insert(std::this_thread::get_id());
            return pixels(10, 10);
        });
    }
};

// The frame at `t` of a slideshow, drawn as a resolved composition draws it.
void drawSlide(CompositionMedia& media, const std::vector<CompositionMedia::Shown>& slides, double t) {
    media.beginFrame();
    media.readAhead(t);
    for (const CompositionMedia::Shown& s : slides)
        if (s.from <= t && t < s.to) {
            EXPECT_TRUE(media.picture(s.read, s.showing)) << t;
        }
    media.endFrame();
}

// Of the pictures shown in the next seconds, only those that fit the budget
// are read ahead, nearest first, each once: a slideshow of quarter-second
// scenes keeps no more than its budget of three pictures, however many it
// shows within the seconds read ahead, and still finds each picture read
// ahead when its scene comes.
TEST(CompositionMedia, ReadingAheadKeepsWithinTheBudgetNearestFirst) {
    CountedReads counted;
    const auto keeper = ownKeeper(1300);
    auto media = CompositionMedia::make(counted.reader(), {}, keeper);
    const auto slides = quarterSecondSlides("slide");
    media->setSchedule(slides);
    for (int i = 0; i < 13; ++i) {
        drawSlide(*media, slides, 0.25 * i + 0.1);
        media->settleReadAhead();
        EXPECT_LE(keeper->keptBytes(), 1300u) << "scene " << i;
    }
    std::lock_guard lock(counted.mutex);
    std::vector<std::string> inOrder;
    for (int i = 0; i < 13; ++i) {
        inOrder.push_back("slide" + std::to_string(i) + ".png");
        EXPECT_EQ(counted.reads[inOrder.back()], 1) << inOrder.back();
    }
    EXPECT_EQ(counted.order, inOrder);
    // But the first, read as the first frame drew it.
    EXPECT_EQ(counted.readers.count(std::this_thread::get_id()), 1u);
}

// Frames that come late skip scenes, and play that ends begins again at the
// start: the pictures kept for the scenes gone by are let go before what is
// read ahead of the frame drawn now takes their room, so that the pictures
// kept and those being read never hold more than the budget, and every
// frame still finds its picture read ahead.
TEST(CompositionMedia, FramesThatComeLateReadAheadWithinTheBudget) {
    const auto keeper = ownKeeper(1300);
    std::mutex mutex;
    std::uint64_t mostHeld = 0;
    std::set<std::thread::id> readers;
    auto media = CompositionMedia::make(oneAtATime([&](const std::filesystem::path&) {
                                            std::lock_guard lock(mutex);
                                            mostHeld = std::max(mostHeld, keeper->heldBytes());
                                            readers.insert(std::this_thread::get_id());
                                            return pixels(10, 10);
                                        }),
                                        {}, keeper);
    const auto slides = quarterSecondSlides("slide");
    media->setSchedule(slides);
    for (const double t : {0.1, 1.1, 2.1, 3.1, 0.1, 0.35}) {
        {
            std::lock_guard lock(mutex);
            mostHeld = 0;
        }
        media->beginFrame();
        media->readAhead(t);
        media->settleReadAhead();
        for (const CompositionMedia::Shown& s : slides)
            if (s.from <= t && t < s.to) {
                EXPECT_TRUE(media->picture(s.read, s.showing)) << t;
            }
        media->endFrame();
        std::lock_guard lock(mutex);
        EXPECT_LE(mostHeld, 1300u) << "read ahead of the frame at " << t << " beside pictures no longer wanted";
    }
    std::lock_guard lock(mutex);
    EXPECT_FALSE(readers.count(std::this_thread::get_id())) << "a frame read its own picture";
}

// A preview and an export beside it keep their pictures within one budget,
// a picture both show once: each is read once. The frames both draw stay
// kept, however far past the budget.
TEST(CompositionMedia, CompositionsShareOneBudgetAndThePicturesTheyBothShow) {
    CountedReads counted;
    const auto keeper = ownKeeper(1700);
    auto preview = CompositionMedia::make(counted.reader(), {}, keeper);
    auto exporting = CompositionMedia::make(counted.reader(), {}, keeper);
    const auto slides = quarterSecondSlides("slide");
    preview->setSchedule(slides);
    exporting->setSchedule(slides);
    for (int i = 0; i < 13; ++i) {
        for (CompositionMedia* media : {preview.get(), exporting.get()}) drawSlide(*media, slides, 0.25 * i + 0.1);
        preview->settleReadAhead();
        exporting->settleReadAhead();
        EXPECT_LE(keeper->keptBytes(), 1700u) << "scene " << i;
    }
    {
        std::lock_guard lock(counted.mutex);
        for (const auto& [name, reads] : counted.reads) EXPECT_EQ(reads, 1) << name;
        EXPECT_EQ(counted.reads.size(), 13u);
    }

    const auto tight = ownKeeper(500);
    auto one = CompositionMedia::make(counted.reader(), {}, tight);
    auto other = CompositionMedia::make(counted.reader(), {}, tight);
    one->beginFrame();
    other->beginFrame();
    EXPECT_TRUE(one->picture(stamp("one.png")));
    EXPECT_TRUE(other->picture(stamp("other.png")));
    one->endFrame();
    other->endFrame();
    EXPECT_EQ(tight->keptBytes(), 800u) << "a frame's picture was let go";
    other.reset();
    EXPECT_EQ(tight->keptBytes(), 400u);
}

// A picture let go and read again: an export draws only the file as its
// layers stamped it, and stops, naming the file, once it has changed; a
// preview over the same pictures shows the file as it is now. Neither is
// ever given the other's version.
TEST(CompositionMedia, AnExportDrawsOnlyTheVersionStampedAndThePreviewTheOneNow) {
    const testing::TemporaryFolder dir("klipo-composition-media");
    testing::writeQuadrantsPNG(dir / "photo.png", 20, 10);
    testing::writeQuadrantsPNG(dir / "other.png", 20, 10);
    const FileStamp photo = FileStamp::of(dir / "photo.png");
    const FileStamp other = FileStamp::of(dir / "other.png");
    // A picture of 20 × 10 pixels is 800 bytes: the budget keeps one.
    const auto keeper = ownKeeper(1000);
    auto exporting = CompositionMedia::make(&CompositionMedia::readPictures, {}, keeper,
                                            CompositionMedia::Versions::asStamped);
    auto preview = CompositionMedia::make(&CompositionMedia::readPictures, {}, keeper);
    auto drawFrame = [](CompositionMedia& media, const FileStamp& read) {
        media.beginFrame();
        std::optional<Image> image = media.picture(read);
        media.endFrame();
        return image;
    };
    const std::optional<Image> first = drawFrame(*exporting, photo);
    ASSERT_TRUE(first);

    // Kept: the same picture, though the file changed meanwhile.
    testing::writeQuadrantsPNG(dir / "photo.png", 10, 30);
    const std::optional<Image> kept = drawFrame(*exporting, photo);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->sharesRecipeWith(*first));

    // Let go (the export's other picture takes the budget), read again.
    drawFrame(*exporting, other);
    drawFrame(*preview, other);
    try {
        drawFrame(*exporting, photo);
        ADD_FAILURE() << "the export drew the picture saved again";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "\"photo.png\" changed while it was being exported.");
    }
    for (int frame = 0; frame < 2; ++frame) {
        const std::optional<Image> now = drawFrame(*preview, photo);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->extent(), ImageRect::xywh(0, 0, 10, 30));
    }
    EXPECT_THROW(drawFrame(*exporting, photo), Failure) << "given the preview's version";
    EXPECT_EQ(preview->picturesDecoded(), 1u) << "the picture now was read again for the second frame";
}

// What tools do to a file while an export reads it. `touch` and backups set
// its times, sync clients and file managers set extended attributes, backup
// and dedup tools link files, `cp -p` and copies renamed into place keep its
// size and modification time; of these, only new bytes make another version.
struct FileChange {
    const char* what;
    // False where the file system cannot take the change.
    bool (*make)(const std::filesystem::path& photo);
    bool bytesKept;
    bool timeKept;  // its modification time
};

// A second later than `photo`'s modification time.
std::filesystem::file_time_type later(const std::filesystem::path& photo) {
    return std::filesystem::last_write_time(photo) + std::chrono::seconds(1);
}

// `bytes` put in `photo`'s place at `modified`: written into it, or renamed
// over it.
bool putInPlace(const std::filesystem::path& photo, const std::string& bytes, bool renamed,
                std::filesystem::file_time_type modified) {
    const std::filesystem::path target = renamed ? photo.parent_path() / "copy.jpg" : photo;
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::last_write_time(target, modified);
    if (renamed) std::filesystem::rename(target, photo);
    return true;
}

const FileChange kFileChanges[] = {
    {"touched",
     [](const std::filesystem::path& p) {
         std::filesystem::last_write_time(p, later(p));
         return true;
     },
     true, false},
    {"its mode set again",
     [](const std::filesystem::path& p) {
         std::filesystem::permissions(p, std::filesystem::status(p).permissions());
         return true;
     },
     true, true},
    {"its mode changed",
     [](const std::filesystem::path& p) {
         std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         return true;
     },
     true, true},
    {"an extended attribute set",
     [](const std::filesystem::path& p) { return ::setxattr(p.c_str(), "user.klipo.test", "1", 1, 0) == 0; }, true,
     true},
    {"a hard link made",
     [](const std::filesystem::path& p) { return std::filesystem::create_hard_link(p, p.parent_path() / "link.jpg"), true; },
     true, true},
    {"a hard link made and removed",
     [](const std::filesystem::path& p) {
         std::filesystem::create_hard_link(p, p.parent_path() / "link.jpg");
         return std::filesystem::remove(p.parent_path() / "link.jpg");
     },
     true, true},
    {"its own bytes renamed over it",
     [](const std::filesystem::path& p) { return putInPlace(p, "old!", true, std::filesystem::last_write_time(p)); },
     true, true},
    {"its own bytes saved again", [](const std::filesystem::path& p) { return putInPlace(p, "old!", false, later(p)); },
     true, false},
    {"other bytes copied into it",
     [](const std::filesystem::path& p) { return putInPlace(p, "new!", false, std::filesystem::last_write_time(p)); },
     false, true},
    {"other bytes renamed over it",
     [](const std::filesystem::path& p) { return putInPlace(p, "new!", true, std::filesystem::last_write_time(p)); },
     false, true},
    {"other bytes saved", [](const std::filesystem::path& p) { return putInPlace(p, "new!", false, later(p)); }, false,
     false},
};

// A picture let go and read again by an export is the version its layers
// stamped while its bytes are, whatever else moved its stamp, its times
// included: it is drawn, and other bytes of the same size stop the export.
// One read first after its stamp moved is drawn as that read finds it while
// its modification time is as stamped; one whose time moved may hold
// anything.
TEST(CompositionMedia, AnExportReadsAgainAPictureWhoseBytesAreAsTheyWereWhateverElseChanged) {
    for (const FileChange& change : kFileChanges)
        for (const bool readBefore : {true, false}) {
            SCOPED_TRACE(::testing::Message() << change.what << (readBefore ? ", read before" : ", not read yet"));
            const testing::TemporaryFolder dir("klipo-composition-media");
            std::ofstream(dir / "photo.jpg", std::ios::binary) << "old!";
            std::ofstream(dir / "other.jpg", std::ios::binary) << "othr";
            const FileStamp photo = FileStamp::of(dir / "photo.jpg"), other = FileStamp::of(dir / "other.jpg");
            // The bytes of each read of the photo; a picture keeps 16 bytes,
            // and the budget one.
            std::vector<std::string> reads;
            auto exporting = CompositionMedia::make(oneAtATime([&](const std::filesystem::path& path) {
                                                        if (path.filename() == "photo.jpg") reads.push_back(readFile(path));
                                                        return pixels(2, 2);
                                                    }),
                                                    {}, ownKeeper(20), CompositionMedia::Versions::asStamped);
            auto drawFrame = [&](const FileStamp& read) {
                exporting->beginFrame();
                std::optional<Image> image = exporting->picture(read);
                exporting->endFrame();
                return image;
            };
            if (readBefore) {
                ASSERT_TRUE(drawFrame(photo));
                ASSERT_TRUE(drawFrame(other));
            }
            testing::waitPastChangeTime(photo);
            if (!change.make(dir / "photo.jpg")) {
                std::printf("  the file system here takes no %s\n", change.what);
                continue;
            }
            const FileStamp now = FileStamp::of(dir / "photo.jpg");
            ASSERT_NE(now, photo) << "the change moved nothing";
            ASSERT_EQ(now.size, photo.size);
            ASSERT_EQ(now.modified == photo.modified, change.timeKept);
            std::optional<std::string> failure;
            try {
                EXPECT_TRUE(drawFrame(photo));
            } catch (const Failure& f) {
                failure = f.what();
            }
            if (readBefore ? change.bytesKept : change.timeKept) {
                EXPECT_EQ(failure, std::nullopt);
                if (readBefore)
                    EXPECT_EQ(reads, std::vector<std::string>(2, "old!"));
                else
                    EXPECT_EQ(reads, std::vector<std::string>{readFile(dir / "photo.jpg")}) << "as its first read found it";
            } else {
                EXPECT_EQ(failure, "\"photo.jpg\" changed while it was being exported.");
            }
        }
}

// Another composition waiting on a picture a stopped one was reading reads
// it again, as often as it takes: a stopped composition begins no read, so
// none it could end stopped is left for the other to wait on; a picture it
// finds kept it still draws.
TEST(CompositionMedia, AStoppedCompositionBeginsNoReadAnotherWouldWaitOn) {
    const auto keeper = ownKeeper();
    std::stop_source stopping;
    std::atomic<int> stoppedReads{0};
    auto stopped = CompositionMedia::make(
        [&](const std::vector<ImageFile::Request>& requests, std::stop_token) {
            ++stoppedReads;
            return std::vector<ImageFile::Read>(requests.size(), pixels(2, 2));
        },
        stopping.get_token(), keeper);
    auto drawing = CompositionMedia::make(oneAtATime([](const std::filesystem::path&) { return pixels(3, 3); }), {},
                                          keeper);
    ASSERT_TRUE(stopped->picture(stamp("kept.png"), {}));
    stopping.request_stop();
    EXPECT_TRUE(stopped->picture(stamp("kept.png"), {})) << "a picture kept is drawn";
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(stopped->picture(stamp("new.png"), {}));
    stopped->prefetch({ShownPicture{stamp("other.png"), {}}});
    EXPECT_EQ(stoppedReads, 1) << "reads begun once stopped";
    const std::optional<Image> image = drawing->picture(stamp("new.png"), {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), ImageRect::xywh(0, 0, 3, 3));
}

// Compositions drawing on threads of their own over one keeper, whose
// slideshows share pictures: random frames, reads ahead, reads that fail, a
// composition made again, another stopped half way. Every frame gets each of
// its pictures whole, whoever read it, a stopped reader's pictures included,
// or the failure of the read it waited on; no one waits for ever; the budget
// holds once all have settled. Seeded: a failing seed names its run.
TEST(CompositionMedia, CompositionsDrawingAtOnceEachGetTheirPicturesAndStayWithinTheBudget) {
    // Picture i is 2 + i pixels square: 16 (2 + i)^2 bytes.
    constexpr int kPictures = 12;
    auto sizeOf = [](const std::string& name) { return 2 + std::stoi(name.substr(1)); };
    auto reader = [&](std::uint64_t seed) {
        // Reads of one composition run on its drawing thread and its reading
        // ahead at once: each takes its chances from its own count.
        auto reads = std::make_shared<std::atomic<std::uint64_t>>(0);
        return oneAtATime([=](const std::filesystem::path& path) {
            const std::string name = path.stem().string();
            SeededRandom random(seed ^ SeededRandom::fnv1a(name) ^ (++*reads << 32));
            // A read takes a while now and then, so that others come meanwhile.
            for (std::uint64_t spins = random.next() % 200; spins > 0; --spins) std::this_thread::yield();
            if (random.next() % 8 == 0) throw Failure("A flaky read.");
            return pixels(sizeOf(name), sizeOf(name));
        });
    };
    int failed = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::uint64_t budget = 6 * 16 * 100;
        const auto keeper = ownKeeper(budget);
        std::stop_source stopping;
        std::vector<std::thread> threads;
        std::atomic<int> missing{0}, failures{0};
        for (int k = 0; k < 3; ++k)
            threads.emplace_back([&, k] {
                SeededRandom random(seed * 31 + std::uint64_t(k));
                auto make = [&] {
                    return CompositionMedia::make(reader(random.next()), k == 2 ? stopping.get_token() : std::stop_token{},
                                                  keeper);
                };
                std::vector<CompositionMedia::Shown> slides;
                for (int i = 0; i < 20; ++i) {
                    const std::string name = "p" + std::to_string(random.next() % kPictures) + ".png";
                    slides.push_back({FileStamp{name, std::nullopt, 0}, {}, 0.5 * i, 0.5 * (i + 1)});
                }
                auto media = make();
                media->setSchedule(slides);
                for (int frame = 0; frame < 40; ++frame) {
                    if (k == 0 && frame == 20) {
                        media = make();
                        media->setSchedule(slides);
                    }
                    if (k == 1 && frame == 25) stopping.request_stop();
                    const double t = random.nextUnit() * 10;
                    media->beginFrame();
                    media->readAhead(t);
                    for (const CompositionMedia::Shown& s : slides) {
                        if (!(s.from <= t && t < s.to)) continue;
                        std::optional<Image> image;
                        try {
                            image = media->picture(s.read);
                        } catch (const Failure& failure) {
                            // Its read, or the one it waited on, failed.
                            EXPECT_STREQ(failure.what(), "A flaky read.");
                            ++failures;
                            continue;
                        }
                        const int side = sizeOf(s.read.path.stem().string());
                        if (image)
                            EXPECT_EQ(image->extent(), ImageRect::xywh(0, 0, side, side)) << s.read.path;
                        else if (k != 2 || !stopping.stop_requested())
                            ++missing;
                    }
                    media->endFrame();
                    if (random.next() % 4 == 0) media->settleReadAhead();
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(missing, 0) << "a frame went without a picture";
        EXPECT_LE(keeper->keptBytes(), budget);
        failed += failures;
    }
    EXPECT_GT(failed, 0) << "no frame met a failed read";
}

}  // namespace
}  // namespace klipo
