#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>

#include "core/support/Failure.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionLayerPose.hpp"
#include "render/composition/ResolvedComposition.hpp"

namespace klipo {
namespace {

const ImageRect kCanvas = ImageRect::xywh(0, 0, 1920, 1080);
constexpr double H = 1080;

// A 100 × 100 square centred on the anchor (960, 540).
Image square() { return Image::constant(RGBAColor::white).cropped(ImageRect::xywh(910, 490, 100, 100)); }

ResolvedCompositionLayer layerWith(CompositionLayer doc, double windowEnd = 3) {
    return ResolvedCompositionLayer{std::move(doc), nullptr, {0, windowEnd}, {960, 540}};
}

CompositionKeyframe key(double t, double v) {
    CompositionKeyframe k;
    k.t = t;
    k.value = v;
    return k;
}

CompositionLayer tracked(AnimProperty p, double value) {
    CompositionLayer doc;
    doc.tracks.push_back(PropertyTrack{p, {key(0, value)}});
    return doc;
}

void expectRect(const ImageRect& actual, const ImageRect& expected) {
    EXPECT_NEAR(actual.minX, expected.minX, 1e-6);
    EXPECT_NEAR(actual.minY, expected.minY, 1e-6);
    EXPECT_NEAR(actual.maxX, expected.maxX, 1e-6);
    EXPECT_NEAR(actual.maxY, expected.maxY, 1e-6);
}

TEST(LayerFinish, PlainLayerIsOnlyCutToTheCanvas) {
    auto finished = layerWith({}).finish(square(), 0.5, H, kCanvas);
    ASSERT_TRUE(finished);
    expectRect(finished->extent(), square().extent());
    // Content reaching past the canvas is cut at its edge.
    Image wide = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(-50, -50, 3000, 100));
    expectRect(layerWith({}).finish(wide, 0, H, kCanvas)->extent(), ImageRect::xywh(0, 0, 1920, 50));
}

TEST(LayerFinish, TrackOffsetsAreCanvasHeightsOnBothAxes) {
    struct Case {
        AnimProperty property;
        double value;
        double dx, dy;  // canvas pixels, y up
    } cases[] = {{AnimProperty::x, 0.1, 108, 0}, {AnimProperty::y, 0.1, 0, -108}, {AnimProperty::x, -0.05, -54, 0}};
    for (const Case& c : cases) {
        auto finished = layerWith(tracked(c.property, c.value)).finish(square(), 1, H, kCanvas);
        ASSERT_TRUE(finished);
        expectRect(finished->extent(), ImageRect::xywh(910 + c.dx, 490 + c.dy, 100, 100));
    }
}

TEST(LayerFinish, OpacityAtOrBelowOneThousandthDrawsNothing) {
    EXPECT_FALSE(layerWith(tracked(AnimProperty::opacity, 0.001)).finish(square(), 0, H, kCanvas));
    CompositionLayer faint;
    faint.opacity = 0.0005;
    faint.effects.push_back(LayerEffect{LayerEffect::Blur{}});
    EXPECT_FALSE(layerWith(faint).finish(square(), 0, H, kCanvas));
    EXPECT_TRUE(layerWith(tracked(AnimProperty::opacity, 0.0011)).finish(square(), 0, H, kCanvas));
}

TEST(LayerFinish, EnterPhaseOffsetEasesIntoPlace) {
    CompositionLayer doc;
    KineticPhase enter;
    enter.durationSec = 0.5;
    enter.offset = {0, 0.05};
    doc.enter = enter;
    const ResolvedCompositionLayer L = layerWith(doc);
    struct Case {
        double t, lower;
    } cases[] = {{0, 54}, {0.25, 27}, {0.5, 0}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        expectRect(L.finish(square(), c.t, H, kCanvas)->extent(), ImageRect::xywh(910, 490 - c.lower, 100, 100));
    }
}

TEST(LayerFinish, EnterScaleStartsSmallAndScaleZeroLeavesTheSize) {
    CompositionLayer doc;
    KineticPhase enter;
    enter.durationSec = 1;
    enter.scale = 0.5;
    doc.enter = enter;
    expectRect(layerWith(doc).finish(square(), 0, H, kCanvas)->extent(), ImageRect::xywh(935, 515, 50, 50));
    doc.enter->scale = 0;
    expectRect(layerWith(doc).finish(square(), 0, H, kCanvas)->extent(), square().extent());
}

TEST(LayerFinish, EnterOpacityBelowZeroFadesInFromTransparentAsZeroDoes) {
    for (double opacity : {-1.0, 0.0}) {
        CompositionLayer doc;
        KineticPhase enter;
        enter.durationSec = 1;
        enter.opacity = opacity;
        doc.enter = enter;
        EXPECT_FALSE(layerWith(doc).finish(square(), 0, H, kCanvas)) << opacity;
        EXPECT_TRUE(layerWith(doc).finish(square(), 0.5, H, kCanvas)) << opacity;
    }
}

TEST(LayerFinish, ScaleTrackOfZeroDrawsAtOneThousandthAboutTheAnchor) {
    auto finished = layerWith(tracked(AnimProperty::scale, 0)).finish(square(), 0, H, kCanvas);
    ASSERT_TRUE(finished);
    expectRect(finished->extent(), ImageRect::xywh(959.95, 539.95, 0.1, 0.1));
}

TEST(LayerFinish, RotationTurnsClockwiseOnScreenAboutThePosition) {
    // A bar from the anchor to the right turns a quarter clockwise: it then
    // hangs below the anchor (lower canvas y).
    Image bar = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(960, 530, 200, 20));
    auto finished = layerWith(tracked(AnimProperty::rotationDeg, 90)).finish(bar, 0, H, kCanvas);
    ASSERT_TRUE(finished);
    expectRect(finished->extent(), ImageRect::xywh(950, 340, 20, 200));
}

