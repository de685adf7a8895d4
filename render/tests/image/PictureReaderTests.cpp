#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <zlib.h>

#include "render/image/ImageFile.hpp"
#include "render/image/PictureReaderProcess.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/PictureFixtures.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

extern char** environ;

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PictureFormat;
using Clock = std::chrono::steady_clock;

const std::array<std::uint8_t, 4> kBlue{40, 120, 200, 255};

// Every core streams through memory of its own while this lives, as on a
// machine busy with a build or an export: shared caches and the memory bus
// stretch the processor time a decode takes, which plain busy loops do not.
class BusyMemory {
public:
    BusyMemory() {
        for (int i = 0; i < usableProcessors(); ++i)
            streams_.emplace_back([](std::stop_token stop) {
                std::vector<char> from(32 << 20, 1), to(32 << 20);
                while (!stop.stop_requested()) std::memcpy(to.data(), from.data(), from.size());
            });
    }

private:
    std::vector<std::jthread> streams_;
};

// The processes this process has started and not yet reaped.
std::set<pid_t> children() {
    std::set<pid_t> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;) out.insert(pid);
    }
    return out;
}

// Waits up to `limit` for `ready`, looking often.
template <class Ready>
bool within(std::chrono::milliseconds limit, Ready ready) {
    const auto until = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Points the picture reader lookup at `program` while it lives.
class ReaderProgram {
public:
    explicit ReaderProgram(const fs::path& program) {
        ::setenv(PictureReaderProcess::programVariable, program.c_str(), 1);
    }
    ~ReaderProgram() { ::unsetenv(PictureReaderProcess::programVariable); }
    ReaderProgram(const ReaderProgram&) = delete;
    ReaderProgram& operator=(const ReaderProgram&) = delete;
};

void writeScript(const fs::path& path, const std::string& body, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, perms);
}

// A PNG with an eXIf chunk after its header holding `orientation` (the
// picture library's PNG writer keeps no orientation).
void tagPngOrientation(const fs::path& png, int orientation) {
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19);
    std::string chunk = "eXIf" + tiff + char(orientation) + std::string(6, '\0');
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    bytes.insert(afterHeader, be32(std::uint32_t(chunk.size() - 4)) + chunk + be32(crc));
    std::ofstream(png, std::ios::binary) << bytes;
}

class PictureReaderTest : public ::testing::Test {
protected:
    testing::TemporaryFolder dir{"klipo-picture-reader"};
};

// Photos within the pixel cap read on a busy machine, beside damaged PDFs,
// one of which loops for ever in the page library, that are still refused:
// a read's processor budget grows with the pixels its header declares, and
// a file over its budget costs only itself.
TEST_F(PictureReaderTest, CameraSizedPhotosReadOnABusyMachineAndDamagedPagesAreStillRefused) {
    struct Photo {
        const char* name;
        PictureFormat format;
        int width, height, orientation;
        int uprightWidth, uprightHeight;
    };
    const Photo photos[] = {
        {"camera.heic", PictureFormat::heic, 8000, 6000, 1, 8000, 6000},
        {"turned.jpg", PictureFormat::jpeg, 8000, 6000, 6, 6000, 8000},
        {"largest.webp", PictureFormat::webp, 8192, 8192, 1, 8192, 8192},
    };
    std::vector<ImageFile::Request> requests;
    for (const Photo& p : photos) {
        testing::writeLargePicture(dir / p.name, p.format, p.width, p.height, p.orientation);
        requests.push_back({dir / p.name, std::nullopt, std::nullopt});
    }
    testing::writeStuckPdf(dir / "stuck.pdf");
    testing::writeSolidPicture(dir / "page.pdf", PictureFormat::pdf, 16, 8, kBlue);
    testing::writeDamagedCopy(dir / "page.pdf", dir / "damaged.pdf");
    requests.insert(requests.begin() + 1, {dir / "stuck.pdf", std::nullopt, std::nullopt});
    requests.push_back({dir / "damaged.pdf", std::nullopt, std::nullopt});

    std::vector<ImageFile::Read> reads;
    {
        BusyMemory busy;
        reads = ImageFile::readAll(requests);
    }
    ASSERT_EQ(reads.size(), requests.size());
    EXPECT_EQ(reads[1].failure, "reading it took longer than 5 seconds");
    EXPECT_FALSE(reads.back().raster);
    EXPECT_FALSE(reads.back().failure.empty());
    for (std::size_t i = 0, p = 0; i < requests.size(); ++i) {
        if (requests[i].path.extension() == ".pdf") continue;
        const Photo& photo = photos[p++];
        ASSERT_TRUE(reads[i].raster) << photo.name << ": " << reads[i].failure;
        EXPECT_EQ(reads[i].raster->width, photo.uprightWidth) << photo.name;
        EXPECT_EQ(reads[i].raster->height, photo.uprightHeight) << photo.name;
    }
}

// A picture whose pixels tell where they were stored: red counts columns,
// green rows, in a lossless format with the orientation tag.
TEST_F(PictureReaderTest, EveryOrientationPlacesEachPixelWhereItBelongsAcrossBands) {
    const int W = 200, H = 150;  // more stored rows than one band of a quarter turn, and a part band
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const fs::path file = dir / ("turned" + std::to_string(orientation) + ".tiff");
        testing::writePicture(file, PictureFormat::tiff, W, H, rgba, {.orientation = orientation});
        const ImageFile::Read read = ImageFile::read(file);
        ASSERT_TRUE(read.raster) << orientation << ": " << read.failure;
        const Raster& r = *read.raster;
        const bool swaps = orientation >= 5;
        ASSERT_EQ(r.width, swaps ? H : W) << orientation;
        ASSERT_EQ(r.height, swaps ? W : H) << orientation;
        const int wrong = testing::pixelsOutOfPlace(
            r, orientation, W, H, [](int x, int y) { return packPixel(255, std::uint32_t(x), std::uint32_t(y), 7); });
        EXPECT_EQ(wrong, 0) << "orientation " << orientation;
    }
}

