/*
 * Compares what CameraRenderer draws or computes with values worked out by hand or with a second
 * renderer built from a simpler spec. The tests start from the plain spec and add one effect, so a
 * difference between two painted frames comes from that effect. Frames are recipes until `paint`
 * renders them in a renderer's context, which is also where the cache that the card test measures
 * fills up. The last two tests leave the camera aside and check the layout of a title card and the
 * baking of its logo.
 */
#include "render/reel/CameraRenderer.hpp"

#include <gtest/gtest.h>

#include "render/tests/reel/ReelTestSupport.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

#include "core/camera/CameraTransform.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

using testing::paint;
using testing::plainSpec;

// The null last argument is the device scene factory, so placement is drawn in 2D. No transition
// stills are passed either, so a spec's transitions would not show through this helper.
CameraRenderer flat(const EffectsSpec& spec) {
    return CameraRenderer(spec, 390, 844, {}, {}, {}, nullptr);
}

// Whether `kinetic` is set decides which overlay draws the caption: one with a style goes to the
// moving words, one without to the plain captions.
Caption caption(std::string text, double start, double end, bool kinetic) {
    Caption c;
    c.text = std::move(text);
    c.window = {start, end};
    if (kinetic) c.kinetic = KineticStyle();
    return c;
}

// The scale asked for is 0.01 and the expected one 0.05, the lower limit.
TEST(CameraRenderer, PlacementScalesAboutTheFrameCentreAndNeverBelowAPointZeroFive) {
    EffectsSpec spec = plainSpec();
    spec.devicePlacement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0.1, -0.2}, 0.01)}, 0.5, 1);
    auto renderer = flat(spec);
    auto T = renderer.flatPlacementTransform(0.5);
    ASSERT_TRUE(T);
    // H is the height of the 160 by 90 output. Both offsets are fractions of that height, also the
    // horizontal one: 0.1 moves by 9 px and -0.2 by 18 px.
    const double s = 0.05, H = 90;
    const PixelRect& f = renderer.identityFrameRect();
    const double cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    EXPECT_DOUBLE_EQ(T->m[0], s);
    EXPECT_DOUBLE_EQ(T->m[4], s);
    EXPECT_NEAR(T->m[2], (1 - s) * cx + 0.1 * H, 1e-9);
    // The matrix works with y pointing up, while the frame rect and the offset count from the top.
    // Flipping y' = s·y + (1 - s)·cy - 18 gives this constant; with cy at 45 it is 85.5 - (42.75 -
    // 18) = 60.75.
    EXPECT_NEAR(T->m[5], (1 - s) * H - ((1 - s) * cy - 0.2 * H), 1e-9);

    // At rest the baked background and shadow are used unchanged.
    spec.devicePlacement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0, 0}, 1)}, 0.5, 1);
    auto still = flat(spec);
    // A keyframe without offset at scale 1 gives no transform at all rather than an identity
    // matrix, and the painted background must equal that of a spec without placement.
    EXPECT_FALSE(still.flatPlacementTransform(0.5));
    EXPECT_EQ(paint(still, still.backgroundOnlyFrame(0.5, 0.5)), paint(flat(plainSpec()), flat(plainSpec()).backgroundOnlyFrame(0.5, 0.5)));
}

TEST(CameraRenderer, TheCameraFollowsKeyframesOrItsSpring) {
    EffectsSpec spec = plainSpec();
    spec.cameraTrack = {{0, 1, {195, 422}, Easing::linear}, {1, 2, {100, 300}, Easing::linear}};
    spec.motion = MotionModel::keyframeEasing();
    auto eased = flat(spec);
    // Without a spring there is no trajectory, and the camera is sampled from the keyframes
    // directly.
    EXPECT_FALSE(eased.trajectory());
    auto expected = CameraTransform::sample(spec.cameraTrack, 0.5);
    EXPECT_DOUBLE_EQ(eased.cameraSample(0.5).scale, expected.scale);
    EXPECT_EQ(eased.cameraSample(0.5).center, expected.center);

    spec.motion = MotionModel::spring(MotionSpring::standard());
    auto sprung = flat(spec);
    ASSERT_TRUE(sprung.trajectory());
    // The 30 is the plain spec's frame rate. The trajectory depends on it, so the comparison holds
    // only while both use the same rate.
    CameraTrajectory trajectory(spec.cameraTrack, 30, MotionSpring::standard());
    EXPECT_EQ(sprung.cameraSample(0.5), trajectory.sample(0.5));
    // Halfway between the keyframes the spring must differ from the linear easing; otherwise a
    // renderer that ignored the spring could pass.
    EXPECT_NE(sprung.cameraSample(0.5).scale, expected.scale);
}

