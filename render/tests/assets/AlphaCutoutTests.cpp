#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "render/assets/AlphaCutout.hpp"
#include "render/assets/BundledImages.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

class AlphaCutoutTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("klipo-alpha-cutout-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // '#' opaque, '.' clear, digits 1-9 an alpha of that many tens.
    fs::path writeFrame(const std::vector<std::string>& rows) {
        Raster r(int(rows[0].size()), int(rows.size()));
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                char c = rows[size_t(y)][size_t(x)];
                uint32_t a = c == '#' ? 255 : c == '.' ? 0 : uint32_t(c - '0') * 10;
                r.pixels[size_t(y) * size_t(r.width) + size_t(x)] = packPixel(a, a / 2, a / 2, a / 2);
            }
        fs::path path = dir / "frame.png";
        EXPECT_TRUE(ImageFile::writePNG(r, path));
        return path;
    }
};

// A frame of `w` × `h` with a clear rectangle; the rows are patched by the
// caller where a case needs it.
std::vector<std::string> box(int w, int h, int x0, int y0, int rw, int rh) {
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '#'));
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) rows[size_t(y)][size_t(x)] = '.';
    return rows;
}

TEST_F(AlphaCutoutTest, FramesWithoutAHoleCutOffFromTheBorderFail) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        uint8_t threshold;
    };
    auto notch = box(12, 10, 3, 2, 6, 5);
    for (int y = 0; y < 2; ++y) notch[size_t(y)][5] = '.';  // cut through the top edge
    const Case cases[] = {
        {"hole through the border", notch, 16},
        {"fully opaque", box(12, 10, 0, 0, 0, 0), 16},
        {"threshold 0", box(12, 10, 3, 2, 6, 5), 0},
        {"faint pixels are not clear below the threshold", {"####", "#33#", "####"}, 30},
    };
    for (const auto& c : cases) {
        fs::path path = writeFrame(c.rows);
        try {
            AlphaCutout::detect(path, c.threshold);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), "No interior transparent screen region found in frame.png.") << c.name;
        }
    }
}

TEST_F(AlphaCutoutTest, MissingFileFailsWithItsName) {
    try {
        AlphaCutout::detect(dir / "frame.png", 16);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Could not read frame image: frame.png.");
    }
    // A folder of that name is no image either.
    fs::create_directories(dir / "folder" / "frame.png");
    EXPECT_THROW(AlphaCutout::detect(dir / "folder" / "frame.png", 16), Failure);
}

TEST_F(AlphaCutoutTest, MeasuresHoles) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        AlphaCutout::Result expected;
    };
    auto diagonal = box(8, 6, 2, 2, 3, 2);
    diagonal[1][1] = '.';  // touches the hole's corner only diagonally ...
    diagonal[0][0] = '.';  // ... and the outside only diagonally
    diagonal[1][0] = '#';
    auto two = box(16, 10, 2, 2, 3, 3);
    for (int y = 5; y < 8; ++y)
        for (int x = 9; x < 13; ++x) two[size_t(y)][size_t(x)] = '.';
    // The middle row of the box (y = 2 + 7 / 2 = 5) is opaque.
    auto hollowMiddle = box(10, 11, 2, 2, 5, 7);
    hollowMiddle[5] = "##########";
    // 10 rows; all but the middle one start two pixels right of it, so the
    // middle row (dy 5) ends the search before the limit of 10.
    auto tenTall = box(30, 14, 2, 2, 24, 10);
    for (int y = 2; y < 12; ++y)
        if (y != 7) tenTall[size_t(y)][2] = tenTall[size_t(y)][3] = '#';
    // 20 rows of 16: the limit max(8, 8) = 8 stops the search before the
    // middle row.
    auto limited = box(20, 24, 2, 2, 16, 20);
    for (int y = 2; y < 22; ++y)
        if (y != 12) limited[size_t(y)][2] = limited[size_t(y)][3] = '#';
    // A quarter-circle corner: row dy starts at max(0, 4 - dy) pixels in.
    auto rounded = box(24, 24, 2, 2, 20, 20);
    for (int dy = 0; dy < 4; ++dy)
        for (int x = 0; x < 4 - dy; ++x) rounded[size_t(2 + dy)][size_t(2 + x)] = '#';

    const Case cases[] = {
        {"square corners", box(12, 10, 3, 2, 6, 5), {{3 / 12.0, 2 / 10.0, 6 / 12.0, 5 / 10.0}, 0, 12, 10}},
        {"diagonal contact is interior", diagonal, {{1 / 8.0, 1 / 6.0, 4 / 8.0, 3 / 6.0}, 0, 8, 6}},
        {"several holes give one box", two, {{2 / 16.0, 2 / 10.0, 11 / 16.0, 6 / 10.0}, 0, 16, 10}},
        {"empty middle row", hollowMiddle, {{2 / 10.0, 2 / 11.0, 5 / 10.0, 7 / 11.0}, 0, 10, 11}},
        {"ten tall", tenTall, {{2 / 30.0, 2 / 14.0, 24 / 30.0, 10 / 14.0}, 5 / 10.0, 30, 14}},
        {"limit", limited, {{2 / 20.0, 2 / 24.0, 16 / 20.0, 20 / 24.0}, 8 / 16.0, 20, 24}},
        {"rounded corner", rounded, {{2 / 24.0, 2 / 24.0, 20 / 24.0, 20 / 24.0}, 3 / 20.0, 24, 24}},
    };
    for (const auto& c : cases) {
        fs::path path = writeFrame(c.rows);
        EXPECT_EQ(AlphaCutout::detect(path, 16), c.expected) << c.name;
    }
}

