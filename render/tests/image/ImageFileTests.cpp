#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <thread>

#include "core/tests/support/LogLinesTesting.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/PictureReadsInFlight.hpp"
#include "render/image/PictureRows.hpp"
#include "render/image/RasterBudget.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/PictureFixtures.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
namespace fs = std::filesystem;

}  // namespace

void PrintTo(const ImageFile::PixelSize& size, std::ostream* out) { *out << size.width << " × " << size.height; }

namespace {

class ImageFileTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("klipo-image-file-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    void writeBytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

uint32_t crc32(const unsigned char* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature and a valid header declaring width × height, no pixels.
std::vector<unsigned char> pngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    std::vector<unsigned char> chunk = {'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<unsigned char>(v >> s));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    uint32_t crc = crc32(chunk.data(), chunk.size());
    b.insert(b.end(), chunk.begin(), chunk.end());
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(crc >> s));
    return b;
}

TEST_F(ImageFileTest, PngRoundTripKeepsPremultipliedPixels) {
    Raster r(3, 2);
    r.pixels = {0xFFFF0000u, 0x80400000u, 0x00000000u, packPixel(200, 10, 100, 200), 0xFF00FF00u, packPixel(1, 1, 0, 1)};
    ASSERT_TRUE(ImageFile::writePNG(r, dir / "a.png"));
    auto back = ImageFile::readRaster(dir / "a.png");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, 3);
    ASSERT_EQ(back->height, 2);
    // Straight 8-bit storage rounds low-alpha colour by at most one step.
    for (size_t i = 0; i < r.pixels.size(); ++i) expectNear(back->pixels[i], r.pixels[i], 1);
    auto bytes = ImageFile::encodePNG(r);
    ASSERT_TRUE(bytes);
    writeBytes(dir / "b.png", *bytes);
    EXPECT_EQ(ImageFile::readRaster(dir / "b.png"), back);
    auto img = ImageFile::load(dir / "a.png");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->extent(), ImageRect::xywh(0, 0, 3, 2));
}

TEST_F(ImageFileTest, JpegRoundTripIsCloseAndOpaque) {
    Raster r = solidRaster(16, 16, packPixel(255, 200, 100, 50));
    ASSERT_TRUE(ImageFile::writeJPEG(r, dir / "a.jpg", 95));
    auto back = ImageFile::readRaster(dir / "a.jpg");
    ASSERT_TRUE(back);
    // Lossy coding of a flat colour: a few levels.
    for (uint32_t p : back->pixels) expectNear(p, r.pixels[0], 3);
}

TEST_F(ImageFileTest, BadFilesLoadNothing) {
    writeBytes(dir / "junk.png", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto truncated = pngHeaderOnly(4, 4);
    writeBytes(dir / "truncated.png", truncated);
    writeBytes(dir / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'});
    for (const char* name : {"junk.png", "truncated.png", "broken.jpg", "missing.png"})
        EXPECT_FALSE(ImageFile::readRaster(dir / name)) << name;
    EXPECT_FALSE(ImageFile::readRaster(dir)) << "a folder";
}

TEST_F(ImageFileTest, HugeDeclaredSizeIsRefusedBeforeDecoding) {
    // 100 000 × 100 000 would be 40 GB of pixels.
    writeBytes(dir / "bomb.png", pngHeaderOnly(100000, 100000));
    EXPECT_FALSE(ImageFile::readRaster(dir / "bomb.png"));
}

// Headers of 200-byte files declaring 8000 × 6250 pixels (50 M), far more
// than 200 bytes of any of these formats can hold.
std::vector<unsigned char> gifHeaderOnly(uint16_t width, uint16_t height) {
    std::vector<unsigned char> b = {'G', 'I', 'F', '8', '9', 'a'};
    for (uint16_t v : {width, height}) b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ',', 0, 0, 0, 0});
    for (uint16_t v : {width, height}) b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    b.insert(b.end(), {0, 2});
    return b;
}

std::vector<unsigned char> jpegHeaderOnly(uint16_t width, uint16_t height) {
    std::vector<unsigned char> b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8};
    for (uint16_t v : {height, width}) b.insert(b.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    b.insert(b.end(), {1, 1, 0x11, 0});
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});  // start of scan
    return b;
}

// The PNG header followed by image data that fills the file to `size` bytes.
std::vector<unsigned char> pngHeaderWithData(uint32_t width, uint32_t height, std::size_t size) {
    std::vector<unsigned char> b = pngHeaderOnly(width, height);
    const uint32_t length = static_cast<uint32_t>(size - b.size() - 12);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(length >> s));
    b.insert(b.end(), {'I', 'D', 'A', 'T'});
    b.resize(size, 0);
    return b;
}

TEST_F(ImageFileTest, SmallFileDeclaringFiftyMegapixelsIsRefusedFromItsHeader) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    for (Case c : {Case{"bomb.png", pngHeaderWithData(8000, 6250, 200)}, Case{"bomb.gif", gifHeaderOnly(8000, 6250)},
                   Case{"bomb.jpg", jpegHeaderOnly(8000, 6250)}}) {
        c.bytes.resize(200, 0);
        writeBytes(dir / c.name, c.bytes);
        const ImageFile::Read read = ImageFile::read(dir / c.name);
        EXPECT_FALSE(read.raster) << c.name;
        EXPECT_EQ(read.failure, "it declares 8000 × 6250 pixels in only 200 bytes") << c.name;
    }
}

