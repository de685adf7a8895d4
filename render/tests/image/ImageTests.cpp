#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageNode.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, RasterIsPlacedWithItsBottomLeftAtTheOrigin) {
    Image img = Image::fromRaster(gradientRaster(4, 3), 10, 20);
    EXPECT_EQ(img.extent(), ImageRect::xywh(10, 20, 4, 3));
    Raster out = render(img, {9, 19, 6, 5});
    // Row 0 of the output is its top row (canvas y 23), outside the image.
    EXPECT_EQ(out.at(0, 0), 0u);
    EXPECT_EQ(out.at(1, 1), gradientRaster(4, 3).at(0, 0));
    EXPECT_EQ(out.at(4, 3), gradientRaster(4, 3).at(3, 2));
    EXPECT_EQ(out.at(5, 4), 0u);
}

TEST_F(ImageTest, ConstantColourIsPremultipliedAndInfinite) {
    Image img = Image::constant({1, 0.5, 0, 0.5});
    EXPECT_TRUE(img.extent().isInfinite());
    Raster out = render(img, {-1000000, 5, 2, 2});
    EXPECT_EQ(out.at(1, 1), packPixel(128, 128, 64, 0));
}

TEST_F(ImageTest, CropKeepsWholePixelsAndCoversPartOnes) {
    Image img = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(1, 0, 2.5, 1));
    Raster out = render(img, {0, 0, 4, 1});
    EXPECT_EQ(out.at(0, 0), 0u);
    EXPECT_EQ(out.at(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(out.at(2, 0), 0xFFFFFFFFu);
    expectNear(out.at(3, 0), packPixel(128, 128, 128, 128), 1);
}

TEST_F(ImageTest, IntegerTranslationMovesPixelsExactly) {
    Raster src = gradientRaster(5, 4);
    Image moved = Image::fromRaster(src).translated(3, -2);
    EXPECT_EQ(moved.extent(), ImageRect::xywh(3, -2, 5, 4));
    EXPECT_EQ(render(moved, {3, -2, 5, 4}), src);
}

// A chain of transforms and crops resamples once: scaling up, cropping and
// scaling back down by the inverse gives the source pixels exactly. Two
// resamplings would blur the checkerboard.
TEST_F(ImageTest, TransformAndCropChainResamplesOnce) {
    Raster src = checkerRaster(8, 8);
    Image img = Image::fromRaster(src)
                    .transformed(ImageTransform::scale(2.5, 2.5).then(ImageTransform::rotation(0.3)))
                    .cropped(ImageRect::infinite())
                    .transformed(ImageTransform::rotation(-0.3))
                    .cropped(ImageRect::xywh(0, 0, 10, 10))
                    .transformed(ImageTransform::scale(0.4, 0.4));
    // The crop keeps the bottom-left quarter (raster rows 4…7, columns 0…3).
    Raster out = render(img, {0, 0, 8, 8});
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            uint32_t expected = (u < 4 && v >= 4) ? src.at(u, v) : 0u;
            expectNear(out.at(u, v), expected, 1);
        }
}

TEST_F(ImageTest, CropInsideAChainCutsInItsOwnSpace) {
    // Crop the left half of a 4×4 white square, then move it right by 1.5:
    // the cut edge lands mid-pixel.
    Image img = Image::constant(RGBAColor::white)
                    .cropped(ImageRect::xywh(0, 0, 4, 4))
                    .cropped(ImageRect::xywh(0, 0, 2, 4))
                    .translated(1.5, 0);
    Raster out = render(img, {0, 0, 5, 1});
    EXPECT_EQ(alphaOf(out.at(0, 0)), 0u);
    EXPECT_NEAR(alphaOf(out.at(1, 0)), 128, 1);
    EXPECT_EQ(alphaOf(out.at(2, 0)), 255u);
    EXPECT_NEAR(alphaOf(out.at(3, 0)), 128, 1);
    EXPECT_EQ(alphaOf(out.at(4, 0)), 0u);
}

TEST_F(ImageTest, HalfPixelShiftAveragesNeighbours) {
    Raster src(2, 1);
    src.pixels = {0xFF000000u, 0xFFFFFFFFu};
    Raster out = render(Image::fromRaster(src).translated(0.5, 0), {0, 0, 3, 1});
    // Bilinear: the middle pixel sits half-way between the two sources.
    expectNear(out.at(1, 0), packPixel(255, 128, 128, 128), 1);
    expectNear(out.at(0, 0), packPixel(128, 0, 0, 0), 1);
}

