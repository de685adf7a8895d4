/*
 * Tests the editing functions that change property tracks and their keyframes inside a
 * CompositionSpec. The functions address their target by scene, layer, track and keyframe index,
 * edit the spec in place and return false when the target does not exist. The helpers build a spec
 * with one scene and one layer, so the indices are mostly 0. Times are bounded by the layer's
 * window and values by the property's range, and keyframes stay sorted by time. Many expectations
 * compare doubles exactly, so the order of arithmetic matters.
 */
#include <gtest/gtest.h>

#include "core/authoring/TrackAuthoring.hpp"

namespace klipo {
namespace {

using namespace TrackAuthoring;

// Linear easing makes values sampled between two keys easy to work out by hand. The default value
// of 1 is the neutral value of opacity and the scales.
CompositionKeyframe key(double t, double value = 1) { return {t, value, TimingCurve::linear(), {}, {}}; }

// One scene of `sceneSec` with one layer of `content`, window given or open.
CompositionSpec spec(std::optional<double> windowSec, double sceneSec = 5, double fromSec = 0,
                     LayerContent content = ContentKinds::defaultContent(ContentKind::text)) {
    CompositionSpec s;
    s.scenes.resize(1);
    s.scenes[0].durationSec = sceneSec;
    CompositionLayer layer;
    layer.fromSec = fromSec;
    layer.durationSec = windowSec;
    layer.content = std::move(content);
    s.scenes[0].layers.push_back(layer);
    return s;
}

// The window defaults to 2 s inside a 5 s scene, so a time clamped to 2 shows that the window is
// the limit and not the scene.
CompositionSpec withTrack(AnimProperty property, std::vector<CompositionKeyframe> keys, double windowSec = 2) {
    CompositionSpec s = spec(windowSec);
    s.scenes[0].layers[0].tracks.push_back(PropertyTrack{property, std::move(keys)});
    return s;
}

// The reference points into the given spec, so the caller must keep that spec alive. It also needs
// a first track to exist.
const std::vector<CompositionKeyframe>& keysOf(const CompositionSpec& s) {
    return s.scenes[0].layers[0].tracks[0].keyframes;
}

TEST(TrackAuthoring, RangesAndNeutralValues) {
    struct Case {
        AnimProperty property;
        double identity;
        ValueRange range;
    } cases[] = {
        {AnimProperty::opacity, 1, {0, 1}},          {AnimProperty::x, 0, {-1.2, 1.2}},
        {AnimProperty::y, 0, {-1.2, 1.2}},           {AnimProperty::scale, 1, {0.05, 3}},
        {AnimProperty::scaleX, 1, {0.05, 3}},        {AnimProperty::scaleY, 1, {0.05, 3}},
        {AnimProperty::rotationDeg, 0, {-180, 180}}, {AnimProperty::skewXDeg, 0, {-180, 180}},
        {AnimProperty::skewYDeg, 0, {-180, 180}},    {AnimProperty::blur, 0, {0, 0.25}},
    };
    for (const Case& c : cases) {
        // The neutral value is what a new track holds, so it has to lie within the range checked
        // on the next line.
        EXPECT_EQ(trackIdentity(c.property), c.identity) << AnimProperties::rawValue(c.property);
        EXPECT_EQ(trackValueRange(c.property), c.range) << AnimProperties::rawValue(c.property);
    }
}

TEST(TrackAuthoring, WindowLength) {
    EXPECT_EQ(layerWindowLength(spec(2), 0, 0), 2);
    // An open window runs to the end of the scene: 5 − 1 = 4 s.
    EXPECT_EQ(layerWindowLength(spec(std::nullopt, 5, 1), 0, 0), 4);
    // Only 0.05 s would remain here, but an open window is never reported shorter than 0.1 s.
    EXPECT_EQ(layerWindowLength(spec(std::nullopt, 5, 4.95), 0, 0), 0.1);
    // A layer or scene index out of range, including a negative one, gives length 0 instead of
    // failing.
    EXPECT_EQ(layerWindowLength(spec(2), 0, 1), 0);
    EXPECT_EQ(layerWindowLength(spec(2), -1, 0), 0);
}

TEST(TrackAuthoring, CanAddTrack) {
    LayerContent placed = ContentKinds::defaultContent(ContentKind::device);
    // With a placement set, x, y and scale are refused, while rotation and the single-axis scales
    // stay available. The same layer without a placement accepts x.
    placed.asDevice()->placement = DevicePlacementSpec{};
    const CompositionSpec device = spec(2, 5, 0, placed);
    const CompositionSpec loose = spec(2, 5, 0, ContentKinds::defaultContent(ContentKind::device));
    struct Case {
        const CompositionSpec* spec;
        std::int64_t layer;
        AnimProperty property;
        bool allowed;
    } cases[] = {
        {&device, 0, AnimProperty::x, false},       {&device, 0, AnimProperty::y, false},
        {&device, 0, AnimProperty::scale, false},   {&device, 0, AnimProperty::rotationDeg, true},
        {&device, 0, AnimProperty::scaleX, true},   {&loose, 0, AnimProperty::x, true},
        {&loose, 1, AnimProperty::opacity, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canAddTrack(*c.spec, 0, c.layer, c.property), c.allowed) << AnimProperties::rawValue(c.property);
    // A track without keyframes still occupies its property, so a second one for blur is refused.
    EXPECT_FALSE(canAddTrack(withTrack(AnimProperty::blur, {}), 0, 0, AnimProperty::blur));
}

TEST(TrackAuthoring, AddTrackHoldsTheNeutralValueOverTheWindow) {
    CompositionSpec s = spec(2);
    ASSERT_TRUE(addTrack(s, 0, 0, AnimProperty::opacity));
    // Two equal keys, at 0 and at the window end, mean that adding a track does not change the
    // picture by itself.
    EXPECT_EQ(keysOf(s), (std::vector<CompositionKeyframe>{key(0, 1), key(2, 1)}));
    EXPECT_FALSE(addTrack(s, 0, 0, AnimProperty::opacity));
    ASSERT_TRUE(addTrack(s, 0, 0, AnimProperty::x));
    EXPECT_EQ(s.scenes[0].layers[0].tracks[1].keyframes[1], key(2, 0));
    EXPECT_FALSE(removeTrack(s, 0, 0, 2));
    // Removal shifts later tracks down, so the x track moves from index 1 to 0 and indices held
    // from before are stale.
    ASSERT_TRUE(removeTrack(s, 0, 0, 0));
    EXPECT_EQ(s.scenes[0].layers[0].tracks[0].property, AnimProperty::x);
}

TEST(TrackAuthoring, AddKeyframeFindsTheNearestFreeTime) {
    struct Case {
        double requested;
        double placed;
    } cases[] = {
        {1.005, 1.025},  // the later candidate first
        {-3, 0.02},      // clamped to 0, which collides
        {0.5, 0.5},
        {9, 1.98},  // clamped to the window end, which collides; only down is inside
    };
    for (const Case& c : cases) {
        // A fresh spec for every case keeps earlier insertions from taking up the times that later
        // cases expect to be free.
        CompositionSpec s = withTrack(AnimProperty::opacity, {key(0), key(1.0), key(2)});
        ASSERT_TRUE(addKeyframe(s, 0, 0, 0, c.requested)) << c.requested;
        const auto& keys = keysOf(s);
        ASSERT_EQ(keys.size(), 4u);
        // The new key is inserted in time order, not appended.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.t < b.t; }));
        EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](auto& k) { return k.t == c.placed; }))
            << c.requested << " expected at " << c.placed;
    }
}