// A picture read by many of the library's threads comes out as one thread
// reads it: strips computed side by side land in order, turned, converted
// from their profile, halved.
TEST_F(PictureReaderTest, AReadGivenManyThreadsGivesThePixelsOneThreadGives) {
    struct Case {
        const char* name;
        fs::path file;
        std::optional<ImageFile::DrawSize> most;
    };
    const int W = 1300, H = 900;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 7), std::uint8_t(y * 3), std::uint8_t((x ^ y) * 5), 255});
    testing::writePicture(dir / "p3.tiff", PictureFormat::tiff, W, H, rgba, {.orientation = 6, .displayP3 = true});
    testing::writePicture(dir / "deep.png", PictureFormat::png, W, H, rgba, {.orientation = 3, .sixteenBit = true});
    testing::writeLargePicture(dir / "large.webp", PictureFormat::webp, 2400, 1600, 8);
    const Case cases[] = {
        {"TIFF in Display P3, a quarter turn", dir / "p3.tiff", std::nullopt},
        {"16-bit PNG, a half turn", dir / "deep.png", std::nullopt},
        {"WebP kept smaller", dir / "large.webp", ImageFile::DrawSize{300, 0}},
    };
    for (const Case& c : cases) {
        PictureReaderProcess reader;
        const ImageFile::Read one = reader.read(c.file, "", std::nullopt, c.most, 1);
        const ImageFile::Read many = reader.read(c.file, "", std::nullopt, c.most, 8);
        ASSERT_TRUE(one.raster && many.raster) << c.name << ": " << one.failure << many.failure;
        EXPECT_EQ(many.raster->width, one.raster->width) << c.name;
        EXPECT_EQ(many.raster->height, one.raster->height) << c.name;
        EXPECT_TRUE(many.raster->pixels == one.raster->pixels) << c.name;
        EXPECT_EQ(many.whole, one.whole) << c.name;
    }
}

// A picture its decoder cannot finish is unreadable for the same reason
// however many of the library's threads compute it and however they are
// timed: no read hands on a strip the decoder did not fill (black, or what
// the buffer held before). Each read is of a fresh copy, as a user's second
// look at the file would be.
TEST_F(PictureReaderTest, ADamagedPictureIsUnreadableAlikeOnAnyNumberOfThreads) {
    const fs::path fixtures = fs::path(KLIPO_FIXTURES_DIR) / "image";
    const char* const names[] = {
        "jpeg-cmyk-junk-before-frame.jpg",  // CMYK, junk before its frame header
        "gif-frame-data-damaged.gif",
        "jpeg-cmyk-cut-short.jpg",  // an 800 × 600 CMYK JPEG without its last 1 %, as an interrupted copy leaves it
    };
    constexpr int kRounds = 20;
    for (const char* name : names) {
        PictureReaderProcess reader;
        const ImageFile::Read alone = reader.read(fixtures / name, "", std::nullopt, std::nullopt, 1);
        ASSERT_FALSE(alone.raster) << name;
        ASSERT_FALSE(alone.failure.empty()) << name;
        int drawn = 0, otherwise = 0;
        for (int round = 0; round < kRounds; ++round) {
            const fs::path copy = dir / (std::to_string(round) + "-" + name);
            fs::copy_file(fixtures / name, copy);
            const ImageFile::Read many = round % 4 == 0 ? ImageFile::read(copy)
                                                        : reader.read(copy, "", std::nullopt, std::nullopt, 8);
            drawn += bool(many.raster);
            otherwise += !many.raster && many.failure != alone.failure;
        }
        EXPECT_EQ(drawn, 0) << name << ": reads of " << kRounds << " that gave a picture";
        EXPECT_EQ(otherwise, 0) << name << ": reads of " << kRounds << " that failed otherwise than \""
                                << alone.failure << "\"";
    }
}