TEST_F(AlphaCutoutTest, ThresholdIsStrict) {
    // Alpha 30 is clear under 31 and opaque under 30.
    auto rows = box(8, 8, 2, 2, 4, 4);
    for (auto& row : rows)
        for (char& c : row)
            if (c == '.') c = '3';
    fs::path path = writeFrame(rows);
    EXPECT_EQ(AlphaCutout::detect(path, 31).screen, (NormalizedRect{0.25, 0.25, 0.5, 0.5}));
    EXPECT_THROW(AlphaCutout::detect(path, 30), Failure);
}

// Where the rule "the first row whose first clear pixel lies within a pixel
// of the straight edge" puts the corner of a rounded rectangle drawn at
// (x0, y0) with radius r. A pixel is clear when it lies wholly inside (the
// threshold of 16 leaves 6 % coverage to spare), so for the top-left corner
// its top-left point must lie inside the corner circle.
int measuredCornerRadius(double x0, double y0, double r) {
    const int minX = int(std::ceil(x0)), minY = int(std::ceil(y0));
    const double cx = x0 + r, cy = y0 + r;
    for (int y = minY;; ++y) {
        const double dy = cy - y;
        const double left = dy > 0 ? cx - std::sqrt(std::max(0.0, r * r - dy * dy)) : x0;
        if (int(std::ceil(left)) <= minX + 1) return y - minY;
    }
}

// The frames' holes have circular corners, and the rule stops where the
// curve comes within a pixel of the edge, well before the radius ends: the
// measured fraction lies about sqrt(2r) pixels below the catalog's. The
// rectangle comes back within a pixel on every edge (antialiased edges at
// fractional positions leave the partly covered pixel opaque).
TEST(AlphaCutoutCatalog, EveryBuiltInFrameGivesBackItsScreen) {
    for (const auto& device : DeviceCatalog::all()) {
        auto url = BundledFrames::url(device);
        ASSERT_TRUE(url) << device.resourceName;
        auto result = AlphaCutout::detect(*url, 16);
        const double W = result.frameWidth, H = result.frameHeight;
        const NormalizedRect& s = device.screen;
        EXPECT_NEAR(result.screen.x * W, s.x * W, 1) << device.id;
        EXPECT_NEAR(result.screen.y * H, s.y * H, 1) << device.id;
        EXPECT_NEAR((result.screen.x + result.screen.width) * W, (s.x + s.width) * W, 1) << device.id;
        EXPECT_NEAR((result.screen.y + result.screen.height) * H, (s.y + s.height) * H, 1) << device.id;

        const double side = std::min(s.width * W, s.height * H);
        const double radius = device.screenCornerRadiusFraction * side;
        const double measuredSide = std::min(result.screen.width * W, result.screen.height * H);
        EXPECT_NEAR(result.cornerRadiusFraction, measuredCornerRadius(s.x * W, s.y * H, radius) / measuredSide, 0.01)
            << device.id;
        EXPECT_LT(result.cornerRadiusFraction, device.screenCornerRadiusFraction) << device.id;
    }
}

TEST(BundledImages, FindBuiltInPicturesAndNothingElse) {
    for (const auto& background : BackgroundCatalog::all()) {
        auto url = BundledBackgrounds::url(background);
        ASSERT_TRUE(url) << background.id;
        EXPECT_EQ(url->filename(), background.resourceName + "." + background.fileExtension);
    }
    EXPECT_EQ(BundledFrames::url(DeviceCatalog::iPhone16Pro())->filename(), "iPhone16Pro-frame.png");

    BundledBackground missing{"gone", "Gone", "no-such-background", "jpg"};
    EXPECT_EQ(BundledBackgrounds::url(missing), std::nullopt);
    BundledBackground climbing{"up", "Up", "../backgrounds/bg-aurora", "jpg"};
    EXPECT_EQ(BundledBackgrounds::url(climbing), std::nullopt);
    BundledDevice noFrame = DeviceCatalog::iPhone16Pro();
    noFrame.resourceName = "no-such-frame";
    EXPECT_EQ(BundledFrames::url(noFrame), std::nullopt);
}

}  // namespace
}  // namespace klipo