// An overlay exists only when at least one caption of its kind does, so callers have to test for
// it before use.
TEST(CameraRenderer, CaptionsSplitIntoPlainAndKineticOverlays) {
    EffectsSpec spec = plainSpec();
    EXPECT_FALSE(flat(spec).captionOverlay());
    EXPECT_FALSE(flat(spec).kineticTextOverlay());

    spec.narration = Narration();
    spec.narration->captions = {caption("Only moving words", 0, 2, true)};
    auto kinetic = flat(spec);
    EXPECT_FALSE(kinetic.captionOverlay());
    ASSERT_TRUE(kinetic.kineticTextOverlay());

    spec.narration->captions.push_back(caption("Tap to start", 0, 2, false));
    auto both = flat(spec);
    ASSERT_TRUE(both.captionOverlay());
    // Each caption counts once: the plain one must not turn up among the moving words, nor the
    // other way round.
    EXPECT_EQ(both.captionOverlay()->layerCount(), 1u);
    EXPECT_EQ(both.kineticTextOverlay()->layerCount(), 1u);
}

TEST(CameraRenderer, FramesWithoutFootageLeaveOutPlainCaptions) {
    EffectsSpec spec = plainSpec();
    spec.narration = Narration();
    spec.narration->captions = {caption("Tap to start", 0, 2, false)};
    auto captioned = flat(spec);
    auto bare = flat(plainSpec());
    EXPECT_EQ(paint(captioned, captioned.backgroundOnlyFrame(1, 1)), paint(bare, bare.backgroundOnlyFrame(1, 1)));
    // The same caption at the same second does show over footage. That proves it is active at 1 s,
    // so the equality above comes from the missing footage and not from the caption's window.
    Image grey = Image::constant(RGBAColor(0.5, 0.5, 0.5, 1)).cropped(ImageRect::xywh(0, 0, 390, 844));
    EXPECT_NE(paint(captioned, captioned.footageFrame(grey, 1, 1)), paint(bare, bare.footageFrame(grey, 1, 1)));
}

TEST(CameraRenderer, OnlyTheFirstOfOverlappingTransitionsBlendsAndOnlyInsideItsWindow) {
    EffectsSpec spec = plainSpec();
    auto still = [](double v) {
        return Image::constant(RGBAColor(v, v, v, 1)).cropped(ImageRect::xywh(0, 0, 390, 844));
    };
    // The first runs from 1 to 2 s, black to white. The second is a copy, so it ends at 2 s as
    // well, but it starts at 0.5 s and goes white to black.
    ScreenTransition first, second;
    first.atSec = 1;
    first.revealSec = 2;
    first.style = TransitionStyle::fade;
    second = first;
    second.atSec = 0.5;
    CameraRenderer renderer(spec, 390, 844, {{first, still(0), still(1)}, {second, still(1), still(0)}}, {}, {}, nullptr);
    CameraRenderer plain(spec, 390, 844, {}, {}, {}, nullptr);
    Image live = still(0.5);
    auto at = [&](const CameraRenderer& r, double t) { return paint(r, r.footageFrame(live, t, t)); };
    // Before the first window opens only the second applies; at its
    // reveal the first has ended and the second still runs.
    const Raster middle = at(renderer, 1.5);
    const PixelRect& c = renderer.contentRect();
    const auto px = middle.at(int(c.x + c.width / 2), int(c.y + c.height / 2));
    // At 1.5 s the first is halfway, 0.5 · 255 ≈ 128. The second would be two thirds through, and
    // on an even fade would leave 0.33 · 255 ≈ 85, just outside the tolerance of 40.
    EXPECT_NEAR(int((px >> 8) & 0xFF), 128, 40);  // a blend of black to white halfway
    EXPECT_NE(at(renderer, 0.75), at(plain, 0.75));
    // A window excludes its own reveal: at 2.0 s the live footage shows unblended, as it does at
    // 0.4 s before either window opens.
    EXPECT_EQ(at(renderer, 2.0), at(plain, 2.0));
    EXPECT_EQ(at(renderer, 0.4), at(plain, 0.4));
}