using testing::PictureFormat;
using testing::PictureFormatInfo;
using testing::pictureFormats;

constexpr std::array<uint8_t, 4> kBlue{40, 120, 200, 255};
const uint32_t kBluePixel = packPixel(255, 40, 120, 200);

TEST_F(ImageFileTest, EveryPickableFormatDecodesToItsPixels) {
    for (const PictureFormatInfo& f : pictureFormats()) {
        const fs::path file = dir / ("solid." + f.extension);
        testing::writeSolidPicture(file, f.format, 16, 16, kBlue);
        const ImageFile::Read read = ImageFile::read(file);
        ASSERT_TRUE(read.raster) << f.name << ": " << read.failure;
        EXPECT_EQ(read.raster->width, 16) << f.name;
        EXPECT_EQ(read.raster->height, 16) << f.name;
        // Lossy formats keep a flat colour within two levels.
        EXPECT_TRUE(testing::pixelsNear(read.raster->at(8, 8), kBluePixel, 2)) << f.name;
        EXPECT_EQ(ImageFile::check(file), "") << f.name;
    }
}

TEST_F(ImageFileTest, DamagedFilesOfEveryFormatGiveAReasonAndOneLine) {
    for (const PictureFormatInfo& f : pictureFormats()) {
        const fs::path good = dir / ("good." + f.extension), bad = dir / ("bad." + f.extension);
        // Varied pixels: their data, not the file's metadata, fills it.
        std::vector<uint8_t> busy;
        for (int i = 0; i < 24 * 24; ++i)
            busy.insert(busy.end(), {uint8_t(i * 37), uint8_t(i * 11), uint8_t(i * 5 + i / 24), 255});
        testing::writePicture(good, f.format, 24, 24, busy);
        testing::writeDamagedCopy(good, bad);
        const ImageFile::Read read = ImageFile::read(bad);
        EXPECT_FALSE(read.raster) << f.name;
        EXPECT_FALSE(read.failure.empty()) << f.name;
        EXPECT_EQ(ImageFile::check(bad), read.failure) << f.name;

        testing::captureStandardError();
        EXPECT_FALSE(ImageFile::loadNamed(bad)) << f.name;
        EXPECT_FALSE(ImageFile::loadNamed(bad)) << f.name;
        const std::string said = testing::capturedStandardError();
        EXPECT_EQ(said, "[Klipo] Could not read the picture " + bad.string() + ": " + read.failure + "\n") << f.name;
    }
}

// The line saying a picture cannot be read keeps no read, and so no frame,
// waiting on a standard error nobody reads; it comes once that is read.
TEST_F(ImageFileTest, AnUnreadablePictureIsSaidWithoutWaitingOnAStalledStandardError) {
    const fs::path good = dir / "good.png", bad = dir / "stalled.png";
    testing::writeSolidPicture(good, PictureFormat::png, 16, 16, kBlue);
    testing::writeDamagedCopy(good, bad);
    testing::StalledStream stderrStalled(STDERR_FILENO);
    const bool returned = stderrStalled.returns([&] { ImageFile::loadNamed(bad); });
    const std::string said = stderrStalled.resume();
    EXPECT_TRUE(returned) << "the read waited";
    EXPECT_EQ(said, "[Klipo] Could not read the picture " + bad.string() + ": " + ImageFile::read(bad).failure + "\n");
}

// The processor time this process and the reader programs it ended have
// used so far.
std::chrono::duration<double> processorTimeUsed() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage used{};
        ::getrusage(who, &used);
        for (const timeval& t : {used.ru_utime, used.ru_stime}) total += double(t.tv_sec) + double(t.tv_usec) / 1e6;
    }
    return std::chrono::duration<double>(total);
}

// Whether all of `reads` end before this process and its reader programs
// use `most` processor time from now: reads that do not end fail the test
// instead of hanging it, on a busy machine as on an idle one. The clock
// only ends a wait that uses none. Reads not ended are stopped.
bool endWithin(std::vector<std::future<ImageFile::Read>>& reads, std::stop_source& stop,
               std::chrono::duration<double> most) {
    const auto from = processorTimeUsed();
    const auto backstop = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    auto ended = [&] {
        return std::all_of(reads.begin(), reads.end(), [](std::future<ImageFile::Read>& read) {
            return read.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
        });
    };
    bool all = false;
    while (!(all = ended()) && processorTimeUsed() - from < most && std::chrono::steady_clock::now() < backstop) {
    }
    stop.request_stop();
    return all;
}