// A zlib stream of `data` at `level` (0 stores it in blocks of its bytes).
std::string zlibStream(const std::string& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

// The TIFF library decodes a deflate strip or tile into a buffer of its size
// and takes a stream that decodes to more as read, though its decoder stops
// ahead of the match or stored block that crosses the end and leaves the
// bytes after it as the buffer held them (another strip's, differing from
// read to read with the picture library's threads). Such a part reads as
// its own bytes, the head of its stream, as its healthy copy does, on any
// number of threads and whatever the file's layout. One whose stream does
// not decode whole (its checksum fails, it is cut short, or it makes far
// more than the picture) is unreadable alike on any number of threads. Each
// read is of a fresh copy.
TEST_F(PictureReaderTest, ADeflateTiffPartRunningOnPastItsEndReadsAsItsOwnBytesOnAnyNumberOfThreads) {
    struct Case {
        std::string name;
        fs::path file;
        fs::path healthy;  // the same pixels stored plainly; empty when the file is unreadable
    };
    std::vector<Case> cases;

    // Smooth colour with the horizontal predictor, in strips of 128 rows or tiles.
    auto longPart = [&](const std::string& name, int height, testing::LongTiffPart part) {
        testing::writeTiffWithLongPart(dir / (name + ".tif"), height, part);
        if (part.damagedCheck) return cases.push_back({name, dir / (name + ".tif"), {}});
        part.extra = 0;
        testing::writeTiffWithLongPart(dir / (name + " healthy.tif"), height, part);
        cases.push_back({name, dir / (name + ".tif"), dir / (name + " healthy.tif")});
    };
    longPart("a middle strip running on in a match", 4096, {.part = 13, .extra = 15});
    longPart("a tile running on in a match", 4096, {.tiled = true, .part = 27, .extra = 15});
    longPart("a last strip of 64 rows holding 128 as literals", 4032,
             {.part = 31, .extra = 64 * 256 * 3, .literalsOnly = true});
    longPart("a middle strip running on whose checksum fails", 4096, {.part = 13, .extra = 15, .damagedCheck = true});

    // Grey noise ending in a run, in strips of 16 rows; the last strip's
    // stream goes on with `more` past its rows, at `level`, less its last
    // `cut` bytes.
    const int W = 300;
    auto noise = [](std::size_t bytes, std::uint32_t seed) {
        std::string out(bytes, '\0');
        for (char& c : out) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        return out;
    };
    auto streamed = [&](const std::string& name, testing::StreamTiff layout, const std::string& more, int level,
                        std::size_t cut, bool readable) {
        layout.width = W;
        std::string pixels = noise(std::size_t(W) * layout.height, 7);
        pixels.replace(pixels.size() - 50, 50, 50, '\x55');
        const std::size_t strip = std::size_t(W) * layout.rowsPerStrip;
        std::vector<std::string> streams, healthy;
        for (std::size_t at = 0; at < pixels.size(); at += strip) {
            streams.push_back(zlibStream(pixels.substr(at, strip), 9));
            healthy.push_back(streams.back());
        }
        const std::string lastRows = pixels.substr((pixels.size() - 1) / strip * strip);
        streams.back() = zlibStream(lastRows + more, level);
        streams.back().resize(streams.back().size() - cut);
        testing::writeTiffFromStreams(dir / (name + ".tif"), layout, streams);
        if (!readable) return cases.push_back({name, dir / (name + ".tif"), {}});
        testing::writeTiffFromStreams(dir / (name + " healthy.tif"), layout, healthy);
        cases.push_back({name, dir / (name + ".tif"), dir / (name + " healthy.tif")});
    };
    const std::string padding = noise(std::size_t(W) * 6, 11);
    const testing::StreamTiff strips{.height = 202, .rowsPerStrip = 16}, one{.height = 10, .rowsPerStrip = 16};
    auto with = [](testing::StreamTiff layout, bool bigEndian, bool bigTiff) {
        layout.bigEndian = bigEndian;
        layout.bigTiff = bigTiff;
        return layout;
    };
    streamed("a last strip padded to a full one in a stored block", strips, padding, 0, 0, true);
    streamed("the same, big-endian", with(strips, true, false), padding, 0, 0, true);
    streamed("the same, BigTIFF", with(strips, false, true), padding, 0, 0, true);
    streamed("the same, big-endian BigTIFF", with(strips, true, true), padding, 0, 0, true);
    streamed("the only strip, holding more rows than the picture", one, padding, 0, 0, true);
    streamed("the only strip of a big-endian BigTIFF, holding more rows", with(one, true, true), padding, 0, 0, true);
    streamed("a last strip padded with its run, in a match crossing its end", strips,
             std::string(std::size_t(W) * 6, '\x55'), 9, 0, true);
    streamed("a last strip padded in a stored block, cut short in it", strips, padding, 0, std::size_t(W) * 3, false);
    streamed("the only strip, making far more than the picture", one, std::string(std::size_t(16) << 20, '\x55'), 9, 0,
             false);

    // Such files kept as they came; their pixels are the heads of their
    // streams, decoded by zlib. The third names its strips' offsets and
    // counts twice, and the TIFF library takes the first of each.
    const fs::path fixtures = fs::path(KLIPO_FIXTURES_DIR) / "image";
    for (const char* name : {"tiff-last-strip-longer-than-its-rows", "tiff-last-strip-padded-with-zeros",
                             "tiff-duplicated-strip-tags"})
        cases.push_back({name, fixtures / (std::string(name) + ".tif"), fixtures / (std::string(name) + ".png")});

    PictureReaderProcess reader;
    int copies = 0;
    for (const Case& c : cases) {
        const ImageFile::Read first = reader.read(c.file, "", std::nullopt, std::nullopt, 1);
        if (c.healthy.empty()) {
            EXPECT_FALSE(first.raster) << c.name;
            EXPECT_FALSE(first.failure.empty()) << c.name;
        } else {
            const ImageFile::Read expected = reader.read(c.healthy, "", std::nullopt, std::nullopt, 1);
            ASSERT_TRUE(expected.raster) << c.name << ": " << expected.failure;
            EXPECT_TRUE(first.raster) << c.name << ": " << first.failure;
            if (first.raster) {
                EXPECT_TRUE(first.raster->pixels == expected.raster->pixels) << c.name;
            }
        }
        int otherwise = 0;
        for (int threads : {1, 2, 4, 8}) {
            for (int round = 0; round < 3; ++round) {
                const fs::path copy = dir / ("copy " + std::to_string(++copies) + ".tif");
                fs::copy_file(c.file, copy);
                const ImageFile::Read read = reader.read(copy, "", std::nullopt, std::nullopt, threads);
                const bool same = first.raster ? read.raster && read.raster->pixels == first.raster->pixels
                                               : !read.raster && read.failure == first.failure;
                otherwise += !same;
            }
        }
        EXPECT_EQ(otherwise, 0) << c.name << ": reads of 12 on 1 to 8 threads that came out otherwise than on one";
    }
}

TEST_F(PictureReaderTest, HeadersGiveTheUprightSizeAndTheRefusalsReadWouldGive) {
    struct Case {
        std::string name;
        std::optional<ImageFile::PixelSize> size;
    };
    std::vector<Case> cases;
    for (const testing::PictureFormatInfo& f : testing::pictureFormats()) {
        const std::string name = "plain." + f.extension;
        testing::writeSolidPicture(dir / name, f.format, 24, 10, kBlue);
        cases.push_back({name, ImageFile::PixelSize{24, 10}});
    }
    std::vector<std::uint8_t> pixels(24 * 10 * 4, 200);
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg, PictureFormat::tiff, PictureFormat::webp}) {
        const std::string name = "on its side " + std::to_string(int(format));
        testing::writePicture(dir / name, format, 24, 10, pixels, {.orientation = 6});
        const std::string mirrored = "mirrored " + std::to_string(int(format));
        testing::writePicture(dir / mirrored, format, 24, 10, pixels, {.orientation = 2});
        if (format == PictureFormat::png) {
            testing::writePicture(dir / name, format, 24, 10, pixels);
            tagPngOrientation(dir / name, 6);
            testing::writePicture(dir / mirrored, format, 24, 10, pixels);
            tagPngOrientation(dir / mirrored, 2);
        }
        cases.push_back({name, ImageFile::PixelSize{10, 24}});
        cases.push_back({mirrored, ImageFile::PixelSize{24, 10}});
    }
    // Cut off after the header: the size is there, the pixels are not.
    testing::writeSolidPicture(dir / "whole.png", PictureFormat::png, 300, 200, kBlue);
    testing::writeDamagedCopy(dir / "whole.png", dir / "cut.png");
    cases.push_back({"cut.png", ImageFile::PixelSize{300, 200}});
    testing::writeSolidPicture(dir / "whole.jpg", PictureFormat::jpeg, 300, 200, kBlue);
    testing::writeDamagedCopy(dir / "whole.jpg", dir / "cut.jpg");
    cases.push_back({"cut.jpg", ImageFile::PixelSize{300, 200}});
    // A page of 16 × 8 points.
    testing::writeSolidPicture(dir / "page.pdf", PictureFormat::pdf, 16, 8, kBlue);
    cases.push_back({"page.pdf", ImageFile::PixelSize{16, 8}});
    // An app bundle's PNG: its CgBI chunk, then the header (checksums unread).
    auto bundlePng = [](std::uint8_t depth) {
        std::string png("\x89PNG\r\n\x1A\n\0\0\0\x04" "CgBI" "\x50\0\x20\x06" "\0\0\0\0", 24);
        png += std::string("\0\0\0\x0D" "IHDR" "\0\0\0\x1E" "\0\0\0\x14", 16) + char(depth) +
               std::string("\x06\0\0\0" "\0\0\0\0", 8);
        return png;
    };
    std::ofstream(dir / "cut bundle.png", std::ios::binary) << bundlePng(8);
    cases.push_back({"cut bundle.png", ImageFile::PixelSize{30, 20}});
    std::ofstream(dir / "deep bundle.png", std::ios::binary) << bundlePng(16);

    for (const Case& c : cases) {
        const ImageFile::SizeRead size = ImageFile::readSize(dir / c.name);
        EXPECT_EQ(size.size, c.size) << c.name << ": " << size.failure;
        EXPECT_TRUE(size.failure.empty()) << c.name;
        if (c.name.starts_with("cut")) continue;  // nothing to decode
        const ImageFile::Read read = ImageFile::read(dir / c.name);
        ASSERT_TRUE(read.raster) << c.name;
        EXPECT_EQ((ImageFile::PixelSize{read.raster->width, read.raster->height}), c.size) << c.name;
    }
    EXPECT_FALSE(ImageFile::read(dir / "cut.jpg").raster);

    // Refused from the header as `read` refuses: 200 bytes declaring
    // 8000 × 6250 pixels, junk and nothing at all.
    std::ofstream(dir / "junk.heic") << "not a picture";
    const std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x1F, 0x6A, 0x18, 0x80, 0, 0, 0, 0, 0,
                                            255, 255, 255, ',', 0, 0, 0, 0, 0x40, 0x1F, 0x6A, 0x18, 0, 2};
    std::string bomb(reinterpret_cast<const char*>(gif.data()), gif.size());
    bomb.resize(200, '\0');
    std::ofstream(dir / "bomb.gif", std::ios::binary) << bomb;
    const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x18, 0x6A, 0x1F, 0x40, 1, 1,
                                             0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0};
    std::string jpegBomb(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    jpegBomb.resize(200, '\0');
    std::ofstream(dir / "bomb.jpg", std::ios::binary) << jpegBomb;
    for (const char* name : {"bomb.gif", "bomb.jpg", "junk.heic", "missing.png", "deep bundle.png"}) {
        const ImageFile::SizeRead size = ImageFile::readSize(dir / name);
        EXPECT_FALSE(size.size) << name;
        EXPECT_EQ(size.failure, ImageFile::read(dir / name).failure) << name;
    }
    for (const char* name : {"bomb.gif", "bomb.jpg"})
        EXPECT_EQ(ImageFile::readSize(dir / name).failure, "it declares 8000 × 6250 pixels in only 200 bytes");
}

