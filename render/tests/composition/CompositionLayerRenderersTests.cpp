#include "render/composition/CompositionLayerRenderers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/TextCompositionLayer.hpp"
#include "render/image/ImageContext.hpp"
#include "render/kinetictext/KineticTextBlock.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"
#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::canvasPixel;
using testing::layerOf;

const ImageRect kSmall = ImageRect::xywh(0, 0, 64, 36);

Raster draw(const std::optional<Image>& image, int W = 64, int H = 36) {
    static const ImageContext context(2);
    return context.render(image ? *image : Image(), PixelRegion{0, 0, W, H});
}

class LayerFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = testing::freshFolder("composition-layers"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST(CompositionAssets, PathsResolveAgainstTheRootUnlessAbsolute) {
    const std::optional<fs::path> root = fs::path("/projects/reel/assets");
    EXPECT_EQ(CompositionAssets::resolve("shots/a.png", root), fs::path("/projects/reel/assets/shots/a.png"));
    EXPECT_EQ(CompositionAssets::resolve("/abs/a.png", root), fs::path("/abs/a.png"));
    EXPECT_EQ(CompositionAssets::resolve("a.png", std::nullopt), fs::path("a.png"));

    BackgroundImage picture;
    picture.path = "bg.jpg";
    picture.bundledID = "aurora";
    BackgroundFill fill = CompositionAssets::absolutized(BackgroundFill::image(picture), root);
    EXPECT_EQ(*fill.asImage()->path, "/projects/reel/assets/bg.jpg");
    EXPECT_EQ(*fill.asImage()->bundledID, "aurora");
    picture.path = "";
    EXPECT_EQ(CompositionAssets::absolutized(BackgroundFill::image(picture), root), BackgroundFill::image(picture));
    const BackgroundFill solid = BackgroundFill::solid(RGBAColor::white);
    EXPECT_EQ(CompositionAssets::absolutized(solid, root), solid);
}

TEST(CompositionSourceCrop, ClampsIntoTheImageAndMovesTheCropToTheOrigin) {
    const Image image = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(10, 20, 200, 100));
    struct Case {
        std::optional<NormalizedRect> rect;
        ImageRect extent;
    } cases[] = {
        {std::nullopt, ImageRect::xywh(10, 20, 200, 100)},
        {NormalizedRect{0.9, 0, 0.5, 1}, ImageRect::xywh(0, 0, 20, 100)},  // the right tenth
        {NormalizedRect{0, 0, 0.5, 0.25}, ImageRect::xywh(0, 0, 100, 25)},
        {NormalizedRect{-1, -1, 0, 0}, ImageRect::xywh(0, 0, 0.2, 0.1)},  // at least 0.001 of each side
    };
    for (const Case& c : cases) {
        const ImageRect e = CompositionSourceCrop::apply(image, c.rect).extent();
        EXPECT_NEAR(e.minX, c.extent.minX, 1e-9);
        EXPECT_NEAR(e.minY, c.extent.minY, 1e-9);
        EXPECT_NEAR(e.maxX, c.extent.maxX, 1e-9);
        EXPECT_NEAR(e.maxY, c.extent.maxY, 1e-9);
    }
    // At or past the right edge nothing is left.
    EXPECT_TRUE(CompositionSourceCrop::apply(image, NormalizedRect{1, 0, 0.5, 1}).isEmpty());
    EXPECT_TRUE(CompositionSourceCrop::apply(image, NormalizedRect{0.2, 1.5, 0.5, 1}).isEmpty());
}

TEST(CompositionSourceCrop, KeepsTheTopOfTheSourceAtTheTop) {
    // Quadrants: top-left red, top-right green. The top half's right half is green.
    Raster r(4, 4);
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) r.pixels[std::size_t(v * 4 + u)] = v < 2 ? (u < 2 ? 0xFFFF0000u : 0xFF00FF00u) : 0xFF0000FFu;
    Image crop = CompositionSourceCrop::apply(Image::fromRaster(r), NormalizedRect{0.5, 0, 0.5, 0.5});
    Raster out = draw(crop, 2, 2);
    EXPECT_EQ(out.at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(out.at(1, 1), 0xFF00FF00u);
}

TEST(TextCompositionLayer, TrackingSpreadsCharactersWithSpaces) {
    const std::string thin = "\u2009", en = "\u2002";
    struct Case {
        const char* text;
        double em;
        std::string tracked;
    } cases[] = {
        {"ab c", 0.2, "a" + thin + "b" + thin + en + "c" + thin},
        {"ab c", 0.5, "a" + en + "b" + en + en + "c" + en},
        {"ab c", 0.05, "ab c"},
        {"ab c", -1, "ab c"},
        {"e\u0301!", 0.1, "e\u0301" + thin + "!" + thin},  // one character, one separator
    };
    for (const Case& c : cases) EXPECT_EQ(TextCompositionLayer::tracked(c.text, c.em), c.tracked) << c.text;
}