// A damaged PDF on which the page library loops for ever: the read is
// stopped at its processor time limit and the file is unreadable with the
// reason, said once. Tried once more (a busy machine may have slowed it),
// the unchanged file is then not read again: every layer naming it would
// wait as long. The one more try is one read, however many uses ask for
// the file at once: the others learn from it rather than run over beside
// it.
TEST_F(ImageFileTest, AReadStuckInTheLibraryIsStoppedAndTheReasonSaidOnce) {
    const fs::path stuck = dir / "stuck.pdf";
    writeStuckPdf(stuck);
    const std::string why = "reading it took longer than 5 seconds";
    // A read that runs over its 5 s ends itself at the whole second past it.
    const std::chrono::duration<double> overrun = std::chrono::milliseconds(6500);
    for (int uses : {1, 3}) {
        std::stop_source stop;
        std::vector<std::future<ImageFile::Read>> reads;
        // Pages asked at sizes of their own: no read shares another's.
        for (int i = 1; i <= uses; ++i)
            reads.push_back(std::async(std::launch::async, [&stop, &stuck, i] {
                const ImageFile::DrawSize size{1920.0 / i, 1080.0 / i};
                return ImageFile::read(ImageFile::Request{stuck, size, std::nullopt}, stop.get_token());
            }));
        ASSERT_TRUE(endWithin(reads, stop, overrun)) << uses << " uses: it ran over more than once";
        for (std::future<ImageFile::Read>& read : reads) {
            const ImageFile::Read r = read.get();
            EXPECT_FALSE(r.raster);
            EXPECT_EQ(r.failure, why);
        }
    }

    testing::captureStandardError();
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(ImageFile::loadNamed(stuck));
    EXPECT_FALSE(ImageFile::loadNamed(stuck, ImageFile::DrawSize{64, 64}));
    EXPECT_EQ(ImageFile::check(stuck), why);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
    EXPECT_EQ(testing::capturedStandardError(),
              "[Klipo] Could not read the picture " + stuck.string() + ": " + why + "\n");
}

// Damaged files of two formats read at once, round after round: each
// failure gives its own file's reason, never the other's, nor none.
TEST_F(ImageFileTest, ReadsFailingAtOnceEachKeepTheirOwnReason) {
    struct Damaged {
        fs::path path;
        std::string why;
    };
    std::vector<Damaged> files;
    for (const PictureFormatInfo& f : pictureFormats()) {
        if (f.format != PictureFormat::heic && f.format != PictureFormat::gif) continue;
        const fs::path good = dir / ("good." + f.extension), bad = dir / ("bad." + f.extension);
        testing::writeSolidPicture(good, f.format, 48, 48, {40, 120, 200, 255});
        testing::writeDamagedCopy(good, bad);
        files.push_back({bad, ImageFile::read(bad).failure});
        // The library's own words follow the format's.
        EXPECT_EQ(files.back().why.rfind(f.name + " data could not be decoded (", 0), 0u) << files.back().why;
    }
    ASSERT_EQ(files.size(), 2u);
    for (int round = 0; round < 32; ++round) {
        std::latch start(2);
        std::string other;
        std::thread reader([&] {
            start.arrive_and_wait();
            other = ImageFile::read(files[1].path).failure;
        });
        start.arrive_and_wait();
        const std::string mine = ImageFile::read(files[0].path).failure;
        reader.join();
        ASSERT_EQ(mine, files[0].why) << "round " << round;
        ASSERT_EQ(other, files[1].why) << "round " << round;
    }
}

TEST_F(ImageFileTest, MissingFilesAndFoldersStaySilent) {
    testing::captureStandardError();
    EXPECT_FALSE(ImageFile::loadNamed(dir / "gone.heic"));
    EXPECT_FALSE(ImageFile::loadNamed(dir));
    EXPECT_EQ(testing::capturedStandardError(), "");
    EXPECT_EQ(ImageFile::read(dir / "gone.heic").failure, "there is no such file");
}

TEST_F(ImageFileTest, OnlyThePickableFormatsAreRead) {
    EXPECT_EQ(ImageFile::extensions(),
              (std::vector<std::string>{"png", "jpg", "jpeg", "heic", "heif", "gif", "tif", "tiff", "webp", "pdf"}));
    // Formats the picture library knows but a user cannot pick stay closed,
    // whatever the file is named.
    std::ofstream(dir / "a.png") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    std::ofstream(dir / "b.png") << "P6\n4 4\n255\n" << std::string(48, 'x');
    std::ofstream(dir / "c.png") << "just text, no picture at all";
    for (const char* name : {"a.png", "b.png", "c.png"})
        EXPECT_EQ(ImageFile::read(dir / name).failure, "it is not a picture format Klipo reads") << name;
}