// A read whose reader never finishes (a page the library loops on) ends
// when its stop is asked, its reader ended and reaped, and the file is not
// taken for stuck: the next read runs the reader again.
TEST_F(PictureReaderTest, AStopEndsAReadAndItsReaderAtOnce) {
    const fs::path stuck = dir / "stuck.pdf";
    testing::writeStuckPdf(stuck);
    for (int round = 0; round < 2; ++round) {
        const std::set<pid_t> before = children();
        std::stop_source stop;
        auto read = std::async(std::launch::async, [&] {
            return ImageFile::read(ImageFile::Request{stuck, std::nullopt, std::nullopt}, stop.get_token());
        });
        pid_t reader = 0;
        ASSERT_TRUE(within(20s, [&] {
            for (pid_t pid : children())
                if (!before.count(pid)) reader = pid;
            return reader != 0;
        })) << "no reader started, round "
            << round;
        std::this_thread::sleep_for(100ms);  // into the library's loop
        const auto asked = Clock::now();
        stop.request_stop();
        ASSERT_EQ(read.wait_for(20s), std::future_status::ready) << "round " << round;
        const auto took = Clock::now() - asked;
        EXPECT_EQ(read.get().failure, ImageFile::stoppedFailure) << "round " << round;
        // Generous for a loaded machine; without the stop it runs 5 s of processor time.
        EXPECT_LT(took, 1500ms) << "round " << round;
        EXPECT_EQ(::kill(reader, 0), -1) << "the reader was not reaped, round " << round;
        EXPECT_EQ(errno, ESRCH);
    }
}

// The picture reader program, started by the test as its parent starts it,
// with the test's ends of its pipes.
struct StartedReader {
    pid_t pid = 0;
    int requests = -1, answers = -1;

    StartedReader() {
        auto found = PictureReaderProcess::program();
        if (!std::holds_alternative<fs::path>(found)) throw std::runtime_error(std::get<std::string>(found));
        const std::string program = std::get<fs::path>(found).string();
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], PictureReaderProcess::answerDescriptor);
        posix_spawn_file_actions_addclosefrom_np(&actions, PictureReaderProcess::answerDescriptor + 1);
        std::string argument = program, parent = std::to_string(::getpid());
        char* argv[] = {argument.data(), parent.data(), nullptr};
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        requests = in[1];
        answers = out[0];
        if (spawned != 0) throw std::runtime_error("the reader did not start");
    }
    ~StartedReader() {
        closeRequests();
        ::close(answers);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    StartedReader(const StartedReader&) = delete;
    StartedReader& operator=(const StartedReader&) = delete;

    void ask(const fs::path& file) {
        PictureReaderProcess::Request request;
        request.size[0] = request.size[1] = request.most[0] = request.most[1] =
            std::numeric_limits<double>::quiet_NaN();
        const std::string path = file.string();
        const std::uint32_t length = std::uint32_t(path.size());
        std::string message(reinterpret_cast<const char*>(&request), sizeof request);
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message += path;
        ASSERT_EQ(::write(requests, message.data(), message.size()), ssize_t(message.size()));
    }
    void closeRequests() {
        if (requests >= 0) ::close(requests);
        requests = -1;
    }
    // Exactly `size` bytes of its answers, unless they end first.
    bool take(void* into, std::size_t size) {
        auto* at = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t got = ::read(answers, at, size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            size -= std::size_t(got);
        }
        return true;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
        return status;
    }
};

// At its budget the program ends itself with the status its parent knows,
// not on SIGXCPU, whose default action dumps core.
TEST_F(PictureReaderTest, TheReaderEndsItselfAtItsBudgetWithoutACoreDump) {
    const fs::path stuck = dir / "stuck.pdf";
    testing::writeStuckPdf(stuck);
    StartedReader reader;
    reader.ask(stuck);
    const int status = reader.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), PictureReaderProcess::overBudgetStatus);
}

// Before it reads a file, the program tells its budget for the header, which
// grows with the file: a TIFF of many small pages (a valid one) walks every
// page's directory first, seconds for tens of megabytes. Its pixels walk
// them again, so their budget grows with the file too, whatever the pixels.
TEST_F(PictureReaderTest, ALargerFileGivesItsHeaderAndItsPixelsALargerBudget) {
    struct Case {
        std::uintmax_t bytes;
        std::chrono::milliseconds least, most;
    };
    const auto floor = PictureReaderProcess::budgetFloor;
    const Case cases[] = {
        {0, floor, floor},
        {12'000'000, floor + 10s, 30s},
        {500'000'000, 35s, PictureReaderProcess::budgetFor(ImageFile::kMaxPixels)},
    };
    StartedReader reader;
    char magic[PictureReaderProcess::answerMagic.size()];
    std::uint32_t kind = 0;
    auto nextKind = [&] {
        kind = 0;
        const bool got = reader.take(magic, sizeof magic) && reader.take(&kind, sizeof kind);
        return got && std::string_view(magic, sizeof magic) == PictureReaderProcess::answerMagic;
    };
    auto noteSays = [&]() -> std::optional<std::chrono::milliseconds> {
        std::uint32_t milliseconds = 0;
        std::uint64_t from = 0;
        if (!nextKind() || kind != PictureReaderProcess::budgetNote) return std::nullopt;
        if (!reader.take(&milliseconds, sizeof milliseconds) || !reader.take(&from, sizeof from)) return std::nullopt;
        return std::chrono::milliseconds(milliseconds);
    };
    for (const Case& c : cases) {
        // A valid 8 × 8 TIFF of one page, the rest of the file empty.
        const fs::path file = dir / ("pages " + std::to_string(c.bytes) + ".tif");
        testing::writeSolidPicture(file, PictureFormat::tiff, 8, 8, kBlue);
        if (c.bytes > 0) fs::resize_file(file, c.bytes);  // sparse: nothing written
        reader.ask(file);
        for (const char* part : {"header", "pixels"}) {
            const std::optional<std::chrono::milliseconds> budget = noteSays();
            ASSERT_TRUE(budget) << c.bytes << " " << part;
            EXPECT_GE(*budget, c.least) << c.bytes << " " << part;
            EXPECT_LE(*budget, c.most) << c.bytes << " " << part;
        }
        ASSERT_TRUE(nextKind());
        ASSERT_EQ(kind, PictureReaderProcess::pictureAnswer) << c.bytes;
        std::int32_t sides[4] = {};
        ASSERT_TRUE(reader.take(sides, sizeof sides));
        ASSERT_EQ(sides[0], 8);
        std::vector<std::uint32_t> pixels(std::size_t(sides[0]) * std::size_t(sides[1]));
        ASSERT_TRUE(reader.take(pixels.data(), pixels.size() * sizeof(std::uint32_t)));
    }
}

