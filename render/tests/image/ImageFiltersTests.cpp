#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

Image whiteDot() { return Image::fromRaster(solidRaster(1, 1, 0xFFFFFFFFu)); }

TEST_F(ImageTest, BlurOfAConstantImageStaysConstant) {
    // Both the short direct kernel and the box cascade keep flat areas flat.
    for (double sigma : {0.4, 1.7, 2.9, 3.0, 7.3, 50.0}) {
        Image flat = Image::constant({0.2, 0.6, 0.4, 0.8});
        Raster out = render(ImageFilters::gaussianBlur(flat.cropped(ImageRect::xywh(0, 0, 40, 30)).clampedToExtent(), sigma),
                            {0, 0, 40, 30});
        uint32_t expected = render(flat, {0, 0, 1, 1}).at(0, 0);
        for (uint32_t p : out.pixels) ASSERT_EQ(p, expected) << "sigma " << sigma;
    }
}

TEST_F(ImageTest, BlurReachesThreeSigmaAndGrowsTheExtent) {
    for (double sigma : {1.0, 5.0, 50.0}) {
        int reach = ImageFilters::gaussianReach(sigma);
        EXPECT_GE(reach, 2.9 * sigma - 2) << sigma;
        EXPECT_LE(reach, 3 * sigma + 1) << sigma;
        Image blurred = ImageFilters::gaussianBlur(whiteDot(), sigma);
        EXPECT_EQ(blurred.extent(), ImageRect::xywh(-reach, -reach, 1 + 2 * reach, 1 + 2 * reach));
    }
}

TEST_F(ImageTest, BlurIsAGaussianOfSigmaEqualToTheRadius) {
    // A white half-plane x < 0 blurred by σ: at x the level is
    // 255 · erfc(x / (σ√2)) / 2. ±3 levels cover the box approximation and
    // 8-bit output.
    Image half = Image::constant(RGBAColor::white).cropped({-1e9, -1e9, 0, 1e9});
    // 10 runs at half size, 20 and 40 at a quarter.
    for (double sigma : {1.5, 2.0, 10.0, 20.0, 40.0}) {
        int span = static_cast<int>(std::ceil(2.5 * sigma));
        Raster out = render(ImageFilters::gaussianBlur(half, sigma), {-span, 0, 2 * span, 1});
        for (int u = 0; u < 2 * span; ++u) {
            double x = -span + u + 0.5;
            double expected = 255 * 0.5 * std::erfc(x / (sigma * std::sqrt(2.0)));
            EXPECT_NEAR(alphaOf(out.at(u, 0)), expected, 3) << "sigma " << sigma << " x " << x;
        }
    }
}

TEST_F(ImageTest, ShortBlurMatchesAGaussianOnNoise) {
    // Below σ 3 every output mixes 2⌈3σ⌉ + 1 neighbours along each axis; on
    // noise a neighbour taken from the wrong lane, row or column shows. The
    // odd size leaves partial blocks at line ends. ±2 levels: weights and
    // the intermediate rounded to 8.8 fixed point.
    const int w = 61, h = 37;
    Raster noise(w, h);
    uint32_t state = 7;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 24; };
    for (auto& p : noise.pixels) {
        uint32_t a = next();
        p = packPixel(a, next() * a / 255, next() * a / 255, next() * a / 255);
    }
    Image image = Image::fromRaster(noise);
    for (double sigma : {0.7, 1.5, 2.9}) {
        const int R = static_cast<int>(std::ceil(3 * sigma));
        std::vector<double> k(2 * R + 1);
        double sum = 0;
        for (int i = -R; i <= R; ++i) sum += k[i + R] = std::exp(-double(i * i) / (2 * sigma * sigma));
        auto at = [&](int u, int v, int s) -> double {
            if (u < 0 || v < 0 || u >= w || v >= h) return 0;
            return double((noise.at(u, v) >> s) & 0xFF);
        };
        Raster got = render(ImageFilters::gaussianBlur(image, sigma), {-R, -R, w + 2 * R, h + 2 * R});
        for (int v = -R; v < h + R; ++v)
            for (int u = -R; u < w + R; ++u)
                for (int s = 0; s < 32; s += 8) {
                    double expected = 0;
                    for (int j = -R; j <= R; ++j)
                        for (int i = -R; i <= R; ++i) expected += k[i + R] * k[j + R] * at(u + i, v + j, s);
                    expected /= sum * sum;
                    int actual = (got.at(u + R, v + R) >> s) & 0xFF;
                    ASSERT_NEAR(actual, expected, 2) << "sigma " << sigma << " at " << u << "," << v << " shift " << s;
                }
    }
}

