/*
 * Draws small compositions and compares each frame with a stored golden picture by name. The
 * fixture writes a synthetic screenshot and a short clip into one folder, which the tests then
 * share through relative paths. A test starts from the same gradient canvas, adds its layers, and
 * passes the spec with a time to the frame helper, which resolves and renders it. The golden names
 * tie a picture to its test, so a changed helper or asset shifts many goldens at once.
 */
#include <gtest/gtest.h>

#include "core/support/JsonEnum.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/support/GoldenTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

// Golden frames of each layer kind, finish step, the flat device and the
// scene transitions, on a 320 × 180 canvas. Look at a rewritten golden
// before committing it.

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::layerOf;
using testing::matchesGolden;
using testing::specOf;

constexpr int W = 320, H = 180;

// Two stops, at the ends 0 and 1, so the colours blend across the full length of the gradient.
LinearGradient gradient(RGBAColor a, RGBAColor b, double angle) {
    LinearGradient g;
    g.stops = {GradientStop{a, 0}, GradientStop{b, 1}};
    g.angleDegrees = angle;
    return g;
}

// An app screen: a pale gradient, a dark header, a coloured hero card and
// rows of grey lines.
void writeScreenshot(const fs::path& path, int w, int h) {
    Raster r(w, h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            // Falls from 235 in the first row to 206 in the last: at h = 506, 30 × 505 / 506 is
            // 29. It stays well above 10, so the unsigned subtraction in the next line can't wrap.
            uint32_t shade = 235 - uint32_t(30 * v / h);
            uint32_t p = packPixel(255, shade - 10, shade, 255);
            // The first branch that matches wins, and the gradient stays where none does. At 234 ×
            // 506 the card covers rows 76 to 226 and columns 20 to 213. Below the middle, bands of
            // 506 / 16 = 31 rows alternate, the even ones holding a line. The line's right end
            // changes with the band: band 8 ends at 9/12 of the width, band 10 at 6/12.
            if (v < h / 10) p = packPixel(255, 28, 32, 48);
            else if (v > h * 3 / 20 && v < h * 9 / 20 && u > w / 12 && u < w * 11 / 12)
                p = packPixel(255, 255, 120 + uint32_t(80 * u / w), 60);
            else if (v > h / 2 && (v / (h / 16)) % 2 == 0 && u > w / 12 && u < w * (6 + (v / (h / 16)) % 5) / 12)
                p = packPixel(255, 150, 155, 165);
            r.pixels[std::size_t(v * w + u)] = p;
        }
    ImageFile::writePNG(r, path);
}

// The assets are made once for the suite and only read by the tests, so a test must not write to
// the folder or change a file in it.
class CompositionGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("composition-golden");
        writeScreenshot(dir / "screen.png", 234, 506);
        // Six frames at 30 per second make a clip of 0.2 s. Tests that show it draw at 0.1 s,
        // which is inside the clip; the 0.5 s used elsewhere would be past its end.
        FrameSequenceEncoder clip(dir / "clip.mov", 64, 48, 30, CompositionVideoCodec::proRes422HQ, OutputContainer::mov);
        for (int i = 0; i < 6; ++i) clip.append(testing::testFrame(64, 48, i).view(), i);
        // The clip has to be finished here, before a test opens the file.
        clip.finish();
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // One scene of 2 s unless durations are given, so a test with the default may draw at times up
    // to 2 s.
    static CompositionSpec canvas(std::vector<double> durations = {2}) {
        CompositionSpec spec = specOf(W, H, 30, durations);
        spec.background = BackgroundFill::gradient(gradient(RGBAColor(0.08, 0.1, 0.18, 1), RGBAColor(0.2, 0.24, 0.38, 1), 20));
        return spec;
    }

    // Takes the spec by value and moves it into the config, so a caller can draw the same spec
    // again at another time.
    static Raster frame(CompositionSpec spec, double t) {
        auto config = testing::configOf(std::move(spec));
        // Layers name their files relative to this folder, as in "screen.png".
        config.assetRoot = dir;
        ResolvedComposition resolved(config);
        return ImageContext(2).render(resolved.frame(t), PixelRegion{0, 0, W, H});
    }

    // Only the height is given and the width follows the picture: 0.85 × 180 = 153 pixels high
    // makes 153 × 234 / 506, about 71 pixels wide.
    static CompositionLayer screenshot(PixelPoint at, double heightFraction) {
        ImageContent image;
        image.path = "screen.png";
        image.heightFraction = heightFraction;
        image.cornerRadiusFraction = 0.08;
        return layerOf(LayerContent{image}, at);
    }

    static DeviceContent device(ScreenSource screen) {
        DeviceContent d;
        d.screen = std::move(screen);
        d.basePaddingPx = 12;
        return d;
    }

    // Static because the suite's set-up and tear-down are static and run outside any single test
    // object.
    static fs::path dir;
};
fs::path CompositionGolden::dir;