// A movie chosen for a picture is called a movie, by its container: ISO media
// files are told apart by their brands, so HEIF and AVIF pictures, which
// share the container, still read as pictures (these are cut short, so
// undecodable), and a brand of neither stays unknown. Whatever the file is
// named, its bytes decide.
TEST_F(ImageFileTest, MoviesAreToldFromHeifPicturesByTheirBrands) {
    using namespace std::string_literals;
    auto ftyp = [](const std::string& major, const std::string& compatible) {
        const std::string box = "ftyp" + major + "\0\0\x02\0"s + compatible;
        return std::string{'\0', '\0', '\0', char(box.size() + 4)} + box;
    };
    const std::string movie = std::string(" is a movie"), heic = "HEIC data could not be decoded",
                      unknown = "it is not a picture format Klipo reads";
    struct Case {
        std::string name;
        std::string head;
        std::string failure;  // a movie's failure, or how the failure starts
    };
    const std::string mdat = "\0\0\0\x10mdat"s + std::string(8, '\x42');
    const std::vector<Case> cases{
        {"clip.mp4", ftyp("isom", "isomiso2avc1mp41") + mdat, movie},
        {"clip.mov", ftyp("qt  ", "qt  ") + "\0\0\0\x08wide"s + mdat, movie},
        {"clip.m4v", ftyp("M4V ", "M4V M4A mp42isom") + mdat, movie},
        {"clip.3gp", ftyp("3gp4", "isom3gp4") + mdat, movie},
        {"old.mov", "\0\0\0\x08wide"s + mdat, movie},
        {"clip.mkv", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s + mdat, movie},
        {"clip.webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s + mdat, movie},
        {"clip.avi", "RIFF\x40\0\0\0AVI LIST\x20\0\0\0hdrlavih"s + mdat, movie},
        {"movie named as a picture.heic", ftyp("mp42", "mp42isom") + mdat, movie},
        {"iphone.heic", ftyp("heic", "mif1heic") + mdat, heic},
        {"still.heif", ftyp("mif1", "mif1") + mdat, heic},
        {"sequence.heic", ftyp("msf1", "msf1hevc") + mdat, heic},
        {"picture.heic", ftyp("avif", "avifmif1miaf") + mdat, heic},
        {"picture in a movie's box.heic", ftyp("isom", "isommif1") + mdat, heic},
        {"raw.heic", ftyp("crx ", "crx isom") + mdat, unknown},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        std::ofstream(file, std::ios::binary) << c.head;
        const std::string expected = c.failure == movie ? "it is a movie, not a picture" : c.failure;
        auto matches = [&](const std::string& failure) {
            return c.failure == movie || c.failure == unknown ? failure == expected : failure.starts_with(expected);
        };
        const ImageFile::Read read = ImageFile::read(file);
        EXPECT_FALSE(read.raster) << c.name;
        EXPECT_TRUE(matches(read.failure)) << c.name << ": " << read.failure;
        EXPECT_TRUE(matches(ImageFile::check(file))) << c.name << ": " << ImageFile::check(file);
        const ImageFile::SizeRead size = ImageFile::readSize(file);
        EXPECT_FALSE(size.size) << c.name;
        EXPECT_TRUE(matches(size.failure)) << c.name << ": " << size.failure;
    }
}

// A TIFF header and one directory whose only entry is the orientation tag,
// stored as `type` with `count` values, the first `value` (inline: no
// integer type of one value needs more than the entry's four bytes).
std::string exifWithOrientation(bool little, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    std::string out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char(little ? v >> (8 * i) : v >> (8 * (bytes - 1 - i)));
    };
    out += little ? "II" : "MM";
    put(42, 2);
    put(8, 4);
    put(1, 2);  // one entry
    put(0x0112, 2);
    put(type, 2);
    put(count, 4);
    const int width = type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 1;
    put(value, width);
    put(0, 4 - width);
    put(0, 4);  // no next directory
    return out;
}

// `file` with `tiff` as its first Exif block: a JPEG's APP1 segment right
// after its start, a PNG's eXIf chunk right after its header.
void tagExif(const fs::path& file, const std::string& tiff) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto be = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += char(v >> (8 * i));
        return s;
    };
    if (bytes.starts_with("\xFF\xD8")) {
        const std::string body = std::string("Exif\0\0", 6) + tiff;
        bytes.insert(2, "\xFF\xE1" + be(std::uint32_t(body.size() + 2), 2) + body);
    } else {
        const std::string chunk = "eXIf" + tiff;
        const std::uint32_t crc = crc32(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
        bytes.insert(8 + 8 + 13 + 4, be(std::uint32_t(tiff.size()), 4) + chunk + be(crc, 4));
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

std::optional<ImageFile::PixelSize> decodedSize(const ImageFile::Read& read) {
    if (!read.raster) return std::nullopt;
    return ImageFile::PixelSize{read.raster->width, read.raster->height};
}

// A 64 × 32 picture stored in four quadrants: red, green above blue, white.
std::vector<uint8_t> quadrants() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool right = x >= 32, bottom = y >= 16;
            const std::array<uint8_t, 4> c = !bottom ? (right ? std::array<uint8_t, 4>{0, 255, 0, 255}
                                                              : std::array<uint8_t, 4>{255, 0, 0, 255})
                                                     : (right ? std::array<uint8_t, 4>{255, 255, 255, 255}
                                                              : std::array<uint8_t, 4>{0, 0, 255, 255});
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    return rgba;
}

TEST_F(ImageFileTest, OrientationTagsTurnThePictureUpright) {
    const uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu;
    struct Case {
        int orientation;
        std::array<uint32_t, 4> upright;  // top left, top right, bottom left, bottom right
    };
    const Case cases[] = {{1, {R, G, B, W}}, {2, {G, R, W, B}}, {3, {W, B, G, R}}, {4, {B, W, R, G}},
                          {5, {R, B, G, W}}, {6, {B, R, W, G}}, {7, {W, G, B, R}}, {8, {G, W, R, B}}};
    for (PictureFormat format : {PictureFormat::tiff, PictureFormat::jpeg, PictureFormat::png}) {
        for (const Case& c : cases) {
            const fs::path file = dir / ("turned" + std::to_string(c.orientation) +
                                         (format == PictureFormat::jpeg ? ".jpg"
                                          : format == PictureFormat::png ? ".png"
                                                                         : ".tiff"));
            // The picture library's PNG writer keeps no orientation: the tag is added.
            if (format == PictureFormat::png) {
                testing::writePicture(file, format, 64, 32, quadrants());
                tagExif(file, exifWithOrientation(false, 3, 1, std::uint32_t(c.orientation)));
            } else {
                testing::writePicture(file, format, 64, 32, quadrants(), {.orientation = c.orientation});
            }
            auto r = ImageFile::readRaster(file);
            ASSERT_TRUE(r) << file;
            const bool turned = c.orientation >= 5;
            ASSERT_EQ(r->width, turned ? 32 : 64) << file;
            ASSERT_EQ(r->height, turned ? 64 : 32) << file;
            const int qx = r->width / 4, qy = r->height / 4;
            const uint32_t got[4] = {r->at(qx, qy), r->at(3 * qx, qy), r->at(qx, 3 * qy), r->at(3 * qx, 3 * qy)};
            // JPEG blurs colour a little even inside a quadrant.
            for (int q = 0; q < 4; ++q) EXPECT_TRUE(testing::pixelsNear(got[q], c.upright[q], 12)) << file << " " << q;
        }
    }
}

// An 8-bit RGBA PNG of `rgba` (straight, rows from the top), interlaced or not.
void writePng(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgba, bool interlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(const_cast<png_bytep>(rgba.data() + std::size_t(y) * width * 4));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Every pixel of a PNG decoded here lands where its orientation turns it,
// premultiplied once, whether its rows come once each or in interlaced
// passes: red counts stored columns, green stored rows.
TEST_F(ImageFileTest, PngsPlaceEveryPixelWhereTheirOrientationTurnsIt) {
    const int W = 150, H = 131;  // more stored rows than a quarter turn's band, and a part band
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), 7, 200});
    for (bool interlaced : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string name = (interlaced ? "interlaced " : "") + std::to_string(orientation);
            const fs::path file = dir / (name + ".png");
            writePng(file, W, H, rgba, interlaced);
            tagExif(file, exifWithOrientation(true, 3, 1, std::uint32_t(orientation)));
            const ImageFile::Read read = ImageFile::read(file);
            ASSERT_TRUE(read.raster) << name << ": " << read.failure;
            const Raster& r = *read.raster;
            const bool swaps = orientation >= 5;
            ASSERT_EQ(r.width, swaps ? H : W) << name;
            ASSERT_EQ(r.height, swaps ? W : H) << name;
            const int wrong = testing::pixelsOutOfPlace(r, orientation, W, H, [](int x, int y) {
                return premultipliedPixel(200, std::uint32_t(x), std::uint32_t(y), 7);
            });
            EXPECT_EQ(wrong, 0) << name;
        }
}