TEST(TextCompositionLayer, TrackedEmphasisFollowsTheLettersOfEachWord) {
    EmphasisSpan first, last, outside;
    first.wordIndices = {0};
    last.wordIndices = {2};
    outside.wordIndices = {3, -1};
    auto spans = TextCompositionLayer::trackedEmphasis("Ship reels fast", 0.2, {first, last, outside});
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].wordIndices, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(spans[1].wordIndices, (std::vector<std::int64_t>{9, 10, 11, 12}));
    EXPECT_TRUE(spans[2].wordIndices.empty());
    // Without tracking the words are the document's.
    EXPECT_EQ(TextCompositionLayer::trackedEmphasis("Ship reels fast", 0.05, {last})[0].wordIndices,
              (std::vector<std::int64_t>{2}));
}

TEST(TextCompositionLayer, PresetSeedsStepByLayerAndSceneAndWrap) {
    struct Case {
        std::int64_t spec;
        std::uint64_t scene, layer;
        std::int64_t seed;
    } cases[] = {
        {7, 0, 0, 7},
        {7, 0, 1, 7 + 9176},
        {7, 1, 0, 7 + 1009},
        {7, 2, 3, 7 + 2018 + 27528},
        {std::numeric_limits<std::int64_t>::max(), 0, 1, std::numeric_limits<std::int64_t>::min() + 9175},
    };
    for (const Case& c : cases) EXPECT_EQ(TextCompositionLayer::presetSeed(c.spec, c.scene, c.layer), c.seed);
}

TEST_F(LayerFiles, TextCardResolvesThePresetForTheDocumentsTextAndTracksTheLayout) {
    CompositionSpec spec = testing::specOf(320, 180, 30, {2});
    testing::copyFont(testing::kDejaVuSansBold, dir / "fonts" / "Display-Bold.ttf");
    spec.fonts["Headline"] = "fonts/Display-Bold.ttf";
    TextContent content;
    content.text = "Ship reels fast";
    content.trackingEm = 0.2;
    content.font = "Headline";
    content.alignment = "left";
    content.sizeFraction = 0.1;
    EmphasisSpan last;
    last.wordIndices = {2};
    content.emphasis = {last};
    KineticPresetRef pop;
    pop.preset = "word-pop";
    content.kinetic.value = pop;

    const CardText card = TextCompositionLayer::cardText(content, spec, dir, 9176);
    EXPECT_EQ(card.text, TextCompositionLayer::tracked(content.text, 0.2));
    EXPECT_EQ(card.emphasis, TextCompositionLayer::trackedEmphasis(content.text, 0.2, content.emphasis));
    EXPECT_EQ(card.fontPath, std::optional<std::string>((dir / "fonts" / "Display-Bold.ttf").string()));
    EXPECT_EQ(card.fontName, std::optional<std::string>("DejaVuSans-Bold"));
    EXPECT_EQ(card.alignment, content.alignment);
    EXPECT_EQ(card.sizeFraction, 0.1);
    EXPECT_EQ(card.delaySec, 0);
    EXPECT_FALSE(card.strokeWidthFraction);
    // The preset sees the words as written, not the letters tracking makes.
    EXPECT_EQ(card.kinetic, KineticPresetCatalog::resolve("word-pop", pop.speed, pop.weight, pop.intensity,
                                                          std::string_view("Ship reels fast"), 9176, std::nullopt)
                                .style);
    EXPECT_NE(card.kinetic, TextCompositionLayer::cardText(content, spec, std::nullopt, 0).kinetic);

    KineticStyle own = card.kinetic;
    own.presetID = "custom";
    own.scope = AnimationScope::character;
    content.kinetic.value = own;
    EXPECT_EQ(TextCompositionLayer::cardText(content, spec, std::nullopt, 1).kinetic, own);
}