TEST_F(CompositionGolden, FillImageShapeAndVideoLayers) {
    CompositionSpec fill = canvas();
    CompositionLayer wash = layerOf(LayerContent{BackgroundFill::gradient(
        gradient(RGBAColor(0.55, 0.2, 0.85, 1), RGBAColor(1, 0.6, 0.2, 1), 60))});
    // Below 1, so the canvas gradient shows through and the golden also covers the blend.
    wash.opacity = 0.7;
    fill.scenes[0].layers.push_back(wash);
    EXPECT_TRUE(matchesGolden(frame(fill, 0.5), "composition-fill"));

    CompositionSpec images = canvas();
    images.scenes[0].layers.push_back(screenshot({90, 90}, 0.85));
    ImageContent crop;
    crop.path = "screen.png";
    crop.heightFraction = 0.45;
    // On the 234 × 506 screenshot this takes about columns 12 to 222 and rows 61 to 243, a small
    // margin around the card.
    crop.sourceRect = NormalizedRect{0.05, 0.12, 0.9, 0.36};  // the hero card
    images.scenes[0].layers.push_back(layerOf(LayerContent{crop}, {230, 90}));
    EXPECT_TRUE(matchesGolden(frame(images, 0.5), "composition-image"));

    CompositionSpec shapes = canvas();
    ShapeContent card;
    card.fill = ShapeFill::gradient(gradient(RGBAColor(0.1, 0.7, 0.9, 1), RGBAColor(0.2, 0.3, 1, 1), 90));
    // 0.35 × 320 = 112 by 0.6 × 180 = 108 pixels, almost a square.
    card.widthFraction = 0.35;
    card.heightFraction = 0.6;
    card.cornerRadiusFraction = 0.15;
    shapes.scenes[0].layers.push_back(layerOf(LayerContent{card}, {90, 90}));
    ShapeContent pill;
    pill.shape = ShapeKind::ellipse;
    pill.fill = ShapeFill::solid(RGBAColor(1, 0.85, 0.2, 1));
    pill.widthFraction = 0.3;
    pill.heightFraction = 0.2;
    shapes.scenes[0].layers.push_back(layerOf(LayerContent{pill}, {235, 55}));
    // Starts as a copy of the pill and so inherits whatever isn't set below. 0.15 × 320 = 48 by
    // 0.27 × 180 = 48.6 makes it nearly a circle.
    ShapeContent glow = pill;
    glow.shape = ShapeKind::ellipse;
    glow.fill = ShapeFill::solid(RGBAColor(1, 0.3, 0.5, 1));
    glow.widthFraction = 0.15;
    glow.heightFraction = 0.27;
    glow.blurRadiusFraction = 0.03;
    shapes.scenes[0].layers.push_back(layerOf(LayerContent{glow}, {235, 130}));
    EXPECT_TRUE(matchesGolden(frame(shapes, 0.5), "composition-shape"));

    CompositionSpec videos = canvas();
    VideoContent cover;
    cover.clip.path = "clip.mov";
    // The box is 140.8 × 126 pixels, narrower in shape than the 4:3 clip, so the way the clip is
    // fitted shows in the golden.
    cover.rect = NormalizedRect{0.04, 0.15, 0.44, 0.7};
    cover.cornerRadiusFraction = 0.12;
    videos.scenes[0].layers.push_back(layerOf(LayerContent{cover}));
    VideoContent contain = cover;
    contain.fit = VideoFit::contain;
    // 140.8 × 144 pixels. Contained at full width, the 4:3 picture is 105.6 high and leaves part
    // of the box's height empty.
    contain.rect = NormalizedRect{0.52, 0.1, 0.44, 0.8};
    contain.cornerRadiusFraction = 0;
    videos.scenes[0].layers.push_back(layerOf(LayerContent{contain}));
    EXPECT_TRUE(matchesGolden(frame(videos, 0.1), "composition-video"));
}