TEST_F(ImageTest, CoarseFrameBlurStaysCloseToTheFullBlurOfTheClampedFrame) {
    // A frame off the pixel origin: white on its left half, a colour ramp on
    // its right, so the hard edge, the ramp and the repeated edges all show.
    // Below σ 2 it is the full blur; from there it is drawn at half size,
    // from σ 6 at quarter size, on its own pixel grid: up to 5 levels off on
    // the hard edge below σ 3, 8 above, 2 where the full blur is at quarter
    // size too (σ 16).
    Raster pixels(400, 40);
    for (int v = 0; v < 40; ++v)
        for (int u = 0; u < 400; ++u)
            pixels.pixels[size_t(v) * 400 + u] = u < 200 ? 0xFFFFFFFFu : packPixel(255, (u - 200) & 0xFF, 60, 200 - (u - 200) / 2);
    Image frame = Image::fromRaster(pixels, 7, 3);
    const PixelRegion region{7, 3, 400, 40};
    for (double sigma : {1.0, 1.95, 2.0, 2.5, 2.9, 3.05, 3.75, 4.5, 6.1, 6.35, 7.9, 8.1, 9.4, 12.0, 14.75, 20.0, 40.0}) {
        Image coarse = ImageFilters::coarseFrameBlur(frame, sigma);
        EXPECT_EQ(coarse.extent(), frame.extent()) << sigma;
        Raster got = render(coarse, region);
        Raster full = render(ImageFilters::gaussianBlur(frame.clampedToExtent(), sigma), region);
        int allowed = sigma < 2 ? 0 : sigma < 3 ? 5 : sigma < 16 ? 8 : 2;
        int worst = 0;
        for (size_t i = 0; i < got.pixels.size(); ++i)
            for (int s = 0; s < 32; s += 8)
                worst = std::max(worst, std::abs(int((got.pixels[i] >> s) & 0xFF) - int((full.pixels[i] >> s) & 0xFF)));
        EXPECT_LE(worst, allowed) << "sigma " << sigma;
    }
}

TEST_F(ImageTest, FaintWideGlowSurvivesTheBlurPasses) {
    // A thin line blurred wide is faint but not lost to rounding between passes.
    Image line = Image::fromRaster(solidRaster(2, 200, 0xFFFFFFFFu), 0, -100);
    Raster out = render(ImageFilters::gaussianBlur(line, 30), {-20, 0, 1, 1});
    EXPECT_GE(alphaOf(out.at(0, 0)), 2u);
}

TEST_F(ImageTest, MotionBlurSpreadsAlongItsDirectionOnly) {
    Image dot = Image::fromRaster(solidRaster(1, 1, 0xFFFFFFFFu), 10, 10);
    Raster horizontal = render(ImageFilters::motionBlur(dot, 3, 0), {5, 9, 11, 3});
    // Rows above and below stay empty; the middle row is lit ±3 around x = 10.
    for (int u = 0; u < 11; ++u) {
        EXPECT_EQ(horizontal.at(u, 0), 0u);
        EXPECT_EQ(horizontal.at(u, 2), 0u);
    }
    EXPECT_GT(alphaOf(horizontal.at(5 - 3, 1)), 0u);
    EXPECT_GT(alphaOf(horizontal.at(5 + 3, 1)), 0u);
    EXPECT_EQ(horizontal.at(5 - 3, 1), horizontal.at(5 + 3, 1));
    Raster vertical = render(ImageFilters::motionBlur(dot, 3, std::numbers::pi / 2), {9, 5, 3, 11});
    EXPECT_EQ(vertical.at(0, 5), 0u);
    EXPECT_GT(alphaOf(vertical.at(1, 2)), 0u);
}