TEST(TextCompositionLayer, DrawsItsWordsRoundThePositionAndNothingForAnEmptyText) {
    const CompositionSpec spec = testing::specOf(320, 180, 30, {2});
    TextContent content;
    content.text = "Hello";
    content.sizeFraction = 0.2;
    content.color = RGBAColor(1, 0, 0, 1);
    auto layer = TextCompositionLayer::make(content, {240, 60}, spec, std::nullopt, 0, 2);
    ASSERT_TRUE(layer->block().group());
    // Well after the entry the word rests round (240, 60), y down.
    const auto image = layer->contentImage(1.5);
    ASSERT_TRUE(image);
    const ImageRect e = image->extent();
    EXPECT_NEAR((e.minX + e.maxX) / 2, 240, 20);
    EXPECT_NEAR((e.minY + e.maxY) / 2, 180 - 60, 20);
    const Raster r = draw(image, 320, 180);
    int red = 0;
    for (std::uint32_t p : r.pixels) red += (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60;
    EXPECT_GT(red, 100);

    content.text = "";
    EXPECT_FALSE(TextCompositionLayer::make(content, {240, 60}, spec, std::nullopt, 0, 2)->contentImage(1.5));
}

TEST(ShapeCompositionLayer, EllipseIsACapsuleOfHalfTheShorterSide) {
    ShapeContent shape;
    shape.shape = ShapeKind::ellipse;
    shape.cornerRadiusFraction = 0.05;
    EXPECT_EQ(ShapeCompositionLayer::cornerRadius(shape, 400, 200), 100);
    shape.shape = ShapeKind::rect;
    EXPECT_EQ(ShapeCompositionLayer::cornerRadius(shape, 400, 200), 10);
}

TEST(ShapeCompositionLayer, FillsItsRectangleAndItsBlurStaysOnTheCanvas) {
    ShapeContent shape;
    shape.fill = ShapeFill::solid(RGBAColor(0, 1, 0, 1));
    shape.widthFraction = 0.5;
    shape.heightFraction = 0.5;
    ShapeCompositionLayer sharp(shape, layerOf(LayerContent{shape}, {32, 18}), kSmall);
    Raster r = draw(sharp.baked());
    EXPECT_EQ(canvasPixel(r, 32, 18), 0xFF00FF00u);
    EXPECT_EQ(canvasPixel(r, 16, 9), 0xFF00FF00u);
    EXPECT_EQ(canvasPixel(r, 15, 8), 0u);
    EXPECT_EQ(canvasPixel(r, 48, 27), 0u);

    shape.blurRadiusFraction = 0.01;  // 10.8 px on a 1080-pixel canvas
    const ImageRect tall = ImageRect::xywh(0, 0, 1920, 1080);
    ShapeCompositionLayer blurred(shape, layerOf(LayerContent{shape}, {100, 100}), tall);
    const ImageRect e = blurred.baked().extent();
    EXPECT_GE(e.minX, 0);
    EXPECT_LE(e.maxY, 1080);
    EXPECT_GT(e.maxX, 100 + 480 + 30);  // the blur reaches past the shape
}

TEST_F(LayerFiles, ImageIsCentredOnThePositionAtItsOwnSizeOrTheAskedHeight) {
    const fs::path png = testing::writeQuadrantsPNG(dir / "pic" / "q.png", 20, 10);
    ImageContent content;
    content.path = "pic/q.png";
    ImageCompositionLayer natural(content, layerOf(LayerContent{content}, {32, 18}), dir, kSmall);
    ASSERT_TRUE(natural.contentImage(0));
    EXPECT_EQ(natural.contentImage(0)->extent(), ImageRect::xywh(22, 13, 20, 10));
    Raster r = draw(natural.contentImage(0));
    EXPECT_EQ(canvasPixel(r, 23, 22), 0xFFFF0000u);  // top-left stays top-left
    EXPECT_EQ(canvasPixel(r, 40, 14), 0xFFFFFFFFu);

    content.heightFraction = 0.5;
    ImageCompositionLayer tall(content, layerOf(LayerContent{content}, {32, 18}), dir, kSmall);
    EXPECT_EQ(tall.contentImage(0)->extent(), ImageRect::xywh(14, 9, 36, 18));

    content.path = png.string();  // absolute: the root plays no part
    EXPECT_TRUE(
        ImageCompositionLayer(content, layerOf(LayerContent{content}), fs::path("/nowhere"), kSmall).contentImage(0));
}

TEST_F(LayerFiles, ImageThatCannotBeDrawnGivesNothing) {
    testing::writeQuadrantsPNG(dir / "q.png", 20, 10);
    ImageContent missing;
    missing.path = "absent.png";
    EXPECT_FALSE(ImageCompositionLayer(missing, layerOf(LayerContent{missing}), dir, kSmall).contentImage(0));
    // A crop at the right edge leaves no pixels: nothing rather than a division by zero.
    ImageContent edge;
    edge.path = "q.png";
    edge.sourceRect = NormalizedRect{1, 0, 0.5, 1};
    edge.heightFraction = 0.5;
    EXPECT_FALSE(ImageCompositionLayer(edge, layerOf(LayerContent{edge}), dir, kSmall).contentImage(0));
}

TEST_F(LayerFiles, RoundedImageCornersAreTransparent) {
    testing::writeQuadrantsPNG(dir / "q.png", 20, 20);
    ImageContent content;
    content.path = "q.png";
    content.cornerRadiusFraction = 0.5;  // a circle
    ImageCompositionLayer round(content, layerOf(LayerContent{content}, {32, 18}), dir, kSmall);
    Raster r = draw(round.contentImage(0));
    EXPECT_EQ(alphaOf(canvasPixel(r, 22, 8)), 0u);
    EXPECT_EQ(canvasPixel(r, 26, 22), 0xFFFF0000u);
}

TEST_F(LayerFiles, VideoCoversOrContainsItsTarget) {
    // A 40 × 20 clip on a 64 × 36 canvas: cover scales by 1.8 and cuts the
    // sides; contain scales by 1.6 and leaves transparent bars of 2 px.
    testing::writeClip(dir / "clip.mp4", 40, 20, 30, 3, [](int) { return 0xFF3060C0u; });
    VideoContent video;
    video.clip.path = "clip.mp4";
    VideoCompositionLayer cover(video, dir, kSmall);
    auto covered = cover.contentImage(0);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->extent(), kSmall);
    Raster r = draw(covered);
    EXPECT_EQ(alphaOf(canvasPixel(r, 0, 0)), 255u);
    EXPECT_EQ(alphaOf(canvasPixel(r, 63, 35)), 255u);

    video.fit = VideoFit::contain;
    VideoCompositionLayer contain(video, dir, kSmall);
    r = draw(contain.contentImage(0));
    EXPECT_EQ(alphaOf(canvasPixel(r, 10, 0)), 0u);
    EXPECT_EQ(alphaOf(canvasPixel(r, 10, 35)), 0u);
    EXPECT_EQ(alphaOf(canvasPixel(r, 10, 2)), 255u);
    EXPECT_EQ(alphaOf(canvasPixel(r, 63, 18)), 255u);
}

