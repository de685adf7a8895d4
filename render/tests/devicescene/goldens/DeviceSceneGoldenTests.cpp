// Tiny renders of the lit phone in each finish and pose, compared with the
// committed pictures. The tolerance absorbs llvmpipe's rounding on other
// CPUs and vector widths, never a moved, missing or mislit part: the mean
// channel difference stays at or under 2/255 and at most 0.5 % of the
// pixels may differ by more than 24/255. Set KLIPO_UPDATE_GOLDENS=1 to
// rewrite the pictures; every run leaves its renders in the temporary
// folder to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/tests/devicescene/GLTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 90;

// Colour bars along the top, a grid, a white disc in the middle and a red
// block in the top-left corner, so a mirrored or upside-down display shows.
Image testPattern() {
    const int w = 590, h = 1278;
    Raster r(w, h);
    const uint32_t bars[] = {0xFFE03030, 0xFF30C040, 0xFF3050E0, 0xFFE0D030, 0xFF30C8D8, 0xFFD040C8};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0xFF1E2228;
            if (y < h / 5) p = bars[x * 6 / w];
            if ((x % 98) < 4 || (y % 98) < 4) p = 0xFFB0B4BA;
            int dx = x - w / 2, dy = y - h / 2;
            if (dx * dx + dy * dy < 150 * 150) p = 0xFFF4F4F4;
            if (x < 200 && y > h / 5 && y < h / 5 + 200) p = 0xFFFF2020;
            r.pixels[size_t(y) * w + x] = p;
        }
    }
    return Image::fromRaster(std::move(r));
}

Image backdrop() {
    return ImageFilters::smoothLinearGradient({0, kHeight}, {0, 0}, RGBAColor(0.16, 0.18, 0.22, 1),
                                              RGBAColor(0.42, 0.44, 0.48, 1))
        .cropped(ImageRect::xywh(0, 0, kWidth, kHeight));
}

struct Pose {
    const char* name;
    Vector3 tilt;
};
const Pose kPoses[] = {
    {"front", {4, -12, 0}},
    {"three-quarter", {10, -42, 0}},
    {"back", {8, 202, 0}},
    {"mid-flip", {6, 98, -4}},
};

struct Difference {
    double mean = 0;          // per channel, 0…255
    double largeShare = 0;    // pixels with a channel off by more than 24
};

Difference compare(const Raster& a, const Raster& b) {
    Difference d;
    size_t large = 0, n = a.pixels.size();
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int worst = 0;
        for (int s = 0; s < 32; s += 8) {
            int diff = std::abs(int((a.pixels[i] >> s) & 0xFF) - int((b.pixels[i] >> s) & 0xFF));
            sum += diff;
            worst = std::max(worst, diff);
        }
        if (worst > 24) ++large;
    }
    d.mean = sum / (4.0 * double(n));
    d.largeShare = double(large) / double(n);
    return d;
}

// The folder each run leaves its renders in, per rasterizer thread count.
fs::path looksFolder() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    const fs::path looks = fs::temp_directory_path() / "klipo-device-goldens" / (threads ? threads : "default");
    fs::create_directories(looks);
    return looks;
}

// The test pattern on a phone of the given finish and tilt, centred in a
// kWidth × kHeight frame over the backdrop, at time 0 without drift.
Raster renderPhone(const std::shared_ptr<GLRenderThread>& gl, DeviceFinish finish, const Vector3& tilt,
                   double supersample = 1) {
    static const Image screen = testPattern();
    RealityDeviceSceneRenderer::Setup s;
    s.device = gl;
    s.outputWidth = kWidth;
    s.outputHeight = kHeight;
    const double phoneHeight = kHeight * 0.8;
    s.deviceRect = {(kWidth - phoneHeight * 0.4982) / 2, kHeight * 0.1, phoneHeight * 0.4982, phoneHeight};
    s.scene.finish = finish;
    s.scene.tiltDegrees = tilt;
    s.scene.driftDegrees = 0;
    s.supersample = supersample;
    s.backdrop = backdrop();
    auto renderer = RealityDeviceSceneRenderer::create(s);
    EXPECT_TRUE(renderer);
    if (!renderer) return Raster(kWidth, kHeight);
    return ImageContext(1).render(renderer->renderAsync(screen, 0).get(), PixelRegion{0, 0, kWidth, kHeight});
}