TEST_F(ImageTest, SourceOverAndAddition) {
    Image bg = Image::constant({0, 0, 1, 1});
    Image fg = Image::constant({1, 0, 0, 0.5});
    expectNear(render(fg.over(bg), {0, 0, 1, 1}).at(0, 0), packPixel(255, 128, 0, 127), 1);
    Image a = Image::constant({0.6, 0.2, 0, 1}), b = Image::constant({0.6, 0.2, 0.4, 1});
    expectNear(render(a.plus(b), {0, 0, 1, 1}).at(0, 0), packPixel(255, 255, 102, 102), 1);
}

TEST_F(ImageTest, ClampRepeatsEdgePixels) {
    Raster src = gradientRaster(3, 2);
    Image img = Image::fromRaster(src).clampedToExtent();
    EXPECT_TRUE(img.extent().isInfinite());
    Raster out = render(img, {-2, -2, 7, 6});
    EXPECT_EQ(out.at(0, 0), src.at(0, 0));    // above-left corner
    EXPECT_EQ(out.at(6, 5), src.at(2, 1));    // below-right corner
    EXPECT_EQ(out.at(3, 2), src.at(1, 0));    // inside
    EXPECT_EQ(out.at(6, 3), src.at(2, 1));    // right of the bottom row
}

// Any region, around, across or wholly beside the picture, takes the
// nearest of its pixels everywhere outside it.
TEST_F(ImageTest, ClampGivesTheNearestPixelInAnyRegion) {
    Raster src = gradientRaster(5, 4);
    Image img = Image::fromRaster(src, 10, 20).clampedToExtent();
    const PixelRegion regions[] = {{8, 18, 9, 8},   {11, 21, 2, 2}, {0, 0, 4, 3},  {30, 40, 3, 2},
                                   {12, 10, 2, 30}, {5, 22, 20, 1}, {13, 0, 9, 21}};
    for (const PixelRegion& r : regions) {
        Raster out = render(img, r);
        for (int v = 0; v < r.height; ++v)
            for (int u = 0; u < r.width; ++u) {
                const int x = std::clamp(r.x + u, 10, 14) - 10, y = std::clamp(r.maxY() - 1 - v, 20, 23);
                ASSERT_EQ(out.at(u, v), src.at(x, 23 - y)) << r.x << "," << r.y << " at " << u << "," << v;
            }
    }
}

// A picture shrunk as a whole (a scene scaled down in a transition) is drawn
// layer by layer through the map, each layer resampled once: close to the
// flattened picture shrunk, and the same at any thread count.
TEST_F(ImageTest, AShrunkFrameIsDrawnLayerByLayerCloseToItsFlattenedPicture) {
    const ImageRect frame = ImageRect::xywh(0, 0, 160, 90);
    Image scene = ImageFilters::linearGradient({0, 0}, {160, 90}, {0.9, 0.2, 0.1, 1}, {0.1, 0.3, 0.9, 1}).cropped(frame);
    Raster smooth(60, 40);
    for (int v = 0; v < 40; ++v)
        for (int u = 0; u < 60; ++u) smooth.pixels[std::size_t(v * 60 + u)] = packPixel(255, uint32_t(u * 4), uint32_t(v * 6), 128);
    scene = Image::fromRaster(smooth, 30, 20).transformed(ImageTransform::rotation(0.1)).over(scene);
    scene = Image::fromRaster(checkerRaster(24, 24), 100, 50).over(scene).cropped(frame);
    const Image flattened = Image::fromRaster(render(scene, PixelRegion::covering(frame)));
    for (double s : {0.3, 0.55, 0.8}) {
        const ImageTransform t = ImageTransform::translation(-80, -45)
                                     .then(ImageTransform::scale(s, s * 1.1))
                                     .then(ImageTransform::translation(80, 45));
        // The shrunk frame's whole pixels, as a blur's clamp asks for them.
        const ImageRect e = t.mapBoundingBox(frame);
        const int x0 = int(std::ceil(e.minX)), y0 = int(std::ceil(e.minY));
        const PixelRegion region{x0, y0, int(std::floor(e.maxX)) - x0, int(std::floor(e.maxY)) - y0};
        const Raster layered = render(scene.transformed(t), region), flat = render(flattened.transformed(t), region);
        double sum = 0;
        int most = 0;
        for (std::size_t i = 0; i < layered.pixels.size(); ++i)
            for (int c = 0; c < 32; c += 8) {
                const int d = std::abs(int((layered.pixels[i] >> c) & 0xFF) - int((flat.pixels[i] >> c) & 0xFF));
                sum += d;
                most = std::max(most, d);
            }
        // Apart from the layers' edges, resampled on their own, the two agree.
        EXPECT_GT(most, 0) << s;
        EXPECT_LT(sum / double(layered.pixels.size() * 4), 2.0) << s;
        EXPECT_LE(most, 160) << s;
        EXPECT_EQ(ImageContext(3).render(scene.transformed(t), region), layered) << s;
    }
}