// A reader program that cannot run is not the picture's fault: the failure
// says so, and why; one found later is used.
TEST_F(PictureReaderTest, AReaderThatCannotRunSaysWhyAndOneInstalledLaterIsFound) {
    testing::writeSolidPicture(dir / "a.heic", PictureFormat::heic, 8, 8, kBlue);
    const fs::path standIn = dir / "klipo-read-picture";
    struct Case {
        std::string body;
        fs::perms perms;
        std::string failure;
    };
    const std::string loader = standIn.string() +
                               ": error while loading shared libraries: libvips.so.42: cannot open shared object "
                               "file: No such file or directory";
    const fs::perms runnable = fs::perms::owner_all, notRunnable = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"", fs::perms::none, "the picture reader program is not installed"},
        {"exit 0", notRunnable,
         "the picture reader program cannot be run (" + standIn.string() + ": Permission denied)"},
        {"echo '" + loader + "' >&2\nexit 127", runnable, "the picture reader could not run (" + loader + ")"},
        {"exit 3", runnable, "the picture reader could not run (it ended with status 3)"},
        // A crash is the picture's: its reader stopped.
        {"kill -SEGV $$", runnable, "HEIC data could not be decoded (its reader stopped without an answer)"},
    };
    const ReaderProgram pointed(standIn);
    for (const Case& c : cases) {
        fs::remove(standIn);
        if (!c.body.empty()) writeScript(standIn, c.body, c.perms);
        const ImageFile::Read read = ImageFile::read(dir / "a.heic");
        EXPECT_FALSE(read.raster);
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(ImageFile::readAll({{dir / "a.heic", std::nullopt, std::nullopt}}).front().failure, c.failure);
    }
    // Installed now: found, and the picture that failed is read.
    fs::remove(standIn);
    auto real = [] {
        ::unsetenv(PictureReaderProcess::programVariable);
        return std::get<fs::path>(PictureReaderProcess::program());
    }();
    fs::copy_file(real, standIn);
    ::setenv(PictureReaderProcess::programVariable, standIn.c_str(), 1);
    const ImageFile::Read read = ImageFile::read(dir / "a.heic");
    EXPECT_TRUE(read.raster) << read.failure;
}

// What a stand-in reader writes: `values` as they are in memory.
template <class... Values>
std::string bytesOf(const Values&... values) {
    std::string out;
    (out.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return out;
}

std::string messageOf(std::uint32_t kind) { return std::string(PictureReaderProcess::answerMagic) + bytesOf(kind); }

std::string onePixelAnswer() {
    const std::int32_t one = 1;
    return messageOf(PictureReaderProcess::pictureAnswer) + bytesOf(one, one, one, one, packPixel(255, 40, 120, 200));
}

// A shell line writing `bytes` on the answers' descriptor.
std::string shellAnswer(std::string_view bytes) {
    std::string out = "printf '";
    for (const unsigned char c : bytes)
        out += {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7))};
    return out + "' >&3\n";
}

// Shell functions for stand-ins that use processor time as a reader does.
// `cpu` puts the processor time the shell has used, in milliseconds, in
// $used (the clock its parent reads); `burn N` uses N milliseconds more;
// `le64 N` writes N as 8 bytes, least significant first.
const std::string kProcessorTimeShell = R"sh(tick=$(getconf CLK_TCK)
cpu() { read -r stat < /proc/$$/stat; set -- $stat; used=$(( (${14} + ${15}) * 1000 / tick )); }
burn() { cpu; until=$((used + $1)); while [ "$used" -lt "$until" ]; do cpu; done; }
le64() { n=$1; i=0; while [ $i -lt 8 ]; do printf "\\$(printf %o $((n % 256)))"; n=$((n / 256)); i=$((i + 1)); done; }
)sh";

const fs::perms kRunnable = fs::perms::owner_all;

// A header that takes its reader seconds of processor time (a TIFF of many
// pages) leaves the picture all of its own budget: the reader counts that
// budget from the end of the header, and its parent from the same moment.
TEST_F(PictureReaderTest, APicturesBudgetCountsFromTheEndOfItsHeaderOnBothSides) {
    const fs::path standIn = dir / "slow-header";
    // 2.5 s for the header, then 1.5 s of a 1 s budget: within it and the
    // parent's grace when counted from the header's end, not from the request.
    const std::uint32_t budget = 1000;
    // The note: its budget, then the processor time it counts from.
    const std::string note = shellAnswer(messageOf(PictureReaderProcess::budgetNote) + bytesOf(budget)) +
                             "le64 $used >&3\n";
    writeScript(standIn,
                kProcessorTimeShell + "burn 2500\ncpu\n" + note + "burn 1500\n" + shellAnswer(onePixelAnswer()) +
                    "cat >/dev/null\n",
                kRunnable);
    const ReaderProgram pointed(standIn);
    testing::writeSolidPicture(dir / "pages.tif", PictureFormat::tiff, 4, 4, kBlue);
    const ImageFile::Read read = ImageFile::read(dir / "pages.tif");
    ASSERT_TRUE(read.raster) << read.failure;
    EXPECT_EQ(read.raster->width, 1);
    EXPECT_EQ(read.raster->at(0, 0), packPixel(255, 40, 120, 200));
}