TEST(TrackAuthoring, FreeTimeStepsByRepeatedAddition) {
    // Keys at 0 and every 0.02 from 0.01 to 0.17 leave the tenth step up
    // free; ten additions of 0.02 give 0.19999999999999998, not 10 × 0.02.
    std::vector<CompositionKeyframe> keys{key(0)};
    for (int j = 0; j <= 8; ++j) keys.push_back(key(0.01 + 0.02 * j));
    double sum = 0;
    for (int k = 0; k < 10; ++k) sum += 0.02;
    // Guards the check below: if both sums were equal, it could not tell repeated addition from
    // multiplication.
    ASSERT_NE(sum, 0.2);
    EXPECT_EQ(freeTime(0, keys, 1), sum);

    EXPECT_EQ(freeTime(1.5, {}, 3), 1.5);
    // The requested time is clamped to the window even when there are no keys to avoid.
    EXPECT_EQ(freeTime(5, {}, 3), 3);
}

// No result means there is no room for another key. In the second case one step from 0.01 leads to
// 0.03 or −0.01, both outside the window of 0.019.
TEST(TrackAuthoring, FreeTimeFallsBackToTheWidestGap) {
    // A window shorter than one spacing skips the search.
    EXPECT_EQ(freeTime(0.005, std::vector{key(0.005)}, 0.015), std::nullopt);
    // Gaps: 0–0.01 and 0.01–0.019; none wider than 0.04.
    EXPECT_EQ(freeTime(0.01, std::vector{key(0.01)}, 0.019), std::nullopt);
}