// The size a picture's header gives is the size its pixels come in, or the
// header gives none and there are no pixels: a layer's proportions are the
// proportions the preview draws.
TEST_F(ImageFileTest, TheHeaderGivesTheSizeTheDecodeGives) {
    const fs::path fixtures = fs::path(KLIPO_FIXTURES_DIR) / "image";
    struct Case {
        const char* name;
        std::optional<ImageFile::PixelSize> size;
    };
    const Case cases[] = {
        // Orientation 6 stored as a LONG, before a second Exif block saying 1.
        {"image_size-exif-orientation-long.jpg", ImageFile::PixelSize{1, 2}},
        // An orientation of no value (count 0) says nothing.
        {"image_size-exif-orientation-count0.jpg", ImageFile::PixelSize{2, 1}},
        {"image_size-png-exif-orientation-long.png", ImageFile::PixelSize{20, 40}},
        // An app bundle PNG with two headers is no picture.
        {"image_size-cgbi-two-ihdr.png", std::nullopt},
        // A chunk before the header pushes it far into the file.
        {"image_file-cgbi-late-ihdr.png", ImageFile::PixelSize{40, 20}},
        // A block that only starts "Exif" is no Exif block: the real one
        // after it turns the picture, also where the picture library
        // decodes it (CMYK ink, a colour profile).
        {"jpeg-exif-prefix-cmyk.jpg", ImageFile::PixelSize{4, 6}},
        {"jpeg-exif-prefix-icc.jpg", ImageFile::PixelSize{5, 7}},
    };
    std::vector<ImageFile::Request> requests;
    for (const Case& c : cases) {
        const fs::path file = fixtures / c.name;
        requests.push_back({file, std::nullopt, std::nullopt});
        const ImageFile::SizeRead header = ImageFile::readSize(file);
        const ImageFile::Read read = ImageFile::read(file);
        EXPECT_EQ(header.size, c.size) << c.name << ": " << header.failure;
        EXPECT_EQ(decodedSize(read), c.size) << c.name << ": " << read.failure;
        EXPECT_EQ(header.failure.empty(), bool(c.size)) << c.name;
        EXPECT_EQ(read.failure.empty(), bool(c.size)) << c.name;
    }
    const std::vector<ImageFile::Read> batch = ImageFile::readAll(requests);
    for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(decodedSize(batch[i]), cases[i].size) << cases[i].name;
}