// A reel of many cards holds each distinct background once, painted when
// a card first shows it, in the context's bounded cache.
TEST(CameraRenderer, CardBackgroundsArePaintedWhenFirstShownAndSharedByEqualFills) {
    const testing::TemporaryFolder folder("klipo-reel-card-backgrounds");
    Raster red(40, 20), blue(40, 20);
    // Pixels are packed with alpha in the top byte, then red, green and blue.
    for (auto& p : red.pixels) p = 0xFFFF0000u;
    for (auto& p : blue.pixels) p = 0xFF0000FFu;
    ASSERT_TRUE(ImageFile::writePNG(red, folder / "red.png"));
    ASSERT_TRUE(ImageFile::writePNG(blue, folder / "blue.png"));
    auto picture = [&](const char* name) {
        BackgroundImage image;
        image.path = (folder / name).string();
        return BackgroundFill::image(image);
    };
    EffectsSpec spec = plainSpec();
    // Two cards share the red picture, one has the blue, and the last two name no fill and fall
    // back to the same default.
    for (auto fill : {std::optional(picture("red.png")), std::optional(picture("red.png")),
                      std::optional(picture("blue.png")), std::optional<BackgroundFill>(), std::optional<BackgroundFill>()}) {
        TitleCard card;
        card.background = fill;
        spec.titleCards.push_back(card);
    }
    auto renderer = flat(spec);
    const auto& cards = renderer.titleCardRenderers();
    ASSERT_EQ(cards.size(), 5u);
    // Equal fills must share one recipe, even though each was made by its own `picture` call,
    // because the cache can then hold the painted result once.
    EXPECT_TRUE(cards[0].background().sharesRecipeWith(cards[1].background()));
    EXPECT_FALSE(cards[0].background().sharesRecipeWith(cards[2].background()));
    EXPECT_TRUE(cards[3].background().sharesRecipeWith(cards[4].background()));

    // Taken after the renderer is built, so that whatever construction already cached is left out
    // of the differences below.
    const std::size_t before = renderer.context().cache().heldBytes();
    // One background at output size with four bytes per pixel: 57600 bytes. Red and blue together
    // therefore add 115200.
    const std::size_t card = 160 * 90 * 4;
    const Raster first = paint(renderer, renderer.cardFrame(0, 0));
    EXPECT_EQ(first.at(80, 45), 0xFFFF0000u);
    EXPECT_EQ(renderer.context().cache().heldBytes(), before + card);
    EXPECT_EQ(paint(renderer, renderer.cardFrame(1, 0)), first);
    EXPECT_EQ(renderer.context().cache().heldBytes(), before + card) << "the second card of the fill paints nothing";
    EXPECT_EQ(paint(renderer, renderer.cardFrame(2, 0)).at(80, 45), 0xFF0000FFu);
    EXPECT_EQ(renderer.context().cache().heldBytes(), before + 2 * card);
}