TEST_F(ImageTest, EmptyImageDrawsNothingAndSurvivesEveryOperation) {
    Image e;
    EXPECT_TRUE(e.isEmpty());
    Image chain = e.transformed(ImageTransform::scale(2, 2)).cropped(ImageRect::xywh(0, 0, 5, 5)).clampedToExtent();
    EXPECT_TRUE(chain.isEmpty());
    EXPECT_EQ(render(chain, {0, 0, 2, 2}), Raster(2, 2));
    EXPECT_TRUE(Image::constant(RGBAColor::white).cropped(ImageRect::xywh(0, 0, 0, 4)).isEmpty());
}

TEST_F(ImageTest, SingularTransformGivesNothing) {
    Image img = Image::fromRaster(checkerRaster(4, 4)).transformed(ImageTransform::scale(0, 1));
    EXPECT_EQ(render(img, {0, 0, 4, 4}), Raster(4, 4));
}

TEST_F(ImageTest, ResultDoesNotDependOnTheThreadCount) {
    Image img = ImageFilters::gaussianBlur(Image::fromRaster(checkerRaster(97, 61)), 4.3)
                    .transformed(ImageTransform::rotation(0.2).then(ImageTransform::scale(1.3, 0.9)))
                    .over(ImageFilters::linearGradient({0, 0}, {90, 40}, {1, 0, 0, 1}, {0, 0, 1, 1}));
    PixelRegion region{-10, -20, 130, 110};
    Raster one = ImageContext(1).render(img, region);
    Raster many = ImageContext(7).render(img, region);
    EXPECT_EQ(one, many);
}