TEST(TrackAuthoring, NewKeyframesSampleScalesInLogSpace) {
    CompositionSpec s = withTrack(AnimProperty::scale, {key(0, 1), key(2, 4)});
    ASSERT_TRUE(addKeyframe(s, 0, 0, 0, 1));
    // Halfway between 1 and 4 in log space is the square root of 1 × 4, which is 2; a linear blend
    // would give 2.5.
    EXPECT_DOUBLE_EQ(keysOf(s)[1].value, 2);
    EXPECT_EQ(keysOf(s)[1].t, 1);

    CompositionSpec linear = withTrack(AnimProperty::x, {key(0, 0), key(2, 1)});
    ASSERT_TRUE(addKeyframe(linear, 0, 0, 0, 1));
    // Position is blended linearly, so the middle of 0 and 1 is 0.5.
    EXPECT_DOUBLE_EQ(keysOf(linear)[1].value, 0.5);

    CompositionSpec empty = withTrack(AnimProperty::scaleY, {});
    ASSERT_TRUE(addKeyframe(empty, 0, 0, 0, 0.3));
    // With no keys to sample, the new one takes the property's neutral value, 1 for scaleY.
    EXPECT_EQ(keysOf(empty), std::vector{key(0.3, 1)});
    EXPECT_FALSE(addKeyframe(empty, 0, 0, 1, 0.3));
}

TEST(TrackAuthoring, KeyframeTimesStayBetweenTheirNeighbours) {
    struct Case {
        std::int64_t index;
        double requested;
        double placed;
    } cases[] = {{1, 5, 1.999}, {0, -1, 0}, {2, 10, 2}, {1, 0, 0.001}, {1, 1.5, 1.5}};
    for (const Case& c : cases) {
        CompositionSpec s = withTrack(AnimProperty::opacity, {key(0), key(1), key(2)});
        ASSERT_TRUE(setKeyframeTime(s, 0, 0, 0, c.index, c.requested));
        EXPECT_DOUBLE_EQ(keysOf(s)[static_cast<std::size_t>(c.index)].t, c.placed) << c.requested;
    }
    // Neighbours closer than two gaps: the lower bound wins.
    CompositionSpec tight = withTrack(AnimProperty::opacity, {key(0), key(0.0015), key(0.002)});
    ASSERT_TRUE(setKeyframeTime(tight, 0, 0, 0, 1, 0.5));
    EXPECT_DOUBLE_EQ(keysOf(tight)[1].t, 0.001);
}

TEST(TrackAuthoring, ValuesAreClampedIntoTheirRange) {
    struct Case {
        AnimProperty property;
        double requested;
        double stored;
    } cases[] = {{AnimProperty::opacity, 1.5, 1}, {AnimProperty::blur, 1, 0.25}, {AnimProperty::x, -2, -1.2},
                 {AnimProperty::scale, 0, 0.05},   {AnimProperty::rotationDeg, 90, 90}};
    for (const Case& c : cases) {
        CompositionSpec s = withTrack(c.property, {key(0)});
        ASSERT_TRUE(setKeyframeValue(s, 0, 0, 0, 0, c.requested));
        EXPECT_EQ(keysOf(s)[0].value, c.stored) << AnimProperties::rawValue(c.property);
    }
}

TEST(TrackAuthoring, EaseAndRemovalOfKeyframes) {
    CompositionSpec s = withTrack(AnimProperty::opacity, {key(0)});
    ASSERT_TRUE(setKeyframeEase(s, 0, 0, 0, 0, TimingCurve::bezier(0.4, 0, 0.2, 1)));
    EXPECT_EQ(keysOf(s)[0].ease, TimingCurve::bezier(0.4, 0, 0.2, 1));
    // The track has one key, so index 1 is just past the end, and both calls must refuse it
    // without touching the track.
    EXPECT_FALSE(setKeyframeEase(s, 0, 0, 0, 1, TimingCurve::linear()));
    EXPECT_FALSE(removeKeyframe(s, 0, 0, 0, 1));
    ASSERT_TRUE(removeKeyframe(s, 0, 0, 0, 0));
    EXPECT_TRUE(keysOf(s).empty());  // a track may end up empty
}

}  // namespace
}  // namespace klipo