TEST(LayerFinish, ExitPhaseAppliesOnlyInItsLastSecondAndFullyAtTheEnd) {
    CompositionLayer doc;
    KineticPhase exit;
    exit.durationSec = 1;
    exit.offset = {0.1, 0};
    exit.opacity = 0.5;
    doc.exit = exit;
    const ResolvedCompositionLayer L = layerWith(doc, 3);
    expectRect(L.finish(square(), 2, H, kCanvas)->extent(), square().extent());
    expectRect(L.finish(square(), 3, H, kCanvas)->extent(), ImageRect::xywh(1018, 490, 100, 100));
    // Infinite window: no end to run back from.
    const ResolvedCompositionLayer endless = layerWith(doc, std::numeric_limits<double>::infinity());
    expectRect(endless.finish(square(), 1e9, H, kCanvas)->extent(), square().extent());
}

TEST(LayerFinish, BlurBelowFiveTenThousandthsIsIgnoredAndAboveReachesThreeRadii) {
    expectRect(layerWith(tracked(AnimProperty::blur, 0.0004)).finish(square(), 0, H, kCanvas)->extent(),
               square().extent());
    // r = 10.8 px: the blurred square reaches 32.4 px beyond its extent.
    expectRect(layerWith(tracked(AnimProperty::blur, 0.01)).finish(square(), 0, H, kCanvas)->extent(),
               ImageRect::xywh(910 - 32.4, 490 - 32.4, 164.8, 164.8));
    // ... but never beyond the canvas.
    Image corner = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(0, 0, 50, 50));
    expectRect(layerWith(tracked(AnimProperty::blur, 0.01)).finish(corner, 0, H, kCanvas)->extent(),
               ImageRect::xywh(0, 0, 82.4, 82.4));
}