// Every integer type the orientation tag is found stored as turns the
// picture, in either byte order, through the decoders here (plain JPEG,
// 8-bit PNG) and the picture library's (a profiled JPEG, a 16-bit PNG); an
// orientation without a value or out of range turns nothing.
TEST_F(ImageFileTest, OrientationStoredAsAnyIntegerTypeTurnsHeaderAndPixelsAlike) {
    enum : std::uint16_t { BYTE = 1, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6, SSHORT = 8, SLONG = 9 };
    struct Tag {
        std::uint16_t type;
        std::uint32_t count, value;
        bool turns;
    };
    const Tag tags[] = {{BYTE, 1, 6, true},   {SHORT, 1, 6, true},     {LONG, 1, 6, true},  {SBYTE, 1, 6, true},
                        {SSHORT, 1, 6, true}, {SLONG, 1, 6, true},     {SHORT, 0, 6, false}, {LONG, 0, 6, false},
                        {SHORT, 1, 9, false}, {RATIONAL, 1, 6, false}, {SHORT, 1, 0, false},
                        // Read as what it says, not cut to its last 16 bits.
                        {LONG, 1, 0x10006, false}};
    struct Kind {
        const char* name;
        PictureFormat format;
        testing::PictureWrite options;
    };
    const Kind kinds[] = {{"plain.jpg", PictureFormat::jpeg, {}},
                          {"profiled.jpg", PictureFormat::jpeg, {.displayP3 = true}},
                          {"plain.png", PictureFormat::png, {}},
                          {"deep.png", PictureFormat::png, {.sixteenBit = true}}};
    const std::vector<std::uint8_t> pixels(24 * 10 * 4, 200);
    std::vector<std::string> names;
    std::vector<ImageFile::PixelSize> uprights;
    std::vector<ImageFile::Request> requests;
    for (const Kind& kind : kinds)
        for (bool little : {true, false})
            for (const Tag& tag : tags) {
                names.push_back(std::string(little ? "II" : "MM") + " type " + std::to_string(tag.type) + " count " +
                                std::to_string(tag.count) + " value " + std::to_string(tag.value) + " " + kind.name);
                const fs::path file = dir / names.back();
                testing::writePicture(file, kind.format, 24, 10, pixels, kind.options);
                tagExif(file, exifWithOrientation(little, tag.type, tag.count, tag.value));
                uprights.push_back(tag.turns ? ImageFile::PixelSize{10, 24} : ImageFile::PixelSize{24, 10});
                requests.push_back({file, std::nullopt, std::nullopt});
            }
    const std::vector<ImageFile::Read> reads = ImageFile::readAll(requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const ImageFile::SizeRead header = ImageFile::readSize(requests[i].path);
        EXPECT_EQ(header.size, uprights[i]) << names[i] << ": " << header.failure;
        EXPECT_EQ(decodedSize(reads[i]), uprights[i]) << names[i] << ": " << reads[i].failure;
    }
}

TEST_F(ImageFileTest, ColourComesInSRGBAtEightBits) {
    const std::vector<uint8_t> orange = {200, 80, 40, 255};
    const uint32_t expected = packPixel(255, 200, 80, 40);
    struct Case {
        const char* name;
        PictureFormat format;
        testing::PictureWrite options;
    };
    const Case cases[] = {
        {"p3.png", PictureFormat::png, {.displayP3 = true}},
        {"p3.jpg", PictureFormat::jpeg, {.displayP3 = true}},
        {"p3.heic", PictureFormat::heic, {.displayP3 = true}},
        {"deep.png", PictureFormat::png, {.sixteenBit = true}},
        {"deep.tiff", PictureFormat::tiff, {.sixteenBit = true}},
        {"linear.tiff", PictureFormat::tiff, {.linearFloat = true}},
    };
    for (const Case& c : cases) {
        testing::writePicture(dir / c.name, c.format, 1, 1, orange, c.options);
        auto r = ImageFile::readRaster(dir / c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(testing::pixelsNear(r->at(0, 0), expected, 2)) << c.name;
    }
}

TEST_F(ImageFileTest, TranslucentPixelsArePremultipliedOnce) {
    const std::vector<uint8_t> half = {200, 100, 50, 128};
    const uint32_t expected = packPixel(128, 100, 50, 25);
    for (PictureFormat format : {PictureFormat::png, PictureFormat::tiff, PictureFormat::webp, PictureFormat::heic}) {
        const fs::path file = dir / ("half" + std::to_string(int(format)));
        testing::writePicture(file, format, 1, 1, half);
        auto r = ImageFile::readRaster(file);
        ASSERT_TRUE(r) << file;
        EXPECT_TRUE(testing::pixelsNear(r->at(0, 0), expected, 2)) << file;
    }
}

TEST_F(ImageFileTest, AnimationsAndDocumentsGiveTheirFirstFrameOrPage) {
    const std::vector<std::array<uint8_t, 4>> colors = {kBlue, {250, 20, 20, 255}};
    for (PictureFormat format : {PictureFormat::gif, PictureFormat::pdf}) {
        const fs::path file = dir / (format == PictureFormat::gif ? "frames.gif" : "pages.pdf");
        testing::writeSolidFrames(file, format, 8, 6, colors);
        auto r = ImageFile::readRaster(file);
        ASSERT_TRUE(r) << file;
        EXPECT_EQ(r->width, 8) << file;
        EXPECT_EQ(r->height, 6) << file;
        EXPECT_TRUE(testing::pixelsNear(r->at(4, 3), kBluePixel, 2)) << file;
    }
}

TEST_F(ImageFileTest, PagesAreDrawnAtTheSizeAsked) {
    // A page of 16 × 8 points.
    testing::writeSolidPicture(dir / "page.pdf", PictureFormat::pdf, 16, 8, kBlue);
    struct Case {
        std::optional<ImageFile::DrawSize> size;
        int width, height;
    };
    for (const Case& c : {Case{std::nullopt, 16, 8}, Case{ImageFile::DrawSize{0, 100}, 200, 100},
                          Case{ImageFile::DrawSize{400, 10}, 400, 200}, Case{ImageFile::DrawSize{30, 30}, 60, 30}}) {
        auto r = ImageFile::readRaster(dir / "page.pdf", c.size);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_TRUE(testing::pixelsNear(r->at(c.width / 2, c.height / 2), kBluePixel, 2));
    }
    // A bitmap keeps its own size whatever is asked.
    testing::writeSolidPicture(dir / "bitmap.png", PictureFormat::png, 16, 8, kBlue);
    auto bitmap = ImageFile::readRaster(dir / "bitmap.png", ImageFile::DrawSize{0, 100});
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->height, 8);
    // A page asked for beyond the pixel cap is refused, not drawn.
    EXPECT_FALSE(ImageFile::readRaster(dir / "page.pdf", ImageFile::DrawSize{0, 1e6}));
}

