#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "render/assets/ResourceLocator.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
namespace fs = std::filesystem;
using CR = CameraRendererImages;

class CameraImagesTest : public ImageTest {
protected:
    fs::path dir = fs::temp_directory_path() / ("klipo-camera-images-" + std::to_string(::getpid()));
    ImageRect bounds = ImageRect::xywh(0, 0, 40, 30);
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CameraImagesTest, PlaceStretchesIntoADocumentRectangle) {
    Image img = Image::fromRaster(gradientRaster(2, 2), 5, 7);
    Image placed = CR::place(img, {10, 5, 4, 6}, bounds);
    // Document y 5…11 from the top of a 30-high canvas is canvas y 19…25.
    ImageRect e = placed.extent();
    EXPECT_NEAR(e.minX, 10, 1e-9);
    EXPECT_NEAR(e.minY, 19, 1e-9);
    EXPECT_NEAR(e.width(), 4, 1e-9);
    EXPECT_NEAR(e.height(), 6, 1e-9);
    Image empty;
    EXPECT_TRUE(CR::place(empty, {1, 2, 3, 4}, bounds).sharesRecipeWith(empty));
    Image flat = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(3, 3, 0, 5));
    EXPECT_TRUE(CR::place(flat, {1, 2, 3, 4}, bounds).sharesRecipeWith(flat));
}

TEST_F(CameraImagesTest, DeviceFitsInsideTheSpaceAndCentres) {
    fs::path frame = dir / "frame.png";
    ASSERT_TRUE(ImageFile::writePNG(solidRaster(100, 200, 0xFF202020u), frame));
    DeviceMockup mockup;
    mockup.framePath = frame.string();
    mockup.screen = {0.1, 0.05, 0.8, 0.9};
    mockup.screenCornerRadiusFraction = 0.2;
    auto d = CR::resolveDevice(mockup, {0, 0, 300, 300}, ImageRect::xywh(0, 0, 300, 300));
    EXPECT_EQ(d.frameRect, (PixelRect{75, 0, 150, 300}));
    EXPECT_EQ(d.screenRect, (PixelRect{75 + 15, 15, 120, 270}));
    EXPECT_DOUBLE_EQ(d.screenRadius, 0.2 * 120);
    EXPECT_TRUE(d.silhouette.sharesRecipeWith(d.overlay));
    EXPECT_EQ(d.silhouette.extent(), ImageRect::xywh(75, 0, 150, 300));
}

TEST_F(CameraImagesTest, UnreadableFramePathFallsBackOnceAndForAll) {
    fs::path later = dir / "appears-later.png";
    DeviceMockup mockup;
    mockup.framePath = later.string();
    Image first = CR::resolveFrameImage(mockup);
    Image fallback = CR::resolveFrameImage(DeviceMockup{});
    EXPECT_EQ(first.extent(), fallback.extent());
    // The path is not read again, even once the file exists.
    ASSERT_TRUE(ImageFile::writePNG(solidRaster(7, 9, 0xFFFFFFFFu), later));
    EXPECT_TRUE(CR::resolveFrameImage(mockup).sharesRecipeWith(first));
}

TEST_F(CameraImagesTest, MissingBackgroundShowsTheDefaultCatalogImage) {
    BackgroundImage missing{(dir / "nope.jpg").string(), std::nullopt};
    Image img = CR::resolveBackgroundImage(missing);
    if (auto bundled = CR::loadBundled("default-background", "jpg")) {
        EXPECT_EQ(img.extent(), bundled->extent());
    } else {
        EXPECT_EQ(render(img, {0, 0, 1, 1}).at(0, 0), packPixel(255, 26, 26, 31));
    }
    BackgroundImage user{(dir / "user.png").string(), std::string("aurora")};
    ASSERT_TRUE(ImageFile::writePNG(solidRaster(4, 2, 0xFF00FF00u), dir / "user.png"));
    EXPECT_EQ(CR::resolveBackgroundImage(user).extent(), ImageRect::xywh(0, 0, 4, 2));
}

TEST_F(CameraImagesTest, ImageFillCoversTheBounds) {
    ASSERT_TRUE(ImageFile::writePNG(solidRaster(4, 2, 0xFF00FF00u), dir / "wide.png"));
    Image fill = CR::resolveBackgroundFill(BackgroundFill::image({(dir / "wide.png").string(), std::nullopt}), bounds);
    EXPECT_EQ(fill.extent(), bounds);
    for (uint32_t p : render(fill, {0, 0, 40, 30}).pixels) ASSERT_EQ(p, 0xFF00FF00u);
    Image solid = CR::resolveBackgroundFill(BackgroundFill::solid({1, 0, 0, 0.5}), bounds);
    EXPECT_EQ(solid.extent(), bounds);
    expectNear(render(solid, {0, 0, 1, 1}).at(0, 0), packPixel(128, 128, 0, 0), 1);
}