TEST_F(CompositionGolden, TextLayersMidEntryAndAtRest) {
    CompositionSpec spec = canvas();
    TextContent headline;
    headline.text = "Ship reels in minutes";
    headline.sizeFraction = 0.13;
    headline.maxWidthFraction = 0.6;
    headline.alignment = "left";
    EmphasisSpan reels;
    // Word indices count from zero, so 1 is "reels".
    reels.wordIndices = {1};
    reels.token = EmphasisToken::highlight;
    reels.style.textColor = RGBAColor(0.1, 0.1, 0.2, 1);
    reels.style.highlightColor = RGBAColor(1, 0.8, 0.3, 1);
    headline.emphasis = {reels};
    headline.shadow = TextShadow{};
    KineticPresetRef pop;
    pop.preset = "word-pop";
    headline.kinetic.value = pop;
    spec.scenes[0].layers.push_back(layerOf(LayerContent{headline}, {110, 70}));
    TextContent spaced;
    // Tracking splits each word into letters: the emphasis still takes the
    // whole second word.
    spaced.text = "NEW drop";
    EmphasisSpan drop;
    drop.wordIndices = {1};
    drop.style.textColor = RGBAColor(0.3, 0.9, 1, 1);
    spaced.emphasis = {drop};
    spaced.sizeFraction = 0.08;
    spaced.trackingEm = 0.4;
    spaced.color = RGBAColor(1, 0.8, 0.3, 1);
    spec.scenes[0].layers.push_back(layerOf(LayerContent{spaced}, {230, 145}));
    // The same spec is drawn twice: at 0.25 s while the entry is still running, and at 1.5 s once
    // the words have settled.
    EXPECT_TRUE(matchesGolden(frame(spec, 0.25), "composition-text-entry"));
    EXPECT_TRUE(matchesGolden(frame(spec, 1.5), "composition-text"));
}

TEST_F(CompositionGolden, FlatDeviceWithStillClipAndFade) {
    CompositionSpec still = canvas();
    still.scenes[0].layers.push_back(layerOf(LayerContent{device(ScreenSource::still("screen.png"))}));
    EXPECT_TRUE(matchesGolden(frame(still, 0.5), "composition-device-still"));

    CompositionSpec clip = canvas();
    VideoClip video;
    video.path = "clip.mov";
    DeviceContent moved = device(ScreenSource::video(video));
    moved.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {-0.4, 0.05}, 0.75)}, 0.9, 0.85);
    clip.scenes[0].layers.push_back(layerOf(LayerContent{moved}));
    // Shares the scene with the moved device, so one golden covers both kinds of layer together.
    clip.scenes[0].layers.push_back(screenshot({250, 90}, 0.7));
    EXPECT_TRUE(matchesGolden(frame(clip, 0.1), "composition-device-clip"));

    CompositionSpec fade = canvas();
    DeviceContent fading = device(ScreenSource::still("screen.png"));
    // Each key sets one field and leaves the other at its default. The frame at 0.6 s lies between
    // the two keys, so the screen is caught part-way through the fade.
    CompositionKeyframe on, off;
    on.value = 1;
    off.t = 1;
    fading.screenOpacity = {on, off};
    fade.scenes[0].layers.push_back(layerOf(LayerContent{fading}));
    EXPECT_TRUE(matchesGolden(frame(fade, 0.6), "composition-device-fade"));
}