// What a read of `request` alone holds of its budget at its peak.
std::uint64_t heldReading(const ImageFile::Request& request) {
    RasterBudget budget(RasterBudget::kMost);
    const ImageFile::Read read = ImageFile::readAll({request}, {}, budget).front();
    EXPECT_TRUE(read.raster) << request.path << ": " << read.failure;
    EXPECT_EQ(read.decodeBytes, budget.mostHeld()) << request.path << ": the read does not say what it held";
    return budget.mostHeld();
}

// Reads side by side hold no more than their budget at once, however many
// cores the machine has: each holds what its decode takes before it starts,
// from its header. Pictures decoded here and in the reader program alike.
TEST_F(ImageFileTest, ReadsSideBySideHoldNoMoreThanTheirBudget) {
    const int W = 400, H = 300;
    const std::uint64_t pixelBytes = std::uint64_t(W) * H * 4;
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < W * H; ++i) rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(i / W), 90, 255});
    std::vector<ImageFile::Request> requests;
    for (int i = 0; i < 24; ++i) {
        const PictureFormat format = i % 6 == 5 ? PictureFormat::webp
                                     : i % 2    ? PictureFormat::jpeg
                                                : PictureFormat::png;
        const fs::path file = dir / (std::to_string(i) + (format == PictureFormat::webp ? ".webp"
                                                          : format == PictureFormat::jpeg ? ".jpg"
                                                                                          : ".png"));
        testing::writePicture(file, format, W, H, rgba);
        requests.push_back({file, std::nullopt, std::nullopt});
    }
    std::uint64_t most = 0;
    for (const ImageFile::Request& r : {requests[0], requests[1], requests[5]}) {
        const std::uint64_t held = heldReading(r);
        // At least the pixels it gives.
        EXPECT_GE(held, pixelBytes) << r.path;
        most = std::max(most, held);
    }
    RasterBudget budget(2 * most);
    const std::vector<ImageFile::Read> reads = ImageFile::readAll(requests, {}, budget);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ASSERT_TRUE(reads[i].raster) << requests[i].path << ": " << reads[i].failure;
        EXPECT_EQ(reads[i].raster->width, W);
    }
    EXPECT_GE(budget.mostHeld(), most);
    EXPECT_LE(budget.mostHeld(), budget.bytes());
    EXPECT_EQ(budget.held(), 0u);
}

// Pictures larger than the whole budget still read, one at a time.
TEST_F(ImageFileTest, PicturesLargerThanTheBudgetReadOneAtATime) {
    std::vector<ImageFile::Request> requests;
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg, PictureFormat::webp})
        for (int i = 0; i < 3; ++i) {
            const fs::path file = dir / (std::to_string(i) + "." + std::to_string(int(format)));
            testing::writeSolidPicture(file, format, 300 + i, 200, kBlue);
            requests.push_back({file, std::nullopt, std::nullopt});
        }
    std::uint64_t largest = 0;
    for (const ImageFile::Request& r : requests) largest = std::max(largest, heldReading(r));
    RasterBudget budget(1000);
    ASSERT_GT(largest, budget.bytes());
    const std::vector<ImageFile::Read> reads = ImageFile::readAll(requests, {}, budget);
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_TRUE(reads[i].raster) << requests[i].path;
    EXPECT_EQ(budget.mostHeld(), largest);
}

