/*
 * Checks each formation's builder through the public expander, comparing layer counts, ids, key
 * times and key values with numbers worked out by hand. run() expands a preset on a one-device
 * source layer, and the small accessors reach into a clone's 3D scene or placement track. Each
 * test begins with default parameters, then changes one or a few to show a cap, a floor, a mirror
 * image or an input that has no effect. Key indexes matter throughout, because tests address keys
 * and layers by position.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {
namespace {

using Dir = DeviceMotionDirection;
using P = DeviceChoreographyPreset;

// The argument order differs from the constructor's, so that the values varied most come first and
// the rest can be left out. Called with no arguments it gives the default parameters: stagger
// 0.14, intensity 1 and spread 1, moving forward, with duration and count left to the preset.
DeviceChoreographyParams params(std::optional<double> duration = std::nullopt, std::optional<std::int64_t> count = {},
                                double stagger = 0.14, Dir dir = Dir::forward, double intensity = 1.0,
                                double spread = 1.0) {
    return DeviceChoreographyParams(duration, intensity, dir, count, spread, stagger);
}

CompositionLayer phone(std::optional<std::string> id = "hero", ScreenSource screen = ScreenSource::still("s.png")) {
    CompositionLayer layer;
    layer.id = std::move(id);
    DeviceContent device;
    device.screen = std::move(screen);
    layer.content.value = std::move(device);
    return layer;
}

// GoogleTest's ASSERT macros need a function returning void, so a refused expansion is recorded
// with EXPECT and an empty choreography is returned. The ASSERT_EQ on layers.size() that follows
// most calls then ends the test before a layer is indexed.
DeviceChoreography run(P preset, const DeviceChoreographyParams& p, const CompositionLayer& source = phone(),
                       CompositionOutput output = {}) {
    auto result = DeviceChoreographyExpander::expand(preset, source, output, p);
    EXPECT_TRUE(result);
    return result.value_or(DeviceChoreography{});
}

// These accessors dereference without checking, so the layer must hold a device, and for scene()
// and placement() also a 3D scene or a placement. They return references into the layer, which is
// why the tests keep each choreography in a named variable.
const DeviceContent& device(const CompositionLayer& layer) { return *layer.content.asDevice(); }
const DeviceScene3D& scene(const CompositionLayer& layer) { return *device(layer).scene3D; }
const std::vector<DevicePlacementKeyframe>& placement(const CompositionLayer& layer) {
    return device(layer).placement->track;
}

TEST(DeviceChoreographyBuildersTests, OrbitCarouselPhasesAndTiming) {
    const DeviceChoreography orbit = run(P::orbitCarousel, params());
    ASSERT_EQ(orbit.layers.size(), 5u);
    EXPECT_EQ(orbit.durationSec, 4.0);
    const CompositionLayer& first = orbit.layers[0];
    // Clone 0 has phase 0, so at t = 0 its sine term vanishes: no sideways offset and no yaw, only
    // the constant 5° pitch.
    EXPECT_EQ(scene(first).poseTrack[0].tiltDegrees, (Vector3{5, 0, 0}));
    EXPECT_EQ(placement(first)[0].offset, (NormalizedVec2{0, 0.1}));
    EXPECT_DOUBLE_EQ(placement(first)[0].scale, 0.62);
    EXPECT_DOUBLE_EQ(scene(first).depthTrack[0].value, 0.82);
    std::vector<double> times;
    for (const auto& k : scene(first).poseTrack) times.push_back(k.tSec);
    // The five pose keys split the duration into quarters: 4.0 / 4 gives one key per second.
    EXPECT_EQ(times, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(scene(first).fovDegrees, 24);
    EXPECT_EQ(scene(first).motionBlur, 0.42);
    EXPECT_EQ(device(first).placement->responseSec, 0.48);

    // Phase 72°: the second clone starts to the right of the first.
    EXPECT_NEAR(placement(orbit.layers[1])[0].offset.x, 0.46 * std::sin(2 * M_PI / 5), 1e-12);

    // Key times follow the requested duration instead of staying at whole seconds: 8.0 / 4 puts a
    // key every 2 s.
    const DeviceChoreography slow = run(P::orbitCarousel, params(8.0));
    times.clear();
    for (const auto& k : placement(slow.layers[0])) times.push_back(k.tSec);
    EXPECT_EQ(times, (std::vector<double>{0, 2, 4, 6, 8}));

    // At t = 1 the angle is +90° forward and −90° reversed.
    EXPECT_NEAR(placement(orbit.layers[0])[1].offset.x, 0.46, 1e-12);
    const DeviceChoreography reversed = run(P::orbitCarousel, params({}, {}, 0.14, Dir::reversed));
    EXPECT_NEAR(placement(reversed.layers[0])[1].offset.x, -0.46, 1e-12);
    // The yaw opposes the sideways offset: at its leftmost point, x = −0.46, the reversed clone is
    // turned by +38°.
    EXPECT_NEAR(scene(reversed.layers[0]).poseTrack[1].tiltDegrees.y, 38, 1e-12);
}

TEST(DeviceChoreographyBuildersTests, FanDeckSpreadsFromTheMiddle) {
    const DeviceChoreography fan = run(P::fanDeck, params());
    ASSERT_EQ(fan.layers.size(), 4u);
    // u = −1, −1/3, 1/3, 1: the inner clones are larger and lifted further.
    const double S_outer = 0.34, S_inner = 0.34 + 0.11 * (2.0 / 3);
    // Key 3 is read once the fan is open. The scale there is 0.34 + 0.11 · (1 − |u|), so at u = −1
    // the second term is zero and the outer clone keeps 0.34, while u = −1/3 gives about 0.413.
    EXPECT_DOUBLE_EQ(placement(fan.layers[0])[3].scale, S_outer);
    EXPECT_DOUBLE_EQ(placement(fan.layers[1])[3].scale, S_inner);
    EXPECT_DOUBLE_EQ(placement(fan.layers[1])[3].offset.x, 0.4 * (-1.0 / 3));
    EXPECT_DOUBLE_EQ(placement(fan.layers[1])[3].offset.y, -0.09 * (2.0 / 3));
    // Smaller y is higher on the canvas, so the more negative offset of clone 1 means the greater
    // lift.
    EXPECT_LT(placement(fan.layers[1])[3].offset.y, placement(fan.layers[0])[3].offset.y);
    EXPECT_EQ(scene(fan.layers[2]).poseTrack[0].tiltDegrees, (Vector3{13, 4 - 72, -5}));

    // A 0.3 stagger is capped at 0.1 per clone: clone 2 leaves the stack at 0.2 + 0.28.
    const DeviceChoreography staggered = run(P::fanDeck, params({}, {}, 0.3));
    EXPECT_EQ(placement(staggered.layers[2])[1].tSec, 0.48);
}

TEST(DeviceChoreographyBuildersTests, ColorwayDominoFlipsInTurnWithItsPalette) {
    const DeviceChoreography domino = run(P::colorwayDomino, params());
    ASSERT_EQ(domino.layers.size(), 5u);
    // Each flip starts one default stagger after the one before, 0.55 + 0.14 · i. EXPECT_EQ can
    // compare these decimals exactly because start times are rounded to thousandths, as the
    // expected value for eight clones below also shows.
    const double starts[] = {0.55, 0.69, 0.83, 0.97, 1.11};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scene(domino.layers[i]).poseTrack[1].tSec, starts[i]);
    EXPECT_DOUBLE_EQ(scene(domino.layers[0]).motionBlur, 0.95);

    // Eight clones at a stagger of 0.5 would start the last flip at 0.55 + 3.5 = 4.05. The stagger
    // is held to 1.6 / 7 instead, so that all the starts fit in 1.6 s and the last one comes at
    // 2.15.
    const DeviceChoreography eight = run(P::colorwayDomino, params({}, 8, 0.5));
    ASSERT_EQ(eight.layers.size(), 8u);
    EXPECT_EQ(scene(eight.layers[7]).poseTrack[1].tSec, std::round((0.55 + 1.6 / 7 * 7) * 1000) / 1000);
    // The tint has to be the last effect on the layer: std::get throws if the last one is of
    // another kind.
    auto tint = [](const CompositionLayer& layer) { return std::get<LayerEffect::Tint>(layer.effects.back().value); };
    // The palette has five colours and then repeats, so clone 5 wears the colour of clone 0.
    EXPECT_EQ(tint(eight.layers[5]).color, tint(eight.layers[0]).color);
    EXPECT_EQ(tint(eight.layers[0]).color, RGBAColor(0.96, 0.45, 0.18, 1.0));
    EXPECT_EQ(tint(eight.layers[0]).intensity, 0.1);
}

TEST(DeviceChoreographyBuildersTests, DepthWaveCapsItsStagger) {
    const DeviceChoreography wave = run(P::depthWave, params({}, {}, 0.5));
    ASSERT_EQ(wave.layers.size(), 5u);
    EXPECT_EQ(scene(wave.layers[2]).depthTrack[1].tSec, 1.18);  // 0.62 + 2 × 0.28
    // Clone 2 is the middle one of five, so u = 0.
    EXPECT_DOUBLE_EQ(scene(wave.layers[2]).depthTrack[1].value, 0.76);
    // The number in a clone's id counts from 1 while the layer index counts from 0.
    EXPECT_EQ(wave.layers[4].id, "hero-wave-5");

    // Offsets multiply left to right, 0.23 · spread · u, so the last bit matches
    // on every machine; 0.23 · (spread · u) differs for spread 1.3 and u = −0.6.
    const DeviceChoreography six = run(P::depthWave, params({}, 6, 0.14, Dir::forward, 1.0, 1.3));
    // Clone 1 of six has u = 0.4 − 1 = −0.6. Key 0 then lies at about −0.195 and key 1 at about
    // −0.179, so the clone moves slightly inwards. Both are compared with EXPECT_EQ, since a
    // tolerance would hide a change in the order of multiplication.
    const double u = 2.0 * 1 / 5 - 1;
    EXPECT_EQ(placement(six.layers[1])[1].offset.x, 0.23 * 1.3 * u);
    EXPECT_EQ(placement(six.layers[1])[0].offset.x, 0.25 * 1.3 * u);
}

TEST(DeviceChoreographyBuildersTests, EcosystemHandoffRelaysAndReportsTheLastExit) {
    const DeviceChoreography three = run(P::ecosystemHandoff, params());
    ASSERT_EQ(three.layers.size(), 3u);
    const double starts[] = {0, 0.75, 1.5};
    for (int i = 0; i < 3; ++i) {
        // With three devices the step is 0.75 and each stays 2.1 s, so neighbours overlap by 1.35
        // s during the relay.
        EXPECT_DOUBLE_EQ(three.layers[i].fromSec, starts[i]);
        EXPECT_DOUBLE_EQ(*three.layers[i].durationSec, 2.1);
        ASSERT_EQ(three.layers[i].tracks.size(), 1u);
        EXPECT_EQ(three.layers[i].tracks[0].property, AnimProperty::opacity);
    }
    // The reported duration is the last exit: 1.5 + 2.1 = 3.6.
    EXPECT_EQ(three.durationSec, 3.6);
    EXPECT_EQ(placement(three.layers[1])[1].scale, 0.72);

    const DeviceChoreography five = run(P::ecosystemHandoff, params({}, 5));
    EXPECT_EQ(placement(five.layers[4])[1].scale, 0.52);
    EXPECT_EQ(five.durationSec, 3.6);

    // The 0.48 floor on the step: the formation lasts until the last device leaves.
    struct Case {
        // Eight devices need seven steps of 0.48, which is 3.36, and the last one stays another
        // 1.2 s: 4.56. Seven devices need six steps: 2.88 + 1.2 = 4.08.
        std::int64_t n;
        double end;
    } floors[] = {{2, 3.63}, {7, 4.08}, {8, 4.56}};
    for (const Case& c : floors) EXPECT_NEAR(run(P::ecosystemHandoff, params({}, c.n)).durationSec, c.end, 1e-9) << c.n;
    // At 7.2 s the end is 9.12, twice the 4.56 of eight devices at the natural duration. The floor
    // on the step therefore scales with the duration and is not a fixed 0.48 s.
    EXPECT_NEAR(run(P::ecosystemHandoff, params(7.2, 8)).durationSec, 9.12, 1e-9);

    // Intensity, spread and stagger play no part.
    EXPECT_EQ(run(P::ecosystemHandoff, params({}, {}, 0.5, Dir::forward, 1.6, 0.3)), three);
}

TEST(DeviceChoreographyBuildersTests, InfiniteTunnelLaunchesFlights) {
    const DeviceChoreography tunnel = run(P::infiniteTunnel, params());
    ASSERT_EQ(tunnel.layers.size(), 6u);
    // A flight takes 1.76 s, which is 0.55 of the 3.2 s over which the six launches are spread.
    EXPECT_NEAR(*tunnel.layers[0].durationSec, 1.76, 1e-12);
    EXPECT_NEAR(tunnel.layers[1].fromSec, 3.2 / 6, 1e-12);
    // The sixth flight leaves at 3.2 − 3.2 / 6, about 2.667, and needs 1.76 s more, so the
    // formation ends at about 4.427, well after the 3.2 s.
    EXPECT_NEAR(tunnel.durationSec, 3.2 - 3.2 / 6 + 1.76, 1e-12);
    EXPECT_EQ(scene(tunnel.layers[0]).poseTrack.back().tSec, 1.76);
    EXPECT_DOUBLE_EQ(placement(tunnel.layers[0]).back().scale, 3.65);

    const DeviceChoreography two = run(P::infiniteTunnel, params(2.0, 2));
    // Two flights over 2 s each last the full 2 s; the 0.55 share seen with six flights would give
    // only 1.1 s.
    EXPECT_EQ(*two.layers[0].durationSec, 2);
    // Launch spacing comes from duration and count, so a different stagger must leave the result
    // identical.
    EXPECT_EQ(run(P::infiniteTunnel, params({}, {}, 0.5)), tunnel);
}

TEST(DeviceChoreographyBuildersTests, UiBurstSendsScreenSlicesOutAsCards) {
    // The canvas size is given here because the cards are placed in pixels: their base position is
    // the centre, 1920 / 2 and 1080 / 2. Layer 0 is the phone, so card i is layer i.
    const DeviceChoreography burst = run(P::uiBurst, params(), phone(), CompositionOutput{1920, 1080, 60});
    ASSERT_EQ(burst.layers.size(), 5u);
    EXPECT_EQ(burst.layers[0].id, "hero-burst-phone");
    const double sliceY[] = {0, 0.20, 0.47, 0.74};
    for (int i = 1; i <= 4; ++i) {
        const CompositionLayer& card = burst.layers[i];
        EXPECT_EQ(card.id, "hero-burst-card-" + std::to_string(i));
        EXPECT_EQ(card.position, (PixelPoint{960, 540}));
        EXPECT_EQ(card.durationSec, 3.2);
        // The order of the tracks is part of what is tested: opacity, x, y, scale, rotation. The
        // checks further down index them by position.
        ASSERT_EQ(card.tracks.size(), 5u);
        const ImageContent* image = card.content.asImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->path, "s.png");
        EXPECT_EQ(image->sourceRect->y, sliceY[i - 1]);
        ASSERT_EQ(card.effects.size(), 1u);
        EXPECT_EQ(card.effects[0], (LayerEffect{LayerEffect::Glow{0.14, 0.004}}));
    }

    // The phone turns to face the viewer and steps aside while the cards are out.
    const CompositionLayer& phoneLayer = burst.layers[0];
    std::vector<double> poseTimes, placementTimes, depthTimes;
    for (const auto& k : scene(phoneLayer).poseTrack) poseTimes.push_back(k.tSec);
    for (const auto& k : placement(phoneLayer)) placementTimes.push_back(k.tSec);
    for (const auto& k : scene(phoneLayer).depthTrack) depthTimes.push_back(k.tSec);
    EXPECT_EQ(poseTimes, (std::vector<double>{0, 0.72, 1.08, 2.35, 2.75, 3.2}));
    EXPECT_EQ(placementTimes, (std::vector<double>{0, 1.08, 2.35, 3.2}));
    // Depth and placement share their key times, so the phone moves back and aside in step. The
    // pose has two extra keys, at 0.72 and 2.75.
    EXPECT_EQ(depthTimes, placementTimes);
    EXPECT_EQ(placement(phoneLayer)[1].offset, (NormalizedVec2{-0.105, 0.04}));
    EXPECT_EQ(scene(phoneLayer).depthTrack.back().value, 0.32);
    EXPECT_EQ(scene(phoneLayer).fovDegrees, 24);
    EXPECT_EQ(scene(phoneLayer).motionBlur, 0.28);
    // Reversing mirrors the sideways movement: the phone steps to +0.105 instead of −0.105.
    const DeviceChoreography mirrored = run(P::uiBurst, params({}, {}, 0.14, Dir::reversed));
    EXPECT_EQ(scene(mirrored.layers[0]).poseTrack[0].tiltDegrees, (Vector3{10, 40, 4}));
    EXPECT_EQ(placement(mirrored.layers[0])[1].offset.x, 0.105);

    // Card 2 (i = 1) starts one stagger later and tilts the other way from card 1.
    const CompositionLayer& second = burst.layers[2];
    const PropertyTrack& fade = second.tracks[0];
    EXPECT_EQ(fade.property, AnimProperty::opacity);
    std::vector<double> fadeTimes, fadeValues;
    for (const auto& k : fade.keyframes) {
        fadeTimes.push_back(k.t);
        fadeValues.push_back(k.value);
    }
    // A card exists for the whole 3.2 s and only its opacity hides it. Card 2 stays at 0 until
    // 0.76, is fully visible from 1.12 to 2.42, and is gone again at 2.72. The keys at 0 and 3.2
    // pin the hidden state at both ends.
    EXPECT_EQ(fadeTimes, (std::vector<double>{0, 0.76, 1.12, 2.42, 2.72, 3.2}));
    EXPECT_EQ(fadeValues, (std::vector<double>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(fade.keyframes[1].ease, TimingCurve::bezier(0.16, 1.0, 0.3, 1.0));
    EXPECT_EQ(second.tracks[1].property, AnimProperty::x);
    EXPECT_DOUBLE_EQ(second.tracks[1].keyframes[2].value, 0.162);
    EXPECT_EQ(second.tracks[3].property, AnimProperty::scale);
    EXPECT_DOUBLE_EQ(second.tracks[3].keyframes[2].value, 1.0);
    EXPECT_EQ(second.tracks[4].property, AnimProperty::rotationDeg);
    EXPECT_EQ(second.tracks[4].keyframes[1].value, 1.5);
    EXPECT_EQ(burst.layers[1].tracks[4].keyframes[1].value, -1.5);

    // There are four screen slices, so a fifth card shows the slice of card 1 and a sixth that of
    // card 2.
    const DeviceChoreography six = run(P::uiBurst, params({}, 6));
    EXPECT_EQ(six.layers[5].content.asImage()->sourceRect, six.layers[1].content.asImage()->sourceRect);
    EXPECT_EQ(six.layers[6].content.asImage()->sourceRect, six.layers[2].content.asImage()->sourceRect);

    // Spread 1.6 counts as 1.15; stagger 0.5 over four cards steps 0.16.
    const DeviceChoreography wide = run(P::uiBurst, params({}, {}, 0.5, Dir::forward, 1.0, 1.6));
    const PropertyTrack& y = wide.layers[4].tracks[2];
    EXPECT_DOUBLE_EQ(y.keyframes[2].value, 1.15 * 0.24);
    EXPECT_EQ(y.keyframes[2].t, 1.66);  // 1.18 + 3 × 0.16

    // The clip carries both trim seconds and a start mark, to show which of them survive the
    // change from a device screen to a video layer.
    VideoClip clip{"clips/flow.mov", 0.5, 4.0, MarkRef{}};
    const DeviceChoreography video = run(P::uiBurst, params(), phone("v", ScreenSource::video(clip)));
    const VideoContent* card = video.layers[1].content.asVideo();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->holdLastFrame);
    EXPECT_EQ(card->clip.path, "clips/flow.mov");
    EXPECT_EQ(card->clip.trimStartSec, 0.5);
    EXPECT_EQ(card->clip.trimEndSec, 4.0);
    EXPECT_FALSE(card->clip.trimStartMark);  // a video payload cannot keep it
    EXPECT_NEAR(card->rect->y, 0.5 - 0.05, 1e-12);
    EXPECT_EQ(device(video.layers[0]).screen.asVideo()->trimStartMark, MarkRef{});  // the phone keeps its mark
}

TEST(DeviceChoreographyBuildersTests, FlatFormationsHaveNo3DAndTheirHeroStandsOut) {
    // The source is given a 3D scene on purpose: without one, the checks below could not show that
    // flat presets remove it.
    CompositionLayer source3D = phone();
    source3D.content.asDevice()->scene3D = DeviceScene3D{};

    const DeviceChoreography cascade = run(P::screenCascade, params(), source3D);
    ASSERT_EQ(cascade.layers.size(), 4u);
    for (const auto& layer : cascade.layers) EXPECT_FALSE(device(layer).scene3D);
    // Clone 2 is the hero of four: it reaches 0.58 while its neighbour stays at 0.46, and it grows
    // further to 0.60 at the end.
    EXPECT_DOUBLE_EQ(placement(cascade.layers[2])[2].scale, 0.58);
    EXPECT_DOUBLE_EQ(placement(cascade.layers[2]).back().scale, 0.60);
    EXPECT_DOUBLE_EQ(placement(cascade.layers[1])[2].scale, 0.46);
    EXPECT_EQ(device(cascade.layers[0]).placement->responseSec, 0.46);

    const DeviceChoreography capped = run(P::screenCascade, params({}, 8, 0.3));
    EXPECT_EQ(placement(capped.layers[1])[1].tSec, 0.58);  // 0.42 + 0.16
    // Clone 7 starts at 0.42 + 7 × 0.16 = 1.54 and this key follows 0.70 later, at 2.24. The next
    // key is fixed at 2.15, so times in this track do not always ascend, and sorting them would
    // swap the two keys.
    EXPECT_EQ(placement(capped.layers[7])[2].tSec, 2.24);  // kept in listed order, after 2.15
    EXPECT_EQ(placement(capped.layers[7])[3].tSec, 2.15);

    const DeviceChoreography split = run(P::splitFocus, params(), source3D);
    ASSERT_EQ(split.layers.size(), 3u);
    EXPECT_FALSE(device(split.layers[1]).scene3D);
    // The scale is 0.45 + 0.17 · (1 − |u|): the middle clone has u = 0 and gets 0.62, the outer
    // ones have |u| = 1 and stay at 0.45. The last key widens the gap to 0.72 against 0.42.
    EXPECT_NEAR(placement(split.layers[1])[2].scale, 0.62, 1e-12);
    EXPECT_NEAR(placement(split.layers[1]).back().scale, 0.72, 1e-12);
    EXPECT_NEAR(placement(split.layers[0])[2].scale, 0.45, 1e-12);
    EXPECT_NEAR(placement(split.layers[0]).back().scale, 0.42, 1e-12);
    EXPECT_NEAR(split.layers[0].tracks[0].keyframes.back().value, 0.58, 1e-12);
    EXPECT_EQ(split.layers[1].tracks[0].keyframes.back().value, 1);

    // With an even count no clone sits at u = 0. Clone 1 of four has |u| = 1/3, so it reaches only
    // 0.45 + 0.17 · 2/3, about 0.563.
    const DeviceChoreography four = run(P::splitFocus, params({}, 4));
    EXPECT_NEAR(placement(four.layers[1])[2].scale, 0.45 + 0.17 * 2 / 3, 1e-12);
}

}  // namespace
}  // namespace klipo