TEST_F(CompositionGolden, EachFinishStep) {
    // Builds a fresh spec on each call, so no step carries over into the next golden. The change
    // has to run before push_back, which stores a copy of the layer.
    auto with = [](auto change) {
        CompositionSpec spec = canvas();
        CompositionLayer layer = screenshot({160, 90}, 0.8);
        change(layer);
        spec.scenes[0].layers.push_back(layer);
        return spec;
    };
    // A track with a single keyframe holds its value, so the time at which the frame is drawn
    // doesn't alter it.
    auto track = [](AnimProperty p, double v) {
        CompositionKeyframe k;
        k.value = v;
        return PropertyTrack{p, {k}};
    };
    EXPECT_TRUE(matchesGolden(frame(with([](CompositionLayer& l) {
                                         l.effects = {LayerEffect{LayerEffect::ColorControls{0.05, 1.2, 0}},
                                                      LayerEffect{LayerEffect::Vignette{1.5, 1}}};
                                     }),
                                     0.5),
                              "composition-finish-effects"));
    EXPECT_TRUE(matchesGolden(frame(with([](CompositionLayer& l) {
                                         KineticPhase enter;
                                         // The phase lasts 1 s and is drawn at 0.4 s, so each of
                                         // the changes below is only partly undone.
                                         enter.durationSec = 1;
                                         enter.offset = {0.2, 0.1};
                                         enter.scale = 0.5;
                                         enter.rotationDeg = {0, 0, -30};
                                         enter.opacity = 0.2;
                                         enter.blurRadiusFraction = 0.01;
                                         l.enter = enter;
                                     }),
                                     0.4),
                              "composition-finish-enter"));
    EXPECT_TRUE(matchesGolden(frame(with([&](CompositionLayer& l) {
                                         // Track offsets are in canvas heights on both axes: x of
                                         // −0.2 moves the layer 0.2 × 180 = 36 pixels left, not
                                         // 64.
                                         l.tracks = {track(AnimProperty::rotationDeg, 20),
                                                     track(AnimProperty::skewXDeg, 15),
                                                     track(AnimProperty::scaleX, 1.4), track(AnimProperty::x, -0.2)};
                                     }),
                                     0.5),
                              "composition-finish-transform"));
    // A radius of 0.012 × 180 = 2.16 pixels.
    EXPECT_TRUE(matchesGolden(frame(with([&](CompositionLayer& l) { l.tracks = {track(AnimProperty::blur, 0.012)}; }), 0.5),
                              "composition-finish-blur"));
    EXPECT_TRUE(matchesGolden(frame(with([&](CompositionLayer& l) { l.opacity = 0.45; }), 0.5),
                              "composition-finish-opacity"));
}

TEST_F(CompositionGolden, EveryTransitionHalfWay) {
    // The styles are listed by hand: a new one is not drawn until it is added here. The golden's
    // name is built from the enum name, so renaming a style there needs a renamed golden too.
    for (TransitionStyle style : {TransitionStyle::flip, TransitionStyle::wipe, TransitionStyle::push,
                                  TransitionStyle::crossZoom, TransitionStyle::dreamyZoom, TransitionStyle::crosswarp,
                                  TransitionStyle::ripple, TransitionStyle::fade}) {
        CompositionSpec spec = canvas({1, 1});
        ShapeContent disc;
        disc.shape = ShapeKind::ellipse;
        disc.fill = ShapeFill::solid(RGBAColor(1, 0.75, 0.2, 1));
        disc.widthFraction = 0.3;
        disc.heightFraction = 0.5;
        spec.scenes[0].layers.push_back(layerOf(LayerContent{disc}, {110, 90}));
        spec.scenes[1].background =
            BackgroundFill::gradient(gradient(RGBAColor(0.9, 0.35, 0.45, 1), RGBAColor(0.35, 0.15, 0.6, 1), 135));
        spec.scenes[1].layers.push_back(screenshot({200, 90}, 0.85));
        SceneTransition t;
        t.style = style;
        t.durationSec = 0.5;
        // Set on the scene that is leaving. The two scenes overlap for its length, so the second
        // begins at 1 − 0.5 = 0.5 s.
        spec.scenes[0].transition = t;
        // Scene 1 starts at 0.5 s: half way through at 0.75 s.
        const std::string name = "composition-transition-" + std::string(enumName(style));
        EXPECT_TRUE(matchesGolden(frame(spec, 0.75), name)) << name;
    }
}

}  // namespace
}  // namespace klipo