// A read over its budget is tried once more when asked again: a machine
// busier than the budget allows may have slowed valid data. A file over it
// twice in a row is stuck, refused at once while it stays as it is. Neither
// is called damaged.
TEST_F(PictureReaderTest, AFileOverItsBudgetIsTriedOnceMoreThenRefusedAtOnce) {
    const fs::path standIn = dir / "over-budget", runs = dir / "runs", inTime = dir / "in time";
    writeScript(standIn,
                "echo >> '" + runs.string() + "'\nif [ -e '" + inTime.string() + "' ]; then\n" +
                    shellAnswer(messageOf(PictureReaderProcess::failureAnswer) + bytesOf(std::uint32_t(4)) + "junk") +
                    "cat >/dev/null\nfi\nexit " + std::to_string(PictureReaderProcess::overBudgetStatus),
                kRunnable);
    const ReaderProgram pointed(standIn);
    auto started = [&] {
        std::ifstream in(runs);
        return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    const std::string why = "reading it took longer than 5 seconds";
    testing::writeSolidPicture(dir / "slow.heic", PictureFormat::heic, 8, 8, kBlue);
    for (int read = 1; read <= 3; ++read) {
        EXPECT_EQ(ImageFile::read(dir / "slow.heic").failure, why) << "read " << read;
        EXPECT_EQ(started(), std::min(read, 2)) << "read " << read;
    }
    EXPECT_EQ(ImageFile::readSize(dir / "slow.heic").failure, why);
    EXPECT_EQ(started(), 2);

    // Read in time between two overruns: not stuck.
    testing::writeSolidPicture(dir / "busy.heic", PictureFormat::heic, 8, 8, kBlue);
    EXPECT_EQ(ImageFile::read(dir / "busy.heic").failure, why);
    std::ofstream(inTime).close();
    EXPECT_EQ(ImageFile::read(dir / "busy.heic").failure, "junk");
    fs::remove(inTime);
    EXPECT_EQ(ImageFile::read(dir / "busy.heic").failure, why);
    EXPECT_EQ(started(), 5);
    EXPECT_EQ(ImageFile::read(dir / "busy.heic").failure, why);
    EXPECT_EQ(started(), 6);
}

// Reads of one file that ran over together (the preview and an export
// reading it at different sizes on a busy machine) were slowed by one
// cause: their overruns count once, and the file is tried again, by one
// read, before it is stuck. The stand-in reader notes its start and, for
// the first two reads, waits at a gate until both have started.
TEST_F(PictureReaderTest, OverrunsOfReadsAtOnceCountOnceAndTheFileIsTriedAgain) {
    const fs::path standIn = dir / "over-together", runs = dir / "runs", gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    writeScript(standIn,
                "echo >> '" + runs.string() + "'\nif [ $(wc -l < '" + runs.string() + "') -le 2 ]; then read line < '" +
                    gate.string() + "'; fi\nexit " + std::to_string(PictureReaderProcess::overBudgetStatus),
                kRunnable);
    const ReaderProgram pointed(standIn);
    auto started = [&] {
        std::ifstream in(runs);
        return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    const fs::path file = dir / "large.heic";
    testing::writeSolidPicture(file, PictureFormat::heic, 8, 8, kBlue);
    const std::string why = "reading it took longer than 5 seconds";
    auto readAt = [&](double side) {
        return std::async(std::launch::async, [&file, side] {
            return PictureReaderProcess().read(file, "", std::nullopt, ImageFile::DrawSize{side, side}).failure;
        });
    };
    std::future<std::string> preview = readAt(1080), exported = readAt(1920);
    const bool both = within(60s, [&] { return started() == 2; });
    {
        // Lets both readers on, also when they did not both start.
        const int fd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "go\ngo\n", 6), 6);
        ASSERT_EQ(preview.wait_for(60s), std::future_status::ready);
        ASSERT_EQ(exported.wait_for(60s), std::future_status::ready);
        ::close(fd);
    }
    ASSERT_TRUE(both) << "the two reads never ran at once";
    EXPECT_EQ(preview.get(), why);
    EXPECT_EQ(exported.get(), why);

    EXPECT_EQ(PictureReaderProcess().read(file, "", std::nullopt, std::nullopt).failure, why);
    EXPECT_EQ(started(), 3) << "the file was not tried again after reads that ran over at once";
    // Over again, alone: stuck.
    EXPECT_EQ(PictureReaderProcess().read(file, "", std::nullopt, std::nullopt).failure, why);
    EXPECT_EQ(started(), 3);
}

// A batch asks each picture's size before its pixels. A size answered in
// time says nothing of pixels that ran over their budget: a file whose
// pixels run over twice is stuck all the same.
TEST_F(PictureReaderTest, ASizeAnsweredInTimeLeavesThePixelsOverrunsCounted) {
    const fs::path standIn = dir / "size-then-over", runs = dir / "runs";
    const std::int32_t eight = 8;
    writeScript(standIn,
                "echo >> '" + runs.string() + "'\nwhile :; do\n" +
                    "kind=$(dd bs=4096 count=1 status=none | od -An -tu4 -N4 | tr -d ' ')\n" +
                    "[ -n \"$kind\" ] || exit 0\nif [ \"$kind\" = " +
                    std::to_string(PictureReaderProcess::sizeRequest) + " ]; then\n" +
                    shellAnswer(messageOf(PictureReaderProcess::sizeAnswer) + bytesOf(eight, eight)) + "else\nexit " +
                    std::to_string(PictureReaderProcess::overBudgetStatus) + "\nfi\ndone",
                kRunnable);
    const ReaderProgram pointed(standIn);
    auto started = [&] {
        std::ifstream in(runs);
        return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    testing::writeSolidPicture(dir / "slow.heic", PictureFormat::heic, 8, 8, kBlue);
    ImageFile::Request slow;
    slow.path = dir / "slow.heic";
    for (int batch = 1; batch <= 3; ++batch) {
        const std::vector<ImageFile::Read> reads = ImageFile::readAll({slow});
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].failure, "reading it took longer than 5 seconds") << "batch " << batch;
        EXPECT_EQ(started(), std::min(batch, 2)) << "batch " << batch;
    }
}

// The address space this process has reserved.
rlim_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key != "VmSize:") continue;
        rlim_t kilobytes = 0;
        status >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

// An answer not read to its end (its pixels could not be held) leaves the
// rest in its reader's pipe: the reader is ended, and the next picture gets
// an answer of its own from a fresh one, not that rest.
TEST_F(PictureReaderTest, AnAnswerNotReadToItsEndEndsItsReader) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out instead of throwing";
#endif
    const fs::path standIn = dir / "huge-then-small", once = dir / "answered huge";
    const std::int32_t side = 8192;  // the largest picture allowed, 256 MB of pixels
    writeScript(standIn,
                "while [ \"$(dd bs=4096 count=1 status=none | wc -c)\" -gt 0 ]; do\nif [ -e '" + once.string() +
                    "' ]; then\n" + shellAnswer(onePixelAnswer()) + "else\n: > '" + once.string() + "'\n" +
                    shellAnswer(messageOf(PictureReaderProcess::pictureAnswer) + bytesOf(side, side, side, side)) +
                    "head -c 65536 /dev/zero >&3\nfi\ndone",
                kRunnable);
    const ReaderProgram pointed(standIn);
    auto readBoth = [&] {
        // Room for this process and its readers, not for the pixels.
        rlimit cap{};
        ::getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur = addressSpace() + (128 << 20);
        ::setrlimit(RLIMIT_AS, &cap);
        PictureReaderProcess reader;
        try {
            reader.read(dir / "huge.tif", "", std::nullopt, std::nullopt);
            std::fputs("the pixels were held\n", stderr);
            std::_Exit(3);
        } catch (const std::bad_alloc&) {
        }
        const ImageFile::Read next = reader.read(dir / "small.tif", "", std::nullopt, std::nullopt);
        if (!next.raster || next.raster->width != 1) {
            std::fputs(("the next picture failed: " + next.failure + "\n").c_str(), stderr);
            std::_Exit(4);
        }
        std::_Exit(0);
    };
    // In a process of its own: the cap on its memory is for this read only.
    EXPECT_EXIT(readBoth(), ::testing::ExitedWithCode(0), "");
}