class DeviceSceneGolden : public ::testing::TestWithParam<DeviceFinish> {};

TEST_P(DeviceSceneGolden, MatchesTheCommittedRenders) {
    KLIPO_REQUIRE_GL(gl);
    const DeviceFinish finish = GetParam();
    const fs::path goldens = fs::path(KLIPO_FIXTURES_DIR) / "devicescene";
    const fs::path looks = looksFolder();
    const bool update = std::getenv("KLIPO_UPDATE_GOLDENS") != nullptr;

    for (const Pose& pose : kPoses) {
        Raster actual = renderPhone(gl, finish, pose.tilt);

        const std::string name = std::string("phone-") + std::string(rawValue(finish)) + "-" + pose.name + ".png";
        ImageFile::writePNG(actual, looks / name);
        if (update) {
            ASSERT_TRUE(ImageFile::writePNG(actual, goldens / name));
            continue;
        }
        auto expected = ImageFile::readRaster(goldens / name);
        ASSERT_TRUE(expected) << "missing golden " << name;
        ASSERT_EQ(expected->width, kWidth);
        ASSERT_EQ(expected->height, kHeight);
        Difference d = compare(actual, *expected);
        EXPECT_LE(d.mean, 2.0) << name << " (render in " << looks.string() << ")";
        EXPECT_LE(d.largeShare, 0.005) << name << " (render in " << looks.string() << ")";
    }
}

// Supersampled frames are drawn larger and reduced: the phone stays where
// it is and looks the same, its edges only smoother. A reduction that
// shifts, darkens or rings shows here.
TEST(DeviceSceneSupersample, ReducedFramesAgreeWithThePlainOne) {
    KLIPO_REQUIRE_GL(gl);
    const fs::path looks = looksFolder();
    auto render = [&](double supersample) {
        Raster r = renderPhone(gl, DeviceFinish::silver, kPoses[1].tilt, supersample);
        ImageFile::writePNG(r, looks / ("supersample-" + std::to_string(int(supersample)) + ".png"));
        return r;
    };
    // Inside the display's white disc, away from its edge, every render
    // shows the picture's own white: a reduction that loses or gains light
    // shows there first.
    auto discInterior = [](const Raster& r) {
        std::vector<size_t> inside;
        for (int y = 2; y < r.height - 2; ++y)
            for (int x = 2; x < r.width - 2; ++x) {
                bool flat = true;
                for (int dy = -2; dy <= 2 && flat; ++dy)
                    for (int dx = -2; dx <= 2 && flat; ++dx) flat = (r.at(x + dx, y + dy) & 0xFFFFFF) == 0xF4F4F4;
                if (flat) inside.push_back(size_t(y) * r.width + x);
            }
        return inside;
    };
    const Raster plain = render(1);
    const std::vector<size_t> disc = discInterior(plain);
    ASSERT_GE(disc.size(), 8u);
    for (double supersample : {2.0, 3.0}) {
        const Raster reduced = render(supersample);
        Difference d = compare(reduced, plain);
        EXPECT_LE(d.mean, 2.0) << supersample;
        EXPECT_LE(d.largeShare, 0.03) << supersample;
        int worst = 0;
        for (size_t i : disc)
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((reduced.pixels[i] >> s) & 0xFF) - 0xF4));
        EXPECT_LE(worst, 3) << supersample;
    }
}

INSTANTIATE_TEST_SUITE_P(Finishes, DeviceSceneGolden,
                         ::testing::Values(DeviceFinish::silver, DeviceFinish::cosmicOrange, DeviceFinish::deepBlue),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

}  // namespace
}  // namespace klipo