TEST(ImageTransformTest, QuadToQuadMapsCorners) {
    std::array<ImagePoint, 4> from{ImagePoint{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::array<ImagePoint, 4> to{ImagePoint{1, 2}, {12, 1}, {9, 13}, {-1, 9}};
    auto t = ImageTransform::quadToQuad(from, to);
    ASSERT_TRUE(t);
    for (int i = 0; i < 4; ++i) {
        auto p = t->apply(from[i]);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, to[i].x, 1e-9);
        EXPECT_NEAR(p->y, to[i].y, 1e-9);
    }
}

TEST(ImageTransformTest, ThenAppliesInOrder) {
    auto t = ImageTransform::translation(5, 0).then(ImageTransform::scale(2, 3));
    auto p = t.apply({1, 1});
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (ImagePoint{12, 3}));
    EXPECT_TRUE(t.then(*t.inverted()).apply({7, 8}).has_value());
    EXPECT_FALSE(ImageTransform::scale(0, 1).inverted());
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, ShrinkingAveragesInsteadOfAliasing) {
    // One-pixel stripes shrunk to 0.3: an even grey, not a beat of black and
    // white where samples land on single stripes.
    Raster stripes(64, 64);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) stripes.pixels[v * 64 + u] = (u % 2) ? 0xFFFFFFFFu : 0xFF000000u;
    Image small = Image::fromRaster(stripes).transformed(ImageTransform::scale(0.3, 0.3));
    Raster out = render(small, {0, 0, 19, 19});
    for (int v = 2; v < 17; ++v)
        for (int u = 2; u < 17; ++u) expectNear(out.at(u, v), packPixel(255, 128, 128, 128), 40) << u << "," << v;
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, OneContextServesSeveralThreadsAtOnce) {
    Image img = ImageFilters::gaussianBlur(Image::fromRaster(checkerRaster(120, 90)), 12)
                    .transformed(ImageTransform::rotation(0.4));
    PixelRegion region{-30, -30, 200, 160};
    Raster expected = ImageContext(1).render(img, region);
    ImageContext shared(4);
    std::vector<Raster> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = shared.render(img, region); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

constexpr size_t MB = size_t(1) << 20;

TEST(PixelBufferPoolTest, ReusesBlocksOfTheSameSizeWithinItsBudget) {
    auto pool = std::make_shared<PixelBufferPool>(7 * MB);
    void* a = pool->take(MB);
    pool->give(a, MB);
    EXPECT_EQ(pool->heldBytes(), PixelBufferPool::blockBytes(MB));
    EXPECT_EQ(pool->take(MB), a);  // the same block again
    EXPECT_EQ(pool->heldBytes(), 0u);
    void* b = pool->take(3 * MB);
    void* c = pool->take(3 * MB);
    pool->give(a, MB);
    pool->give(b, 3 * MB);
    pool->give(c, 3 * MB);  // over the budget: the oldest block, a, goes
    EXPECT_EQ(pool->heldBytes(), 2 * PixelBufferPool::blockBytes(3 * MB));
    EXPECT_EQ(pool->take(3 * MB), c);  // of two alike, the one freed last
    EXPECT_EQ(pool->take(3 * MB), b);
    pool->give(b, 3 * MB);
    pool->give(c, 3 * MB);
}

// Blocks the allocator serves from its own free memory are left to it.
TEST(PixelBufferPoolTest, KeepsNoBlockSmallerThanAMappedOne) {
    auto pool = std::make_shared<PixelBufferPool>(7 * MB);
    void* small = pool->take(MB / 2);
    pool->give(small, MB / 2);
    EXPECT_EQ(pool->heldBytes(), 0u);
}

// The intermediates of a layer that moves differ a little in size from
// frame to frame: each must find the block the last one left, not a fresh
// one whose pages fault in again; a much smaller request leaves it alone.
TEST(PixelBufferPoolTest, ABlockServesRequestsALittleLargerOrSmaller) {
    auto pool = std::make_shared<PixelBufferPool>(8 * MB);
    void* first = pool->take(2 * MB + 1000);
    pool->give(first, 2 * MB + 1000);
    for (size_t bytes : {2 * MB + 60000, 2 * MB, 2 * MB - 100000, 2 * MB + 200000}) {
        void* block = pool->take(bytes);
        EXPECT_EQ(block, first) << bytes;
        std::memset(block, 1, bytes);  // it holds all it was asked for
        pool->give(block, bytes);
    }
    void* smaller = pool->take(MB + MB / 4);
    EXPECT_NE(smaller, first);
    pool->give(smaller, MB + MB / 4);
}

// A frame whose intermediates come to more than a render pool's budget
// finds all of them again in the next frame; once frames need less for a
// while, what is past the budget goes back to the system.
TEST(PixelBufferPoolTest, ARenderPoolKeepsWhatAFrameHeldAtOnceOfLate) {
    auto pool = std::make_shared<PixelBufferPool>(4 * MB, PixelBufferPool::Keeping::budgetOrRecentPeak);
    auto frame = [&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 6; ++i) blocks.push_back(pool->take(2 * MB));
        for (void* block : blocks) pool->give(block, 2 * MB);
        return blocks;
    };
    std::vector<void*> first = frame(), second = frame();
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);
    EXPECT_EQ(pool->heldBytes(), 6 * PixelBufferPool::blockBytes(2 * MB));

    for (int i = 0; i < 2000; ++i) pool->give(pool->take(2 * MB), 2 * MB);
    EXPECT_LE(pool->heldBytes(), 4 * MB);

    auto budgetOnly = std::make_shared<PixelBufferPool>(4 * MB);
    for (int i = 0; i < 6; ++i) first[size_t(i)] = budgetOnly->take(2 * MB);
    for (void* block : first) budgetOnly->give(block, 2 * MB);
    EXPECT_LE(budgetOnly->heldBytes(), 4 * MB);
}

