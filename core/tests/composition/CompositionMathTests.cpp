/*
 * Checks how a list of keyframes becomes a value at a given time, and how a property track is read
 * from and written to JSON. The sampling tests build their lists with key() and call one of two
 * sample overloads: one takes a bare list and a flag, the other takes tracks and a property, finds
 * the track and picks the kind of blend from the property. Both give an optional, which stays
 * empty when there is nothing to sample. The last two tests go through decode and encodedJSON
 * instead.
 */
#include "core/composition/CompositionMath.hpp"
#include "core/tests/support/DecodingErrors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {
namespace {

// The ease defaults to linear, so a test that names none gets a plain proportional blend. The last
// two optional fields stay empty, so the time is the given t alone.
CompositionKeyframe key(double t, double value, TimingCurve ease = TimingCurve::linear()) {
    return CompositionKeyframe{t, value, ease, std::nullopt, std::nullopt};
}

TEST(CompositionMathTests, EmptyAndSingleKeyframeLists) {
    // An empty list gives no value rather than 0, so a caller can tell "not animated" from
    // "animated to zero".
    EXPECT_FALSE(CompositionMath::sample(std::vector<CompositionKeyframe>{}, 0.5, false));
    std::vector<CompositionKeyframe> one{key(1, 3)};
    for (double t : {-5.0, 1.0, 9.0}) EXPECT_EQ(CompositionMath::sample(one, t, false), 3.0);
}

TEST(CompositionMathTests, LinearSegmentHoldsOutsideAndBlendsInside) {
    std::vector<CompositionKeyframe> keys{key(0, 0), key(1, 10)};
    // Outside the keys the end value is held, not extended along the line: t = 2 gives 10, where
    // extending would give 20. Inside, t = 0.25 gives 0 + 0.25 × 10 = 2.5.
    struct Case {
        double t, expected;
    } cases[] = {{0.5, 5}, {-1, 0}, {2, 10}, {0, 0}, {1, 10}, {0.25, 2.5}};
    for (auto c : cases) EXPECT_DOUBLE_EQ(*CompositionMath::sample(keys, c.t, false), c.expected) << c.t;
}

TEST(CompositionMathTests, NotANumberTimeHoldsTheFirstValue) {
    std::vector<CompositionKeyframe> keys{key(0, 4), key(1, 10), key(2, 1)};
    // Comparisons with NaN are false, so the outcome hangs on how the bounds are tested; this pins
    // it to the first key. The infinities behave like any time beyond an end.
    EXPECT_EQ(CompositionMath::sample(keys, std::numeric_limits<double>::quiet_NaN(), false), 4.0);
    EXPECT_EQ(CompositionMath::sample(keys, std::numeric_limits<double>::infinity(), false), 1.0);
    EXPECT_EQ(CompositionMath::sample(keys, -std::numeric_limits<double>::infinity(), false), 4.0);
}

TEST(CompositionMathTests, ScaleBlendsInLogSpaceUnlessAValueIsNotPositive) {
    std::vector<PropertyTrack> tracks{{AnimProperty::scale, {key(0, 1), key(1, 4)}}};
    // Halfway in log space between 1 and 4 is √(1 × 4) = 2; a plain blend would give 2.5.
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(tracks, AnimProperty::scale, 0.5), 2.0);
    tracks[0].keyframes[0].value = 0;
    // Zero has no logarithm, so this segment falls back to the plain blend: (0 + 4) / 2 = 2. A log
    // blend starting from zero could not reach this value.
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(tracks, AnimProperty::scale, 0.5), 2.0);
    // Not a scale: plain blend.
    std::vector<PropertyTrack> x{{AnimProperty::x, {key(0, 1), key(1, 4)}}};
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(x, AnimProperty::x, 0.5), 2.5);
    std::vector<PropertyTrack> sx{{AnimProperty::scaleY, {key(0, 1), key(1, 4)}}};
    // The per-axis scale blends like the uniform one: 2.0, not the 2.5 of the x track with the
    // same keys.
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(sx, AnimProperty::scaleY, 0.5), 2.0);
}

// An ease belongs to the segment that ends at the keyframe carrying it, not to the one that starts
// there.
TEST(CompositionMathTests, LaterKeyframesEaseShapesTheSegment) {
    auto bezier = TimingCurve::bezier(0.42, 0, 0.58, 1);
    std::vector<CompositionKeyframe> eased{key(0, 0), key(1, 10, bezier)};
    std::vector<CompositionKeyframe> firstEased{key(0, 0, bezier), key(1, 10)};
    // The expected value comes from the curve evaluator itself, at 0.25 s of a 1 s segment, and is
    // scaled by the segment's rise of 10.
    double expected = 10 * KineticMath::evaluate(bezier, 0.25, 1).value;
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(eased, 0.25, false), expected);
    // Proves that the curve differs from a straight line at this time; otherwise the check above
    // would also hold if the ease were ignored.
    EXPECT_LT(expected, 2.5);
    // No segment ends at the first keyframe, so its ease has no effect.
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(firstEased, 0.25, false), 2.5);
}