// Reads of one picture asked at once at boxes of other proportions each
// end, with the pixels their own request gives: a wide picture read for a
// strip, then twice for a square box (a layer and the preview beside it),
// which the strip's pixels, halved further, cannot make. Measured in
// processor time: reads that stopped each other's decode would spend it
// without end, on a busy machine as on an idle one.
TEST_F(ImageFileTest, ReadsOfOnePictureAtOnceAtOtherProportionsEachEnd) {
    const fs::path file = dir / "panorama.tiff";
    testing::writeLargePicture(file, PictureFormat::tiff, 6000, 1500);
    const ImageFile::Request strip{file, std::nullopt, ImageFile::DrawSize{1920, 400}};
    const ImageFile::Request square{file, std::nullopt, ImageFile::DrawSize{1080, 1080}};
    const ImageFile::Request sizedSquare{file, ImageFile::DrawSize{1080, 1080}, ImageFile::DrawSize{1080, 1080}};
    const ImageFile::Read stripAlone = ImageFile::read(strip), squareAlone = ImageFile::read(square);
    ASSERT_TRUE(stripAlone.raster && squareAlone.raster);
    ASSERT_NE(stripAlone.raster->width, squareAlone.raster->width) << "the strip is not halved further";

    std::stop_source stop;
    std::vector<std::future<ImageFile::Read>> reads;
    auto reading = [&](const ImageFile::Request& request) {
        reads.push_back(
            std::async(std::launch::async, [&stop, request] { return ImageFile::read(request, stop.get_token()); }));
    };
    reading(strip);
    // The first a moment ahead: the others come while it decodes.
    while (PictureReadsInFlight::process().inProgress() == 0 &&
           reads[0].wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        std::this_thread::yield();
    reading(square);
    reading(sizedSquare);
    // The strip and one square decoded take about a second and a half.
    ASSERT_TRUE(endWithin(reads, stop, std::chrono::seconds(20))) << "the reads did not end";
    const ImageFile::Read a = reads[0].get(), b = reads[1].get(), c = reads[2].get();
    ASSERT_TRUE(a.raster && b.raster && c.raster) << a.failure << b.failure << c.failure;
    EXPECT_EQ(a.raster->pixels, stripAlone.raster->pixels);
    EXPECT_EQ(a.whole, stripAlone.whole);
    for (const ImageFile::Read* read : {&b, &c}) {
        EXPECT_EQ(read->raster->width, squareAlone.raster->width);
        EXPECT_EQ(read->raster->pixels, squareAlone.raster->pixels);
        EXPECT_EQ(read->whole, squareAlone.whole);
    }
}

// A JPEG shown far smaller than it is decodes smaller in the decoder itself
// (by up to 8 each way), then halves as the renderer would: a 4000 × 3000
// photo shown 250 wide never holds its 48 MB.
TEST_F(ImageFileTest, AJpegShownFarSmallerNeverHoldsItsWholePixels) {
    const fs::path file = dir / "photo.jpg";
    testing::writeLargePicture(file, PictureFormat::jpeg, 4000, 3000);
    RasterBudget budget(RasterBudget::kMost);
    const ImageFile::Read read =
        ImageFile::readAll({{file, std::nullopt, ImageFile::DrawSize{250, 0}}}, {}, budget).front();
    ASSERT_TRUE(read.raster) << read.failure;
    // 16 times smaller: four halvings, as the renderer's shrink takes them.
    EXPECT_EQ(read.raster->width, 250);
    EXPECT_EQ(read.raster->height, 188);
    EXPECT_EQ(read.whole, (ImageFile::PixelSize{4000, 3000}));
    EXPECT_GT(budget.mostHeld(), 0u);
    // Decoded at an eighth: 500 × 375, a sixty-fourth of its pixels.
    EXPECT_LT(budget.mostHeld(), 4000u * 3000u * 4u / 16u);
}

// A smooth photo-like picture with detail of every scale down to a few
// pixels: rings, a diagonal ramp and a sharp-edged square.
std::vector<std::uint8_t> photoLike(int width, int height) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - width * 0.4, dy = y - height * 0.6, r = std::sqrt(dx * dx + dy * dy);
            const bool square = x > width / 8 && x < width / 3 && y > height / 8 && y < height / 3;
            const double waves = 40 + 30 * std::cos(x / 23.0) * std::sin(y / 17.0);
            rgba.insert(rgba.end(), {std::uint8_t(128 + 100 * std::sin(r / 9)),
                                     std::uint8_t((x + y) * 255 / (width + height)),
                                     std::uint8_t(square ? 230 : waves), 255});
        }
    return rgba;
}

// Decoded smaller by the JPEG decoder, a picture kept smaller is the size,
// and within a few levels the pixels, that halving its whole decode gives,
// turned by its orientation as that is. Turned end to end along a side
// halving does not divide evenly (3: the odd width), it decodes whole.
TEST_F(ImageFileTest, AJpegDecodedSmallerGivesThePixelsItsWholeDecodeHalvedGives) {
    const int W = 1203, H = 904;  // an odd side: each halving keeps an edge pixel twice
    const std::vector<std::uint8_t> rgba = photoLike(W, H);
    for (int orientation : {1, 6, 3}) {
        const fs::path file = dir / ("photo" + std::to_string(orientation) + ".jpg");
        testing::writePicture(file, PictureFormat::jpeg, W, H, rgba, {.orientation = orientation});
        const ImageFile::Read whole = ImageFile::read(file);
        ASSERT_TRUE(whole.raster) << whole.failure;
        const int uprightWidth = whole.raster->width;
        for (int halvings = 1; halvings <= 4; ++halvings) {
            const ImageFile::DrawSize most{uprightWidth / std::pow(2.0, halvings) * 1.2, 0};
            const Raster expected = reducedToShow(*whole.raster, most);
            ASSERT_EQ(expected.width, (uprightWidth + (1 << halvings) - 1) >> halvings);
            const ImageFile::Read kept = ImageFile::read(ImageFile::Request{file, std::nullopt, most});
            ASSERT_TRUE(kept.raster) << kept.failure;
            EXPECT_EQ(kept.whole, (ImageFile::PixelSize{whole.raster->width, whole.raster->height}));
            ASSERT_EQ(kept.raster->width, expected.width) << orientation << " " << halvings;
            ASSERT_EQ(kept.raster->height, expected.height) << orientation << " " << halvings;
            // The decoder's reduced transform is not quite a box filter, and
            // rounds once where halvings round at each level: a level or two
            // apart (five at most here), hardly ever more.
            EXPECT_EQ(testing::pixelsApart(*kept.raster, expected, 8), 0) << orientation << " " << halvings;
            EXPECT_LT(testing::pixelsApart(*kept.raster, expected, 2), expected.width * expected.height / 100)
                << orientation << " " << halvings;
        }
    }
}

}  // namespace
}  // namespace klipo