TEST_F(ImageTest, ColorMatrixWorksOnStraightColour) {
    // Half-transparent red (premultiplied 128, 128, 0, 0). Keeping the matrix
    // identity gives the same pixel; halving alpha halves colour too.
    Image red = Image::constant({1, 0, 0, 0.5}).cropped(ImageRect::xywh(0, 0, 1, 1));
    expectNear(render(ImageFilters::colorMatrix(red, {}), {0, 0, 1, 1}).at(0, 0), packPixel(128, 128, 0, 0), 1);
    ColorMatrix half;
    half.a = {0, 0, 0, 0.5};
    expectNear(render(ImageFilters::colorMatrix(red, half), {0, 0, 1, 1}).at(0, 0), packPixel(64, 64, 0, 0), 1);
    ColorMatrix bias;
    bias.bias = {0, 0.5, 0, 0};
    expectNear(render(ImageFilters::colorMatrix(red, bias), {0, 0, 1, 1}).at(0, 0), packPixel(128, 128, 64, 0), 1);
}

TEST_F(ImageTest, ColourFiltersOnAKnownPixel) {
    Image pixel = Image::constant({0.8, 0.4, 0.2, 1}).cropped(ImageRect::xywh(0, 0, 1, 1));
    double luma = 0.2125 * 0.8 + 0.7154 * 0.4 + 0.0721 * 0.2;
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    struct Case {
        const char* name;
        Image image;
        uint32_t expected;
    } cases[] = {
        {"no saturation is grey luma", ImageFilters::colorControls(pixel, 0, 1, 0),
         packPixel(255, byte(luma), byte(luma), byte(luma))},
        {"brightness adds", ImageFilters::colorControls(pixel, 0.1, 1, 1), packPixel(255, byte(0.9), byte(0.5), byte(0.3))},
        {"contrast about mid-grey", ImageFilters::colorControls(pixel, 0, 2, 1),
         packPixel(255, byte(1.1), byte(0.3), byte(-0.1))},
        {"monochrome at full intensity", ImageFilters::colorMonochrome(pixel, {1, 0.5, 0, 1}, 1),
         packPixel(255, byte(luma), byte(luma * 0.5), 0)},
        {"monochrome at zero intensity", ImageFilters::colorMonochrome(pixel, {1, 0.5, 0, 1}, 0),
         packPixel(255, byte(0.8), byte(0.4), byte(0.2))},
        {"false colour mixes by luma", ImageFilters::falseColor(pixel, {0, 0, 0, 1}, {1, 1, 0, 1}),
         packPixel(255, byte(luma), byte(luma), 0)},
    };
    for (const auto& c : cases) expectNear(render(c.image, {0, 0, 1, 1}).at(0, 0), c.expected, 1) << c.name;
}

TEST_F(ImageTest, VignetteDarkensCornersNotTheCentre) {
    Image white = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(0, 0, 101, 101));
    Raster out = render(ImageFilters::vignette(white, 1, 1), {0, 0, 101, 101});
    EXPECT_EQ(out.at(50, 50), 0xFFFFFFFFu);
    EXPECT_LT(redOf(out.at(0, 0)), 40u);
    EXPECT_EQ(alphaOf(out.at(0, 0)), 255u);
    Raster none = render(ImageFilters::vignette(white, 0, 1), {0, 0, 101, 101});
    EXPECT_EQ(none.at(0, 0), 0xFFFFFFFFu);
}

TEST_F(ImageTest, BloomBrightensAndSpreads) {
    Image grey = Image::constant({0.4, 0.4, 0.4, 1}).cropped(ImageRect::xywh(0, 0, 10, 10));
    Raster out = render(ImageFilters::bloom(grey, 2, 1), {-3, -3, 16, 16});
    EXPECT_GT(redOf(out.at(8, 8)), 150u);     // inside: 0.4 + 0.4
    EXPECT_GT(alphaOf(out.at(1, 8)), 0u);     // glow beyond the edge
    EXPECT_LE(redOf(out.at(1, 8)), alphaOf(out.at(1, 8)));
}

TEST_F(ImageTest, PixellateFillsCellsFromTheirCentres) {
    Raster src = gradientRaster(12, 12);
    Raster out = render(ImageFilters::pixellate(Image::fromRaster(src), 4, {6, 6}), {0, 0, 12, 12});
    // Cells [2, 6) × [2, 6) etc.: the cell centred at (4, 4) takes the source
    // pixel covering (4, 4): raster column 4, row 12 − 1 − 4 = 7.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) EXPECT_EQ(out.at(x, 11 - y), src.at(4, 7)) << x << "," << y;
    Raster ones = render(ImageFilters::pixellate(Image::fromRaster(src), 1, {6, 6}), {0, 0, 12, 12});
    EXPECT_EQ(ones, src);
}