TEST(CompositionMathTests, RepeatedTimeJumpsAfterTheInnerKeyframe) {
    std::vector<CompositionKeyframe> keys{key(0, 0), key(1, 5), key(1, 7), key(2, 9)};
    // The walk ends at the first key whose time is not before t, so at exactly 1.0 the segment
    // (0,0)→(1,5) still applies.
    EXPECT_EQ(*CompositionMath::sample(keys, 1.0, false), 5.0);
    // Just after the shared time the segment is (1,7)→(2,9), giving 7 + 2e-9; the strict
    // comparison below shows that the value already climbs from 7.
    double just = *CompositionMath::sample(keys, 1.0 + 1e-9, false);
    EXPECT_NEAR(just, 7.0, 1e-6);
    EXPECT_GT(just, 7.0);
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(keys, 1.5, false), 8.0);
}

TEST(CompositionMathTests, OutOfOrderListIsSampledInStoredOrder) {
    std::vector<CompositionKeyframe> keys{key(0, 0), key(3, 30), key(1, 10), key(4, 40)};
    // Walk stops at the first key at or after t: (0,0)→(3,30).
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(keys, 1.5, false), 15.0);
    // (3,30)→(1,10) is skipped as 1 < 3.5; segment (1,10)→(4,40).
    EXPECT_DOUBLE_EQ(*CompositionMath::sample(keys, 3.5, false), 35.0);
}

TEST(CompositionMathTests, PropertySamplingUsesTheFirstTrackOnly) {
    // Tracks of the same property are neither merged nor searched further. A track without
    // keyframes and a property without a track both give no value.
    std::vector<PropertyTrack> tracks{
        {AnimProperty::x, {key(0, 1)}}, {AnimProperty::x, {key(0, 2)}}, {AnimProperty::y, {}}};
    EXPECT_EQ(CompositionMath::sample(tracks, AnimProperty::x, 0), 1.0);
    EXPECT_FALSE(CompositionMath::sample(tracks, AnimProperty::y, 0));
    EXPECT_FALSE(CompositionMath::sample(tracks, AnimProperty::blur, 0));
}

TEST(PropertyTrackTests, UnknownPropertyFailsWithTheListedNames) {
    {
        // Only the capital letter differs from a valid name, so this also pins that names match
        // case-sensitively.
        const DecodingError e = testing::decodingError<PropertyTrack>(R"({"property": "Opacity"})");
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription,
                  "Unknown track property \"Opacity\" \u2014 must be one of opacity, x, y, scale, scaleX, "
                  "scaleY, rotationDeg, skewXDeg, skewYDeg, blur.");
        EXPECT_EQ(e.codingPath, std::vector<std::string>{"property"});
    }
    // The property is required, while the keyframes may be missing, as the next test shows.
    EXPECT_THROW(decode<PropertyTrack>(R"({"keyframes": []})"), DecodingError);
    EXPECT_THROW(decode<PropertyTrack>(R"({"property": 1})"), DecodingError);
}

TEST(PropertyTrackTests, WritesKeyframesAlwaysAndEaseOnlyWhenNotLinear) {
    auto track = decode<PropertyTrack>(R"({"property": "opacity"})");
    EXPECT_TRUE(track.keyframes.empty());
    EXPECT_EQ(encodedJSON(track), "{\n  \"keyframes\": [],\n  \"property\": \"opacity\"\n}");

    // The three keyframes cover an explicit linear ease, a spring ease together with a beat, and a
    // mark with neither time nor value.
    auto keys = decode<PropertyTrack>(R"({"property": "blur", "keyframes": [
        {"t": 0, "value": 1, "ease": {"kind": "linear"}},
        {"t": 1.5, "value": 2, "ease": {"kind": "spring", "response": 0.4, "damping": 0.7}, "atBeat": 3},
        {"atMark": "Tap"}]})");
    ASSERT_EQ(keys.keyframes.size(), 3u);
    EXPECT_EQ(keys.keyframes[2].t, 0);
    // A mark given as a bare string becomes a reference with that name and defaults for the rest.
    EXPECT_EQ(keys.keyframes[2].atMark, (MarkRef{"Tap", std::nullopt, 0}));
    std::string json = encodedJSON(keys);
    // Dropping the linear ease loses nothing, since a keyframe read without an ease gets the
    // linear one; the round trip below relies on this.
    EXPECT_EQ(json.find("linear"), std::string::npos);
    EXPECT_NE(json.find("spring"), std::string::npos);
    EXPECT_EQ(decode<PropertyTrack>(json), keys);
    // Takes each listed property through writing and reading, so a name known to just one of the
    // two directions fails here.
    for (auto name : AnimProperties::allCases) {
        PropertyTrack t{name, {}};
        EXPECT_EQ(decode<PropertyTrack>(encodedJSON(t)), t);
    }
}

}  // namespace
}  // namespace klipo