// Whether `pid` has ended (reaped, or a zombie its new parent has yet to reap).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(") ");
    return close == std::string::npos || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// An editor killed while its reader starts, at any moment of it (the reader
// loads its libraries for tenths of a second), takes its reader with it: the
// reader is not left reading for nobody. Here the request is a FIFO no one
// writes, on which the picture library would wait for ever.
TEST_F(PictureReaderTest, AReaderDoesNotOutliveItsEditor) {
    const fs::path fifo = dir / "never written.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // How long the editor lives once its reader is there: before it asks,
    // while the reader loads, once it reads.
    for (const auto lives : {0ms, 1ms, 5ms, 20ms, 60ms, 1500ms}) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t editor = ::fork();
        ASSERT_GE(editor, 0);
        if (editor == 0) {
            ::close(report[0]);
            std::thread([&] {
                PictureReaderProcess reader;
                reader.read(fifo, "", std::nullopt, std::nullopt);
            }).detach();
            pid_t started = 0;
            if (!within(20s, [&] { return !children().empty() && (started = *children().begin()) > 0; })) std::_Exit(1);
            std::this_thread::sleep_for(lives);
            [[maybe_unused]] const ssize_t put = ::write(report[1], &started, sizeof started);
            ::kill(::getpid(), SIGKILL);
            std::_Exit(1);
        }
        ::close(report[1]);
        pid_t reader = 0;
        const bool told = ::read(report[0], &reader, sizeof reader) == ssize_t(sizeof reader);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(editor, &status, 0), editor);
        ASSERT_TRUE(told && WIFSIGNALED(status)) << "no reader started, " << lives.count() << " ms";
        // Generous for a loaded machine: the reader ends within a moment.
        EXPECT_TRUE(within(10s, [&] { return ended(reader); })) << "the reader outlived its editor by 10 s, "
                                                                  << lives.count() << " ms";
        if (!ended(reader)) ::kill(reader, SIGKILL);
    }
}

// Only the image tests' own build of the lookup honours the variable: a
// program linking the image library, as the editor does, finds the reader
// that was built or installed whatever the environment says.
TEST_F(PictureReaderTest, AProgramLinkingTheLibraryIgnoresTheTestsReaderVariable) {
    const fs::path built = std::get<fs::path>(PictureReaderProcess::program());
    const fs::path standIn = dir / "klipo-read-picture";
    writeScript(standIn, "exit 0", kRunnable);
    const ReaderProgram pointed(standIn);
    ASSERT_EQ(std::get<fs::path>(PictureReaderProcess::program()), standIn);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = KLIPO_READER_LOOKUP_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(got));
    ::close(out[0]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said, built.string() + "\n");
}

// The flags of the descriptor this process holds open on `file`, once one
// is seen within `limit`.
std::optional<int> flagsWhileOpen(const fs::path& file, std::chrono::milliseconds limit) {
    std::optional<int> flags;
    within(limit, [&] {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) != file) continue;
            std::ifstream info(fs::path("/proc/self/fdinfo") / entry.path().filename());
            for (std::string key; info >> key;) {
                if (key == "flags:") {
                    std::string octal;
                    info >> octal;
                    flags = int(std::stol(octal, nullptr, 8));
                    return true;
                }
            }
        }
        return false;
    });
    return flags;
}

// A program started while a picture is being read (a version check, an
// elevation helper) does not inherit the open picture.
TEST_F(PictureReaderTest, PictureFilesAreOpenedCloseOnExec) {
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg}) {
        const fs::path file = fs::canonical(dir.path()) / (format == PictureFormat::png ? "big.png" : "big.jpg");
        std::vector<std::uint8_t> pixels(std::size_t(3000) * 3000 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 + i / 4099);
        testing::writePicture(file, format, 3000, 3000, pixels);
        std::atomic<bool> done = false;
        std::jthread reader([&] {
            while (!done) ImageFile::read(file);
        });
        const std::optional<int> flags = flagsWhileOpen(file, 20s);
        done = true;
        ASSERT_TRUE(flags) << file << " was never seen open";
        EXPECT_TRUE(*flags & O_CLOEXEC) << file;
    }
}

// The picture filling a still of width × height, as a layer places it.
Raster stillOf(const ImageFile::Read& read, int width, int height) {
    const ImageContext context(2);
    const std::optional<Image> picture = ImageFile::image(read);
    const ImageRect e = picture->extent();
    const Image placed = picture->transformed(ImageTransform::affine(width / e.width(), 0, 0, height / e.height(),
                                                                     -e.minX * width / e.width(),
                                                                     -e.minY * height / e.height()));
    return context.render(placed, PixelRegion{0, 0, width, height});
}