TEST(TitleCardRenderer, TheStackIsCentredALittleAboveTheMiddle) {
    // G is the gap between stacked items: 0.035 · 180 = 6.3 px.
    const double W = 320, H = 180, G = 0.035 * H;
    TitleCard card;
    card.durationSec = 2;
    card.headline.text = "Klipo";
    Image background = Image::constant(RGBAColor(0, 0, 0, 1)).cropped(ImageRect::xywh(0, 0, W, H));
    TitleCardRenderer alone(card, background, std::nullopt, W, H, 30);
    EXPECT_DOUBLE_EQ(alone.headlineCenter().x, 0.5);
    // Centres are given as fractions of the frame, counted from the top. A lone headline sits at
    // 0.47, which is 84.6 px of 180.
    EXPECT_NEAR(alone.headlineCenter().y, 0.47, 1e-12);
    EXPECT_FALSE(alone.subline());
    EXPECT_FALSE(alone.placedLogo());

    Image logo = Image::constant(RGBAColor(1, 1, 1, 1)).cropped(ImageRect::xywh(0, 0, 50, 50));
    card.subline = CardText();
    card.subline->text = "Reels in one tap";
    card.logoSizeFraction = 0.2;
    TitleCardRenderer full(card, background, logo, W, H, 30);
    const double L = 0.2 * H;
    const double h1 = TitleCardRenderer::measure(card.headline, W, H);
    const double h2 = TitleCardRenderer::measure(*card.subline, W, H);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    // Logo, headline and subline with two gaps between them are centred as one block on 84.6 px. L
    // is 36 px here, and the text heights come from `measure` because they depend on the font.
    const double top = 0.47 * H - (L + h1 + h2 + 2 * G) / 2;
    ASSERT_TRUE(full.placedLogo());
    const ImageRect e = full.placedLogo()->extent();
    EXPECT_NEAR(e.height(), L, 1e-9);
    EXPECT_NEAR(e.midX(), W / 2, 1e-9);
    // An image extent counts y from the bottom, the layout from the top, hence the subtraction
    // from H.
    EXPECT_NEAR(H - e.midY(), top + L / 2, 1e-9);
    EXPECT_NEAR(full.headlineCenter().y * H, top + L + G + h1 / 2, 1e-9);
    EXPECT_NEAR(full.sublineCenter()->y * H, top + L + G + h1 + G + h2 / 2, 1e-9);

    // A logo of no size draws nothing but keeps its gap: the headline sits
    // half a gap higher than without a logo.
    card.subline.reset();
    card.logoSizeFraction = 0;
    TitleCardRenderer empty(card, background, logo, W, H, 30);
    EXPECT_FALSE(empty.placedLogo());
    // The gap still adds to the height of the block, but the headline is not moved down past it:
    // 84.6 - 6.3 / 2 = 81.45 px.
    EXPECT_NEAR(empty.headlineCenter().y * H, 0.47 * H - G / 2, 1e-9);
}

TEST(TitleCardRenderer, BakedLogosKeepTheirAspectFromTheOrigin) {
    const testing::TemporaryFolder folder("klipo-reel-logo");
    Raster wide(40, 20);
    for (auto& p : wide.pixels) p = 0xFFFF0000u;
    ASSERT_TRUE(ImageFile::writePNG(wide, folder / "logo.png"));
    // The longer side is fitted to the 30 px: 40 by 20 scaled by 0.75 gives 30 by 15.
    auto baked = TitleCardRenderer::bakeLogo((folder / "logo.png").string(), 30);
    ASSERT_TRUE(baked);
    // Cut to the 30 px square, of which the picture fills the lower half.
    EXPECT_EQ(baked->extent(), ImageRect::xywh(0, 0, 30, 15));
    ImageContext context(1);
    Raster r = context.render(*baked, {0, 0, 30, 30});
    // 30 × 15 from the bottom-left corner: the top half stays clear, the
    // rounded corners too.
    EXPECT_EQ(r.at(15, 5) >> 24, 0u);
    // Raster rows count from the top, so row 22 lies in the lower half that the picture fills and
    // row 5 above it.
    EXPECT_EQ(r.at(15, 22), 0xFFFF0000u);
    EXPECT_EQ(r.at(0, 29) >> 24, 0u);

    // A size below one pixel, a missing file and a folder in place of a file each give no logo
    // instead of throwing.
    EXPECT_FALSE(TitleCardRenderer::bakeLogo((folder / "logo.png").string(), 0.5));
    EXPECT_FALSE(TitleCardRenderer::bakeLogo((folder / "missing.png").string(), 30));
    EXPECT_FALSE(TitleCardRenderer::bakeLogo(folder.path().string(), 30));
}

}  // namespace
}  // namespace klipo