// Threads taking and giving blocks of sizes that vary, each holding some a
// random while: no block is lent to two at once, each holds all it was asked
// for, and every block is kept or freed once all are back.
TEST(PixelBufferPoolTest, ThreadsTakingAndGivingAtRandomNeverShareABlock) {
    auto pool = std::make_shared<PixelBufferPool>(4 * MB, PixelBufferPool::Keeping::budgetOrRecentPeak);
    constexpr int kThreads = 4, kRounds = 150;
    std::atomic<int> clashes = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(std::uint32_t(1234 + t));
            for (int round = 0; round < kRounds; ++round) {
                struct Held {
                    unsigned char* data;
                    size_t bytes;
                };
                std::vector<Held> held;
                const int count = 1 + int(random() % 3);
                for (int i = 0; i < count; ++i) {
                    const size_t bytes = MB / 2 + random() % (3 * MB);
                    held.push_back({static_cast<unsigned char*>(pool->take(bytes)), bytes});
                }
                const auto mark = static_cast<unsigned char>(t * 64 + round % 64);
                for (const Held& h : held)
                    for (size_t at : {size_t(0), h.bytes / 2, h.bytes - 1}) h.data[at] = mark;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                for (const Held& h : held)
                    for (size_t at : {size_t(0), h.bytes / 2, h.bytes - 1})
                        if (h.data[at] != mark) ++clashes;
                std::shuffle(held.begin(), held.end(), random);
                for (const Held& h : held) pool->give(h.data, h.bytes);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // At most what the threads held at once: three blocks each.
    EXPECT_LE(pool->heldBytes(), size_t(kThreads) * 3 * PixelBufferPool::blockBytes(MB / 2 + 3 * MB));
}

TEST(PixelBufferPoolTest, RastersReturnTheirBlocksWhenTheyDie) {
    ImageContext context(2);
    {
        Raster r = context.render(Image::constant(RGBAColor::white), {0, 0, 1024, 512});
        EXPECT_EQ(r.at(1023, 511), 0xFFFFFFFFu);
    }
    EXPECT_GE(context.pool()->heldBytes(), size_t(1024 * 512 * 4));
}

// A context made for frames of a size keeps a few such frames of freed
// buffers and of cached pixels, not a fixed amount whatever the output.
TEST(PixelBufferPoolTest, AContextKeepsAFewFramesOfItsOutputSize) {
    constexpr int w = 640, h = 480;
    constexpr size_t frame = size_t(w) * h * 4;
    const ImageContext context(1, ImageContextBudget::forFrames(w, h));
    for (int i = 0; i < 40; ++i) {
        std::vector<Raster> some;
        for (int j = 0; j < 2 + i % 3; ++j) some.push_back(Raster::uninitialized(w, h, context.pool()));
    }
    {
        // Many at once, seconds of frames ago.
        std::vector<Raster> many;
        for (int i = 0; i < 40; ++i) many.push_back(Raster::uninitialized(w, h, context.pool()));
    }
    for (int i = 0; i < 2000; ++i) Raster::uninitialized(w, h, context.pool());
    EXPECT_GE(context.pool()->heldBytes(), frame);
    EXPECT_LE(context.pool()->heldBytes(), 8 * frame);
    for (int i = 0; i < 40; ++i)
        context.cache().find("frame " + std::to_string(i), nullptr, [] { return Raster(w, h); });
    EXPECT_GE(context.cache().heldBytes(), frame);
    EXPECT_LE(context.cache().heldBytes(), 8 * frame);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, HalfBoundedCropCutsItsBoundedSide) {
    // A band infinite in x but 0…2.5 in y, then rotated a quarter turn: it
    // becomes a column 2.5 wide, its far edge half covered.
    Image band = Image::constant(RGBAColor::white)
                     .cropped({-std::numeric_limits<double>::infinity(), 0, std::numeric_limits<double>::infinity(), 2.5})
                     .transformed(ImageTransform::rotation(std::numbers::pi / 2));
    Raster out = render(band, {-4, 0, 4, 1});
    EXPECT_EQ(alphaOf(out.at(0, 0)), 0u);
    EXPECT_NEAR(alphaOf(out.at(1, 0)), 128, 2);
    EXPECT_EQ(alphaOf(out.at(2, 0)), 255u);
    EXPECT_EQ(alphaOf(out.at(3, 0)), 255u);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

int largestChannelDifference(const Raster& a, const Raster& b) {
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int s = 0; s < 32; s += 8)
            worst = std::max(worst, std::abs(int((a.pixels[i] >> s) & 0xFF) - int((b.pixels[i] >> s) & 0xFF)));
    return worst;
}

// Translucent pixels that vary with position, premultiplied.
Raster translucentRaster(int w, int h) {
    Raster r = gradientRaster(w, h);
    for (int i = 0; i < w * h; ++i) {
        uint32_t a = 90 + (i * 7) % 166, p = r.pixels[i];
        auto ch = [a](uint32_t c) { return c * a / 255; };
        r.pixels[i] = packPixel(a, ch(redOf(p)), ch(greenOf(p)), ch(blueOf(p)));
    }
    return r;
}

// A layer drawn straight onto its background must look as the layer
// rendered on its own and then composited: the edges are cut the same way,
// and the pixels between them sampled at the same points.
TEST_F(ImageTest, CompositingALayerInOnePassMatchesRenderingItFirst) {
    Image layer = Image::fromRaster(translucentRaster(60, 40), 3, 2);
    Image background = Image::fromRaster(gradientRaster(90, 70), -5, -5);
    struct Case {
        const char* name;
        Image image;
    } cases[] = {
        {"enlarged at a fraction", layer.transformed(ImageTransform::scale(1.37, 1.21).then(ImageTransform::translation(0.3, 4.6)))},
        {"shrunk by 2.6", layer.transformed(ImageTransform::scale(0.38, 0.41).then(ImageTransform::translation(7.5, 9.25)))},
        {"rotated", layer.transformed(ImageTransform::rotation(0.35).then(ImageTransform::translation(20.5, -3.2)))},
        {"cropped then moved", layer.cropped(ImageRect::xywh(10.4, 5.7, 30.2, 20.9)).translated(-2.5, 3.25)},
        {"moved by whole pixels", layer.translated(4, -3)},
        {"faded and scaled",
         makeFadedImage(layer.transformed(ImageTransform::scale(1.1, 1.1).then(ImageTransform::translation(1.5, 0.5))), 0.45)},
        {"faded", makeFadedImage(layer, 0.7)},
    };
    PixelRegion region{-5, -5, 90, 70};
    for (const auto& c : cases) {
        Raster alone = render(c.image, region);
        Raster expected = render(Image::fromRaster(alone, region.x, region.y).over(background), region);
        Raster direct = render(c.image.over(background), region);
        // The fade rounds once in pixman's mask instead of in its own pass.
        EXPECT_LE(largestChannelDifference(direct, expected), 1) << c.name;
        Raster added = render(c.image.plus(background), region);
        EXPECT_LE(largestChannelDifference(added, render(Image::fromRaster(alone, region.x, region.y).plus(background), region)), 1)
            << c.name;
        EXPECT_EQ(direct, ImageContext(1).render(c.image.over(background), region)) << c.name;
    }
}

TEST_F(ImageTest, FadeScalesEveryChannel) {
    Raster out = render(makeFadedImage(Image::fromRaster(solidRaster(2, 2, packPixel(200, 100, 50, 10))), 0.5), {0, 0, 2, 2});
    EXPECT_EQ(out.at(1, 1), packPixel(100, 50, 25, 5));
    Image img = Image::fromRaster(checkerRaster(3, 3));
    EXPECT_TRUE(makeFadedImage(img, 1).sharesRecipeWith(img));
    EXPECT_EQ(render(makeFadedImage(img, 0).over(img), {0, 0, 3, 3}), checkerRaster(3, 3));
}

// A shrunk raster samples a halved level that the context keeps, and the
// level is never served for another raster that took the first one's place.
TEST_F(ImageTest, ShrunkLevelsAreKeptPerRasterAndDropWithIt) {
    auto shrunk = [](std::shared_ptr<const Raster> r) {
        return Image::fromRaster(std::move(r)).transformed(ImageTransform::scale(0.25, 0.25));
    };
    auto white = std::make_shared<const Raster>(solidRaster(64, 64, 0xFFFFFFFFu));
    Raster first = render(shrunk(white), {0, 0, 16, 16});
    EXPECT_EQ(first.at(8, 8), 0xFFFFFFFFu);
    size_t held = context.cache().heldBytes();
    EXPECT_GT(held, 0u);
    EXPECT_EQ(render(shrunk(white), {0, 0, 16, 16}), first);
    EXPECT_EQ(context.cache().heldBytes(), held);  // the same levels again
    white.reset();
    for (int i = 0; i < 8; ++i) {
        auto black = std::make_shared<const Raster>(solidRaster(64, 64, 0xFF000000u));
        EXPECT_EQ(render(shrunk(black), {0, 0, 16, 16}).at(8, 8), 0xFF000000u);
    }
}

// A buffer refilled where it lies (a 3D frame read back into the raster that
// held the last one) keeps its address: a level shrunk from the old pixels
// must not stand for the new ones, whether refilled by reshaping or by
// assignment.
TEST_F(ImageTest, ShrunkLevelsOfARasterRefilledInPlaceShowItsNewPixels) {
    auto shrunk = [](const std::shared_ptr<Raster>& r) {
        return Image::fromRaster(std::shared_ptr<const Raster>(r)).transformed(ImageTransform::scale(0.25, 0.25));
    };
    auto buffer = std::make_shared<Raster>(solidRaster(64, 64, 0xFFFFFFFFu));
    EXPECT_EQ(render(shrunk(buffer), {0, 0, 16, 16}).at(8, 8), 0xFFFFFFFFu);
    buffer->reshape(64, 64);
    std::fill(buffer->pixels.begin(), buffer->pixels.end(), 0xFF0000FFu);
    EXPECT_EQ(render(shrunk(buffer), {0, 0, 16, 16}).at(8, 8), 0xFF0000FFu);
    *buffer = solidRaster(64, 64, 0xFF00FF00u);
    EXPECT_EQ(render(shrunk(buffer), {0, 0, 16, 16}).at(8, 8), 0xFF00FF00u);
    // Unchanged, the level is kept rather than made again.
    const size_t held = context.cache().heldBytes();
    EXPECT_EQ(render(shrunk(buffer), {0, 0, 16, 16}).at(8, 8), 0xFF00FF00u);
    EXPECT_EQ(context.cache().heldBytes(), held);
}

TEST_F(ImageTest, PaintedImageFillsEachRegionWithTheAreasOwnPixels) {
    // Each pixel names its column and row in the area (row 0 at the top).
    const PixelRegion area{2, 3, 40, 70};
    const auto image = makePaintedImage(area, [](RasterView out, int firstColumn, int firstRow) {
        for (int v = 0; v < out.height; ++v)
            for (int u = 0; u < out.width; ++u) out.at(u, v) = packPixel(255, firstRow + v, firstColumn + u, 0);
    });
    const size_t held = context.cache().heldBytes();
    const Raster whole = render(image, {0, 0, 50, 80});
    EXPECT_EQ(whole.at(5, 80 - 1 - 3 - 69), packPixel(255, 0, 3, 0));  // the area's top row
    EXPECT_EQ(whole.at(2, 80 - 1 - 3), packPixel(255, 69, 0, 0));      // its bottom-left pixel
    EXPECT_EQ(whole.at(0, 0), 0u);
    EXPECT_EQ(whole.at(45, 40), 0u);
    EXPECT_EQ(whole, ImageContext(1).render(image, {0, 0, 50, 80}));
    EXPECT_EQ(context.cache().heldBytes(), held) << "nothing is kept";

    // A region inside the area, and one across its corner, read the same pixels.
    for (const PixelRegion part : {PixelRegion{10, 20, 7, 9}, PixelRegion{35, 60, 15, 20}}) {
        const Raster piece = render(image, part);
        for (int v = 0; v < part.height; ++v)
            for (int u = 0; u < part.width; ++u)
                ASSERT_EQ(piece.at(u, v), whole.at(part.x + u, 80 - part.maxY() + v)) << u << ", " << v;
    }
}

TEST(RasterCacheTest, MakesEachKeyOnceAndKeepsWithinItsBudget) {
    RasterCache cache(3 * 64 * 64 * 4);
    std::atomic<int> made{0};
    auto make = [&] {
        ++made;
        return Raster(64, 64);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { cache.find("a", nullptr, make); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 1);
    cache.find("b", nullptr, make);
    cache.find("c", nullptr, make);
    cache.find("a", nullptr, make);  // now the most recently used
    cache.find("d", nullptr, make);  // over budget: "b" goes
    EXPECT_EQ(made.load(), 4);
    EXPECT_EQ(cache.heldBytes(), size_t(3 * 64 * 64 * 4));
    cache.find("a", nullptr, make);
    EXPECT_EQ(made.load(), 4);
    cache.find("b", nullptr, make);
    EXPECT_EQ(made.load(), 5);

    EXPECT_THROW(cache.find("e", nullptr, []() -> Raster { throw std::runtime_error("no"); }), std::runtime_error);
    cache.find("e", nullptr, make);  // a failed make leaves nothing behind
    EXPECT_EQ(made.load(), 6);
}

TEST(RasterCacheTest, EntriesGoWithTheirOwner) {
    RasterCache cache(size_t(1) << 20);
    int made = 0;
    auto make = [&] {
        ++made;
        return Raster(8, 8);
    };
    auto owner = std::make_shared<int>(1);
    cache.find("k", owner, make);
    cache.find("k", owner, make);
    EXPECT_EQ(made, 1);
    auto second = std::make_shared<int>(2);
    cache.find("k", second, make);  // another owner under the same key
    EXPECT_EQ(made, 2);
    second.reset();
    cache.find("other", nullptr, make);
    EXPECT_EQ(cache.heldBytes(), size_t(8 * 8 * 4));  // the entry of the dead owner is gone
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, AKeptImageIsPaintedOncePerContextWithTheRecipesPixels) {
    auto painted = std::make_shared<std::atomic<int>>(0);
    // A fractional extent, so edge coverage and the kept pixel area differ.
    Image recipe = makeGeneratorImage(ImageRect::xywh(0.5, 0.25, 30, 20), [painted](int y, int x0, uint32_t* out, int n) {
        ++*painted;
        for (int i = 0; i < n; ++i) out[i] = packPixel(255, uint32_t(x0 + i) * 8 & 0xFF, uint32_t(y) * 12 & 0xFF, 90);
    });
    Image kept = makeKeptImage(recipe);
    EXPECT_EQ(kept.extent(), recipe.extent());

    const ImageContext fresh(1);
    const ImageTransform move = ImageTransform::rotation(0.3).then(ImageTransform::scale(0.8, 1.3));
    const ImageTransform shift = ImageTransform::translation(3, -2);
    const Image under = ImageFilters::linearGradient({0, 0}, {40, 30}, {0.1, 0.2, 0.9, 1}, {0.9, 0.8, 0.1, 1});
    const PixelRegion whole{-4, -3, 40, 30}, part{7, 5, 9, 6}, placed{-20, -10, 70, 60};
    Raster wholeExpected = fresh.render(recipe, whole), partExpected = fresh.render(recipe, part),
           placedExpected = fresh.render(recipe.transformed(move), placed),
           overExpected = fresh.render(recipe.over(under), whole),
           shiftedExpected = fresh.render(recipe.transformed(shift).over(under), whole);
    *painted = 0;
    EXPECT_EQ(render(kept, whole), wholeExpected);
    const int once = *painted;
    EXPECT_GT(once, 0);
    EXPECT_EQ(render(kept, part), partExpected);
    EXPECT_EQ(render(kept.transformed(move), placed), placedExpected);
    // Laid over a picture where it lies or moved by whole pixels, it is read
    // where the cache keeps it, with the same edges.
    EXPECT_EQ(render(kept.over(under), whole), overExpected);
    EXPECT_EQ(render(kept.transformed(shift).over(under), whole), shiftedExpected);
    EXPECT_EQ(*painted, once);
    // Another context paints its own copy.
    EXPECT_EQ(ImageContext(2).render(kept, part), partExpected);
    EXPECT_GT(*painted, once);

    // Nothing to keep: infinite or empty images come back as they are.
    Image infinite = Image::constant(RGBAColor::white);
    EXPECT_TRUE(makeKeptImage(infinite).sharesRecipeWith(infinite));
    EXPECT_TRUE(makeKeptImage(Image()).isEmpty());
}

}  // namespace
}  // namespace klipo