// A picture far larger than the output shows it is kept smaller, halved as
// the renderer's shrink halves it: the frames drawn from it are the frames
// the whole picture gives. One shown near its own size is kept whole.
TEST_F(PictureReaderTest, APictureFarLargerThanItIsShownIsKeptSmallerWithTheSameStills) {
    const int W = 1601, H = 1203;  // odd sides: each halving keeps an edge pixel twice
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 37 + y), std::uint8_t((x / 3) ^ (y * 5)), std::uint8_t(y * 11),
                                     std::uint8_t(255 - (x + y) % 64)});
    const fs::path file = dir / "detail.png";
    testing::writePicture(file, PictureFormat::png, W, H, rgba);
    const ImageFile::Read whole = ImageFile::read(file);
    ASSERT_TRUE(whole.raster) << whole.failure;

    struct Case {
        ImageFile::DrawSize most;
        int width, height;  // as kept
    };
    const Case cases[] = {
        {{200, 0}, 201, 151},     // 8× smaller: three halvings each way
        {{0, 300}, 401, 301},     // 4×, the width in proportion
        {{100, 150}, 201, 151},   // covering both: 150 high, 8× smaller both ways
        {{1100, 0}, 1601, 1203},  // 1.46×: the renderer's shrink would not halve it
        {{1200, 600}, 1601, 1203},// covering both: 1200 wide, 1.33×
    };
    for (const Case& c : cases) {
        const ImageFile::Read kept = ImageFile::read(ImageFile::Request{file, std::nullopt, c.most});
        ASSERT_TRUE(kept.raster) << kept.failure;
        const bool smaller = c.width != W || c.height != H;
        EXPECT_EQ(kept.whole, smaller ? std::optional(ImageFile::PixelSize{W, H}) : std::nullopt);
        EXPECT_EQ(ImageFile::image(kept)->extent(), ImageRect::xywh(0, 0, W, H));
        EXPECT_EQ(kept.raster->width, c.width) << c.most.width << " × " << c.most.height;
        EXPECT_EQ(kept.raster->height, c.height) << c.most.width << " × " << c.most.height;
        const double covering = std::max(c.most.width / W, c.most.height / H);
        const double mostW = W * covering, mostH = H * covering;
        // At the largest size shown and at a smaller one. The halvings are
        // the renderer's, but a level made by both axes at once rounds its
        // four-pixel mean once where one axis after the other rounds twice:
        // a level or two apart, never more.
        for (double shown : {1.0, 0.6}) {
            const int w = int(std::lround(mostW * shown)), h = int(std::lround(mostH * shown));
            const Raster fromKept = stillOf(kept, w, h), fromWhole = stillOf(whole, w, h);
            EXPECT_EQ(testing::pixelsApart(fromKept, fromWhole, 2), 0)
                << c.most.width << " × " << c.most.height << " shown at " << w << " × " << h;
        }
    }
    // Pages are drawn at the size asked, whatever `most` says.
    testing::writeSolidPicture(dir / "page.pdf", PictureFormat::pdf, 160, 80, kBlue);
    const ImageFile::Read page = ImageFile::read(ImageFile::Request{dir / "page.pdf", std::nullopt, {{10, 0}}});
    ASSERT_TRUE(page.raster);
    EXPECT_EQ(page.raster->width, 160);
    // As do pictures through the reader program.
    testing::writeSolidPicture(dir / "big.webp", PictureFormat::webp, 800, 400, kBlue);
    const ImageFile::Read webp = ImageFile::read(ImageFile::Request{dir / "big.webp", std::nullopt, {{100, 0}}});
    ASSERT_TRUE(webp.raster);
    EXPECT_EQ(webp.raster->width, 100);
    EXPECT_EQ(webp.raster->height, 50);
}

// A picture asked for two uses at once (a file field's check of whether it
// draws and a layer's read of it) is decoded once: the check gives way to
// the layer's read and takes its outcome.
// The stand-in reader notes its start and waits at a gate before it becomes
// the real reader.
TEST_F(PictureReaderTest, APictureAskedForTwoUsesAtOnceIsDecodedOnce) {
    const int W = 64, H = 40;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 4), std::uint8_t(y * 6), std::uint8_t((x ^ y) * 3), 255});
    const fs::path file = dir / "photo.tiff";
    testing::writePicture(file, PictureFormat::tiff, W, H, rgba);
    const ImageFile::Request layer{file, ImageFile::DrawSize{0, 10}, ImageFile::DrawSize{0, 10}};
    const ImageFile::Read layerAlone = ImageFile::readAll({layer}).front();
    ASSERT_EQ(ImageFile::check(file), "");
    ASSERT_TRUE(layerAlone.raster);

    const fs::path gate = dir / "gate", log = dir / "log";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const std::string real = std::get<fs::path>(PictureReaderProcess::program()).string();
    writeScript(dir / "gated-reader",
                "echo started >> '" + log.string() + "'\nread line < '" + gate.string() + "'\necho decoding >> '" +
                    log.string() + "'\nexec '" + real + "' \"$@\"",
                kRunnable);
    auto lines = [&](const std::string& word) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == word;
        return n;
    };
    // Lets every reader waiting at the gate on; also when the test ends early.
    struct Gate {
        fs::path fifo;
        bool opened = false;
        void open() {
            if (std::exchange(opened, true)) return;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            [[maybe_unused]] const ssize_t wrote = ::write(fd, "go\ngo\n", 6);
            ::close(fd);
        }
        ~Gate() { open(); }
    };
    std::future<std::string> checked;
    std::future<ImageFile::Read> drawn;
    Gate opening{gate};
    {
        const ReaderProgram pointed(dir / "gated-reader");
        checked = std::async(std::launch::async, [&] { return ImageFile::check(file); });
        ASSERT_TRUE(within(20s, [&] { return lines("started") == 1; }));
        drawn = std::async(std::launch::async, [&] { return ImageFile::readAll({layer}).front(); });
        ASSERT_TRUE(within(20s, [&] { return lines("started") == 2; }));
        EXPECT_TRUE(within(20s, [&] { return children().size() == 1; })) << "both readers still run";
        opening.open();
        ASSERT_EQ(checked.wait_for(60s), std::future_status::ready);
        ASSERT_EQ(drawn.wait_for(60s), std::future_status::ready);
    }
    const ImageFile::Read b = drawn.get();
    EXPECT_EQ(lines("decoding"), 1);
    EXPECT_EQ(checked.get(), "");
    ASSERT_TRUE(b.raster) << b.failure;
    EXPECT_EQ(b.raster->pixels, layerAlone.raster->pixels);
}

// A batch reads every format side by side, answers in the order asked, and
// a file that fails costs only itself.
TEST_F(PictureReaderTest, ABatchAnswersEachPictureInTheOrderAsked) {
    std::vector<ImageFile::Request> requests;
    std::vector<std::optional<int>> widths;
    for (int i = 0; i < 12; ++i)
        for (const testing::PictureFormatInfo& f : testing::pictureFormats()) {
            const fs::path file = dir / (std::to_string(i) + "." + f.extension);
            testing::writeSolidPicture(file, f.format, 10 + i, 6, kBlue);
            requests.push_back({file, std::nullopt, std::nullopt});
            widths.push_back(10 + i);
        }
    testing::writeDamagedCopy(dir / "3.heic", dir / "damaged.heic");
    requests.insert(requests.begin() + 5, {dir / "damaged.heic", std::nullopt, std::nullopt});
    widths.insert(widths.begin() + 5, std::nullopt);
    requests.push_back({dir / "missing.tiff", std::nullopt, std::nullopt});
    widths.push_back(std::nullopt);

    const std::vector<ImageFile::Read> reads = ImageFile::readAll(requests);
    ASSERT_EQ(reads.size(), requests.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ASSERT_EQ(bool(reads[i].raster), bool(widths[i])) << requests[i].path << ": " << reads[i].failure;
        if (widths[i]) {
            EXPECT_EQ(reads[i].raster->width, *widths[i]) << requests[i].path;
        }
    }
    EXPECT_EQ(reads.back().failure, "there is no such file");
    // A batch stopped before it starts reads nothing.
    std::stop_source stop;
    stop.request_stop();
    for (const ImageFile::Read& read : ImageFile::readAll(requests, stop.get_token()))
        EXPECT_EQ(read.failure, ImageFile::stoppedFailure);
}

}  // namespace
}  // namespace klipo