TEST_F(CameraImagesTest, GradientStopsAreSortedClampedAndDefaulted) {
    PixelRegion region{0, 0, 40, 30};
    Raster none = render(CR::renderGradient({{}, 0}, bounds), region);
    for (uint32_t p : none.pixels) ASSERT_EQ(p, 0xFF000000u);

    LinearGradient upward{{{RGBAColor::white, 1}, {RGBAColor::black, 0}}, 0};  // given out of order
    Raster up = render(CR::renderGradient(upward, bounds), region);
    EXPECT_LT(redOf(up.at(20, 29)), 10u);   // bottom row: first stop (black)
    EXPECT_GT(redOf(up.at(20, 0)), 245u);   // top row: white

    LinearGradient rightward{{{RGBAColor::black, -1}, {RGBAColor::white, 0.5}}, 90};  // −1 clamps to 0
    Raster right = render(CR::renderGradient(rightward, bounds), region);
    EXPECT_LT(redOf(right.at(0, 15)), 10u);
    EXPECT_EQ(right.at(25, 15), 0xFFFFFFFFu);  // white from the middle on
    EXPECT_EQ(CR::renderGradient(upward, bounds).extent(), bounds);

    // A canvas too large for a bitmap is painted in the first stop as given.
    ImageRect huge = ImageRect::xywh(0, 0, 20000, 20000);
    Image refused = CR::renderGradient(upward, huge);
    EXPECT_EQ(refused.extent(), huge);
    EXPECT_EQ(render(refused, {5, 5, 1, 1}).at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(render(CR::renderGradient({{}, 0}, huge), {5, 5, 1, 1}).at(0, 0), 0xFF000000u);
}

// Cairo painting the same axis and stops over the whole bounds.
Raster cairoGradient(const LinearGradient& g, int w, int h) {
    std::vector<GradientStop> stops = g.stops;
    double theta = g.angleDegrees * std::numbers::pi / 180, dx = std::sin(theta), dy = std::cos(theta);
    double L = std::fabs(dx * w) + std::fabs(dy * h), cx = w / 2.0, cy = h / 2.0;
    Raster out(w, h);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(cx - dx * L / 2, h - (cy - dy * L / 2), cx + dx * L / 2, h - (cy + dy * L / 2));
    for (const auto& stop : g.stops)
        cairo_pattern_add_color_stop_rgba(pattern, stop.location, stop.color.r, stop.color.g, stop.color.b, stop.color.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

TEST_F(CameraImagesTest, GradientPaintsWhatCairoPaintsWithinALevel) {
    const RGBAColor red(0.9, 0.2, 0.1, 1), blue(0.1, 0.3, 0.8, 0.6), green(0.2, 0.85, 0.4, 1), clear(1, 1, 1, 0);
    const std::vector<LinearGradient> cases{
        {{{red, 0}, {blue, 1}}, 0},
        {{{red, 0}, {blue, 1}}, 30},
        {{{red, 0}, {blue, 1}}, 90},
        {{{red, 0}, {blue, 1}}, 110},
        {{{green, 1}, {red, 0}, {blue, 0.4}}, 160},   // out of order, three stops
        {{{red, 0.25}, {clear, 0.75}}, 225},          // padded ends, fading out
        {{{red, 0}, {green, 0.5}, {blue, 0.5}, {red, 1}}, 333},  // a hard edge
        {{{blue, 0.3}}, 47},                          // one stop
    };
    const int w = 97, h = 61;
    for (const LinearGradient& g : cases) {
        const Raster ours = render(CR::renderGradient(g, ImageRect::xywh(0, 0, w, h)), {0, 0, w, h});
        const Raster theirs = cairoGradient(g, w, h);
        // Only pixels astride the hard edge may take the other side's colour.
        EXPECT_LE(pixelsApart(ours, theirs, 1), g.stops.size() == 4 ? 2 : 0) << "angle " << g.angleDegrees;
    }
}

// The gradient is painted band by band, and the bands join without a seam
// whatever the thread count or the part asked for.
TEST_F(CameraImagesTest, GradientIsTheSameOnAnyThreadCountAndInAnyPart) {
    LinearGradient g{{{RGBAColor(0.9, 0.2, 0.1, 1), 0}, {RGBAColor(0.1, 0.3, 0.8, 0.6), 0.7}}, 33};
    PixelRegion region{0, 0, 40, 30};
    Raster one = ImageContext(1).render(CR::renderGradient(g, bounds), region);
    ImageContext many(5);
    EXPECT_EQ(many.render(CR::renderGradient(g, bounds), region), one);
    EXPECT_EQ(many.cache().heldBytes(), 0u) << "painted each time, never kept";
    // Painted from a column and row inside it, as a strip or a blur asks.
    const PixelRegion part{13, 7, 11, 9};
    const Raster piece = many.render(CR::renderGradient(g, bounds), part);
    for (int v = 0; v < part.height; ++v)
        for (int u = 0; u < part.width; ++u)
            EXPECT_EQ(piece.at(u, v), one.at(part.x + u, region.height - part.maxY() + v));
    g.angleDegrees = 34;  // another picture
    EXPECT_NE(many.render(CR::renderGradient(g, bounds), region), one);
}

TEST_F(CameraImagesTest, OversizedRadiusGivesACapsule) {
    PixelRect r{5, 5, 30, 10};
    Raster capsule = render(CR::makeRoundedRectMask(r, 100, bounds), {0, 0, 40, 30});
    EXPECT_EQ(capsule, render(CR::makeRoundedRectMask(r, 5, bounds), {0, 0, 40, 30}));
    // Document y 5…15 is canvas y 15…25: output rows 5…14.
    EXPECT_EQ(alphaOf(capsule.at(5, 5)), 0u);      // corner cut away
    EXPECT_EQ(capsule.at(20, 10), 0xFFFFFFFFu);    // middle
    EXPECT_EQ(capsule.at(6, 10), 0xFFFFFFFFu);     // half-way up the rounded end
    Raster square = render(CR::makeRoundedRectMask(r, 0, bounds), {0, 0, 40, 30});
    EXPECT_EQ(square.at(5, 5), 0xFFFFFFFFu);
}

TEST_F(CameraImagesTest, ShadowIsOffOrFallsBelowTheSilhouette) {
    Image silhouette = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(10, 10, 10, 10));
    EXPECT_FALSE(CR::castShadow(silhouette, {10, 0, 5, RGBAColor::black}, bounds));
    EXPECT_FALSE(CR::castShadow(silhouette, {0, 0.5, 5, RGBAColor::black}, bounds));
    auto shadow = CR::castShadow(silhouette, {1, 0.5, 5, RGBAColor::black}, bounds);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->extent().intersection(bounds), shadow->extent());
    Raster out = render(*shadow, {0, 0, 40, 30});
    // Moved 5 down: canvas y 5…15, centre (15, 10) → output row 19.
    EXPECT_NEAR(alphaOf(out.at(15, 19)), 128, 2);
    EXPECT_EQ(alphaOf(out.at(15, 8)), 0u);
    // An opaque edge does not smear sideways across the canvas.
    EXPECT_EQ(alphaOf(out.at(35, 19)), 0u);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

// The generated frames must match the catalog: the renderer places screen
// content by the catalog's numbers, never by looking at the picture.
TEST(BuiltInImagesTest, EveryDeviceFrameHasItsScreenWhereTheCatalogSays) {
    for (const auto& row : DeviceCatalog::all()) {
        SCOPED_TRACE(row.id);
        auto path = ResourceLocator::find("devices/" + row.resourceName + ".png");
        ASSERT_TRUE(path);
        auto r = ImageFile::readRaster(*path);
        ASSERT_TRUE(r);
        EXPECT_NEAR(double(r->width) / r->height, row.frameAspect, 0.001);
        // Raster rows run from the top, as the catalog's fractions do.
        double x = r->width * row.screen.x, y = r->height * row.screen.y;
        double w = r->width * row.screen.width, h = r->height * row.screen.height;
        int midY = static_cast<int>(y + h / 2), midX = static_cast<int>(x + w / 2);
        EXPECT_EQ(alphaOf(r->at(midX, midY)), 0u);
        EXPECT_EQ(alphaOf(r->at(static_cast<int>(x) + 2, midY)), 0u);
        EXPECT_EQ(alphaOf(r->at(static_cast<int>(x) - 3, midY)), 255u);
        EXPECT_EQ(alphaOf(r->at(midX, static_cast<int>(y + h) + 3)), 255u);
        EXPECT_EQ(alphaOf(r->at(midX, static_cast<int>(y + h) - 3)), 0u);
        // Rounded screen corners: the rectangle's corner itself is bezel.
        double radius = row.screenCornerRadiusFraction * std::min(w, h);
        int inset = static_cast<int>(radius * 0.2);
        EXPECT_EQ(alphaOf(r->at(static_cast<int>(x) + inset, static_cast<int>(y) + inset)), 255u);
        // A clear margin around the body.
        EXPECT_EQ(alphaOf(r->at(0, midY)), 0u);
    }
}

TEST(BuiltInImagesTest, EveryBackgroundLoads) {
    for (const auto& row : BackgroundCatalog::all()) {
        auto img = CameraRendererImages::loadBundled(row.resourceName, row.fileExtension);
        ASSERT_TRUE(img) << row.id;
        EXPECT_FALSE(img->extent().isEmpty()) << row.id;
    }
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

TEST(FrameImageCacheTest, ManyFramePathsDoNotGrowTheCacheWithoutBound) {
    // 70 distinct missing paths: the first one leaves the cache and is looked
    // at again, so a file that appeared meanwhile now loads.
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("klipo-frame-cache-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    DeviceMockup first;
    first.framePath = (dir / "frame-0.png").string();
    CameraRendererImages::resolveFrameImage(first);
    for (int i = 1; i < 70; ++i) {
        DeviceMockup m;
        m.framePath = (dir / ("frame-" + std::to_string(i) + ".png")).string();
        CameraRendererImages::resolveFrameImage(m);
    }
    ASSERT_TRUE(ImageFile::writePNG(testing::solidRaster(3, 5, 0xFFFFFFFFu), dir / "frame-0.png"));
    EXPECT_EQ(CameraRendererImages::resolveFrameImage(first).extent(), ImageRect::xywh(0, 0, 3, 5));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