TEST_F(LayerFiles, VideoInARectWithRoundedCornersAndAMissingClip) {
    testing::writeClip(dir / "clip.mp4", 40, 20, 30, 3, [](int) { return 0xFF3060C0u; });
    VideoContent video;
    video.clip.path = "clip.mp4";
    video.rect = NormalizedRect{0.25, 0.25, 0.5, 0.5};
    video.cornerRadiusFraction = 0.5;
    VideoCompositionLayer layer(video, dir, kSmall);
    EXPECT_EQ(layer.targetCG(), ImageRect::xywh(16, 9, 32, 18));
    Raster r = draw(layer.contentImage(0));
    EXPECT_EQ(alphaOf(canvasPixel(r, 32, 18)), 255u);
    EXPECT_EQ(alphaOf(canvasPixel(r, 16, 9)), 0u);  // a rounded corner
    EXPECT_EQ(alphaOf(canvasPixel(r, 10, 18)), 0u);  // outside the rect
    EXPECT_TRUE(layer.holdsOpenMedia());

    video.clip.path = "missing.mp4";
    EXPECT_FALSE(VideoCompositionLayer(video, dir, kSmall).contentImage(0));
}

// Each kind that reads a picture as it draws says which and how, so that the
// composition reads it ahead and keeps it within its budget; the others say
// none.
TEST_F(LayerFiles, KindsThatReadAPictureAsTheyDrawSayWhichAndHow) {
    testing::writeQuadrantsPNG(dir / "shot.png", 20, 10);
    ImageContent image;
    image.path = "shot.png";
    image.heightFraction = 0.5;
    const CompositionLayer layer = layerOf(LayerContent{image}, {32, 18});
    const ImageCompositionLayer imageLayer(image, layer, dir, kSmall);
    EXPECT_EQ(imageLayer.shownPicture(), ImageCompositionLayer::picture(image, dir, kSmall, 1, *CompositionMedia::make()));
    EXPECT_EQ(imageLayer.shownPicture()->read, FileStamp::of(dir / "shot.png"));

    auto media = CompositionMedia::make();
    const BackgroundFill picture = BackgroundFill::image(BackgroundImage{"shot.png", std::nullopt});
    const FillCompositionLayer fillLayer(std::make_shared<CompositionFill>(picture, dir, kSmall, media));
    ASSERT_TRUE(fillLayer.shownPicture());
    EXPECT_EQ(fillLayer.shownPicture()->read, FileStamp::of(dir / "shot.png"));
    EXPECT_EQ(fillLayer.shownPicture(), fillLayer.fill()->picture());

    const FillCompositionLayer solid(
        std::make_shared<CompositionFill>(BackgroundFill::solid(RGBAColor::white), dir, kSmall, media));
    EXPECT_FALSE(solid.shownPicture());
    ShapeContent shape;
    EXPECT_FALSE(ShapeCompositionLayer(shape, layerOf(LayerContent{shape}), kSmall).shownPicture());
}

}  // namespace
}  // namespace klipo