TEST_F(ImageTest, SmoothGradientRunsBetweenItsPoints) {
    Image g = ImageFilters::smoothLinearGradient({10, 0}, {30, 0}, RGBAColor::white, RGBAColor::black);
    Raster out = render(g, {0, 0, 40, 1});
    EXPECT_EQ(out.at(5, 0), 0xFFFFFFFFu);  // before the start: first colour
    EXPECT_EQ(out.at(35, 0), 0xFF000000u); // after the end: second colour
    // Symmetric about the midpoint x = 20.
    EXPECT_EQ(redOf(out.at(19, 0)) + redOf(out.at(20, 0)), 255u);
    // Smoothstep is flatter than linear near the ends.
    Raster linear = render(ImageFilters::linearGradient({10, 0}, {30, 0}, RGBAColor::white, RGBAColor::black), {0, 0, 40, 1});
    EXPECT_GT(redOf(out.at(12, 0)), redOf(linear.at(12, 0)));
}

TEST_F(ImageTest, AffineTileRepeatsThePlane) {
    Raster tile = gradientRaster(3, 2);
    Raster out = render(ImageFilters::affineTile(Image::fromRaster(tile), ImageTransform::identity()), {-3, -2, 9, 6});
    for (int v = 0; v < 6; ++v)
        for (int u = 0; u < 9; ++u) EXPECT_EQ(out.at(u, v), tile.at(u % 3, v % 2)) << u << "," << v;
}

TEST_F(ImageTest, BlendWithMaskTakesTheImageWhereTheMaskIsWhite) {
    Image a = Image::constant({1, 0, 0, 1}), b = Image::constant({0, 0, 1, 1});
    Image mask = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(0, 0, 1, 1));
    Raster out = render(ImageFilters::blendWithMask(a, b, mask), {0, 0, 2, 1});
    EXPECT_EQ(out.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(out.at(1, 0), 0xFF0000FFu);
    Raster grey = render(ImageFilters::blendWithMask(a, b, Image::constant({0.5, 0.5, 0.5, 1})), {0, 0, 1, 1});
    expectNear(grey.at(0, 0), packPixel(255, 128, 0, 127), 1);
}

TEST_F(ImageTest, PerspectiveOntoItsOwnCornersChangesNothing) {
    Raster src = gradientRaster(6, 5);
    Image img = Image::fromRaster(src, 2, 3);
    Image same = ImageFilters::perspectiveTransform(img, {2, 8}, {8, 8}, {2, 3}, {8, 3});
    EXPECT_EQ(render(same, {2, 3, 6, 5}), src);
    // Onto a narrower top edge: the top row shrinks towards the middle.
    Image keystone = ImageFilters::perspectiveTransform(img, {4, 8}, {6, 8}, {2, 3}, {8, 3});
    Raster out = render(keystone, {2, 3, 6, 5});
    EXPECT_EQ(alphaOf(out.at(0, 0)), 0u);
    EXPECT_GT(alphaOf(out.at(3, 4)), 100u);  // bottom edge stays in place
    EXPECT_EQ(alphaOf(out.at(3, 2)), 255u);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, DocumentSizedRadiiAreCapped) {
    // A shadow radius of a million pixels must not size the apron buffers.
    EXPECT_EQ(ImageFilters::gaussianReach(1e6), ImageFilters::gaussianReach(500));
    Image dot = Image::fromRaster(solidRaster(1, 1, 0xFFFFFFFFu));
    Raster out = render(ImageFilters::gaussianBlur(dot, 1e6), {0, 0, 2, 2});
    EXPECT_EQ(out, render(ImageFilters::gaussianBlur(dot, 500), {0, 0, 2, 2}));
    Raster cells = render(ImageFilters::pixellate(Image::fromRaster(gradientRaster(4, 4)), 1e9, {0, 0}), {0, 0, 4, 4});
    EXPECT_EQ(cells, render(ImageFilters::pixellate(Image::fromRaster(gradientRaster(4, 4)), 512, {0, 0}), {0, 0, 4, 4}));
}

}  // namespace
}  // namespace klipo