TEST(LayerFinish, SkewAndAxisScalesComposeAboutTheAnchor) {
    CompositionLayer doc;
    doc.tracks = {PropertyTrack{AnimProperty::scaleX, {key(0, 2)}}, PropertyTrack{AnimProperty::scaleY, {key(0, 0.5)}}};
    expectRect(layerWith(doc).finish(square(), 0, H, kCanvas)->extent(), ImageRect::xywh(860, 515, 200, 50));
    // A 45° x-skew shears the top right and the bottom left by half the height.
    expectRect(layerWith(tracked(AnimProperty::skewXDeg, 45)).finish(square(), 0, H, kCanvas)->extent(),
               ImageRect::xywh(860, 490, 200, 100));
}

// A picture is kept no larger than the layer ever shows it: the most any
// moment of its window stretches it, in any direction.
TEST(LayerFinish, LargestScaleIsTheMostAnyMomentStretchesTheLayer) {
    auto ramp = [](AnimProperty p, std::vector<std::pair<double, double>> keys) {
        CompositionLayer doc;
        PropertyTrack track{p, {}};
        for (auto [t, v] : keys) track.keyframes.push_back(key(t, v));
        doc.tracks.push_back(track);
        return doc;
    };
    auto phase = [](double scale, bool enter) {
        CompositionLayer doc;
        KineticPhase p;
        p.durationSec = 0.5;
        p.scale = scale;
        (enter ? doc.enter : doc.exit) = p;
        return doc;
    };
    CompositionLayer turned = tracked(AnimProperty::rotationDeg, 40);
    CompositionLayer axes = tracked(AnimProperty::scaleX, 2);
    axes.tracks.push_back(PropertyTrack{AnimProperty::scaleY, {key(0, 0.5)}});
    struct Case {
        const char* name;
        CompositionLayer layer;
        double largest;
    };
    const Case cases[] = {
        {"still", CompositionLayer{}, 1},
        {"turned only", turned, 1},
        {"a scale track peaking between its ends", ramp(AnimProperty::scale, {{0, 1}, {1, 3}, {2, 1.5}}), 3},
        {"shrinking only", ramp(AnimProperty::scale, {{0, 0.5}, {2, 0.25}}), 0.5},
        {"popping in from half its size", phase(0.5, true), 1},
        {"leaving twice its size", phase(2, false), 2},
        {"one axis doubled, the other halved", axes, 2},
        // [[1, tan 45°], [0, 1]] stretches its diagonal by the golden ratio.
        {"skewed", tracked(AnimProperty::skewXDeg, 45), (1 + std::sqrt(5.0)) / 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CompositionLayerPose::largestScale(c.layer, 3), c.largest, 1e-9) << c.name;
}

// The most a layer is stretched between its keyframes, found by reading its
// pose at 200,000 moments and at every keyframe.
double stretchedMostAtManyMoments(const CompositionLayer& layer, double length) {
    auto stretch = [&](double t) {
        const ImageTransform m = CompositionLayerPose::at(layer, t, length).transform({0, 0}, 1);
        const double a = m.m[0], c = m.m[1], b = m.m[3], d = m.m[4];
        const double s = a * a + b * b + c * c + d * d, det = a * d - b * c;
        return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
    };
    double most = std::max(stretch(0), stretch(length));
    for (int i = 0; i <= 200'000; ++i) most = std::max(most, stretch(length * i / 2e5));
    for (const PropertyTrack& track : layer.tracks)
        for (const CompositionKeyframe& k : track.keyframes) most = std::max(most, stretch(k.t));
    return most;
}

// Where an eased change overshoots, the layer is at its largest between two
// keyframes, however close together they are: that moment is found, not
// only the moments a fixed rate of samples lands on.
TEST(LayerFinish, LargestScaleFindsAnOvershootBetweenKeyframes) {
    // Progress y(s) = 7.5 s (1 − s) + s³ peaks where 3s² − 15s + 7.5 = 0,
    // a little past halfway and past 2: the scale, blended in log space,
    // goes past 4 within 5 ms.
    CompositionKeyframe overshoot = key(0.005, 2);
    overshoot.ease = TimingCurve::bezier(0.3, 2.5, 0.7, 2.5);
    CompositionLayer quick;
    quick.tracks.push_back(PropertyTrack{AnimProperty::scale, {key(0, 1), overshoot}});
    const double s = (15 - std::sqrt(135.0)) / 6;
    EXPECT_NEAR(CompositionLayerPose::largestScale(quick, 1), std::pow(2, 7.5 * s * (1 - s) + s * s * s), 1e-6);

    // A lively spring on the x scale, at its largest in its first swing,
    // while a skew eases in and a phase enlarges the layer on its way out.
    CompositionKeyframe sprung = key(0.9, 1.5);
    sprung.ease = TimingCurve::spring(0.05, 0.2);
    CompositionKeyframe skewed = key(0.8, 8);
    skewed.ease = TimingCurve::bezier(0.5, -0.8, 0.5, 1.8);
    CompositionLayer lively;
    lively.tracks = {PropertyTrack{AnimProperty::scaleX, {key(0.02, 1), sprung}},
                     PropertyTrack{AnimProperty::skewYDeg, {key(0.1, 0), skewed}}};
    KineticPhase out;
    out.durationSec = 0.3;
    out.scale = 1.05;
    lively.exit = out;
    const double most = stretchedMostAtManyMoments(lively, 1);
    EXPECT_NEAR(CompositionLayerPose::largestScale(lively, 1), most, 1e-5 * most);
}

TEST(LayerFinish, LargestScaleEndsOnceAStopIsAsked) {
    CompositionLayer layer;
    layer.tracks.push_back(PropertyTrack{AnimProperty::scale, {key(0, 1), key(600, 2)}});
    std::stop_source stop;
    stop.request_stop();
    try {
        CompositionLayerPose::largestScale(layer, 600, stop.get_token());
        FAIL() << "measured all the same";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "The render was cancelled.");
    }
}

// Tracks of many keyframes, some out of order or on the same moment, a
// first track of a property that decides over a second, read as each
// moment of the pose reads them.
TEST(LayerFinish, LargestScaleReadsManyKeyframesAsThePoseDoes) {
    CompositionLayer layer;
    const AnimProperty properties[] = {AnimProperty::scale, AnimProperty::scaleX, AnimProperty::scaleY,
                                       AnimProperty::skewXDeg, AnimProperty::skewYDeg, AnimProperty::rotationDeg};
    const TimingCurve curves[] = {TimingCurve::linear(), TimingCurve::bezier(0.2, -0.6, 0.6, 1.7),
                                  TimingCurve::spring(0.3, 0.4), TimingCurve::bezier(0.42, 0, 0.58, 1)};
    for (std::size_t p = 0; p < std::size(properties); ++p) {
        PropertyTrack track{properties[p], {}};
        for (int i = 0; i < 60; ++i) {
            const bool skew = properties[p] == AnimProperty::skewXDeg || properties[p] == AnimProperty::skewYDeg;
            const double wobble = std::sin(1.7 * i + double(p));
            CompositionKeyframe k = key(0.05 * i + 0.01 * double(p), skew ? 15 * wobble : 1 + 0.4 * wobble);
            k.ease = curves[(i + p) % std::size(curves)];
            track.keyframes.push_back(k);
        }
        std::swap(track.keyframes[20].t, track.keyframes[21].t);
        track.keyframes[40].t = track.keyframes[39].t;
        layer.tracks.push_back(track);
    }
    layer.tracks.push_back(PropertyTrack{AnimProperty::scale, {key(0, 9)}});
    const double most = stretchedMostAtManyMoments(layer, 3);
    EXPECT_NEAR(CompositionLayerPose::largestScale(layer, 3), most, 1e-5 * most);
}

}  // namespace
}  // namespace klipo
