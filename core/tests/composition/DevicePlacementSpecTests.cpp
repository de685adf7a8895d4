/*
 * Checks placement tracks from JSON through to resolved keyframes. Decoding and the constructors
 * apply floors, and resolvedTrack then replaces the pose of recognised moves, joins a hero-rise to
 * a park that follows closely, and maps times. ChoreographyAuthor supplies the expected pose for
 * parks and scans, so those tests follow its geometry instead of repeating its numbers. Frame
 * width and height are passed in because the resolved pose can depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

using Move = ChoreographyAuthor::PhoneMove;

TEST(DevicePlacementSpec, DecodesLenientlyWithFloors) {
    auto spec = decode<DevicePlacementSpec>("{}");
    EXPECT_TRUE(spec.track.empty());
    EXPECT_EQ(spec.responseSec, 0.9);
    EXPECT_EQ(spec.damping, 0.85);

    // A response of 0 rises to 0.001 and a scale of 0.01 to 0.05, but damping has no floor and
    // stays at -1. The empty track entry becomes a key at time 0 with no offset and scale 1.
    spec = decode<DevicePlacementSpec>(R"({"responseSec":0,"damping":-1,"track":[{},{"scale":0.01}]})");
    EXPECT_EQ(spec.responseSec, 0.001);
    EXPECT_EQ(spec.damping, -1);
    ASSERT_EQ(spec.track.size(), 2u);
    EXPECT_EQ(spec.track[0], DevicePlacementKeyframe(0, {0, 0}, 1));
    EXPECT_EQ(spec.track[1].scale, 0.05);

    EXPECT_THROW(decode<DevicePlacementSpec>(R"({"track":[{"tSec":"1"}]})"), DecodingError);
    EXPECT_THROW(decode<DevicePlacementSpec>(R"({"track":[{"move":3}]})"), DecodingError);
}

TEST(DevicePlacementSpec, InitialisersApplyTheFloorsAndDirectSetsDoNot) {
    DevicePlacementKeyframe key(1, {0, 0}, 0.0);
    EXPECT_EQ(key.scale, 0.05);
    // Ordered comparisons with NaN are false, so the way the floor is written decides whether NaN
    // slips through. It has to come out as 0.05.
    EXPECT_EQ(DevicePlacementKeyframe(1, {0, 0}, std::nan("")).scale, 0.05);
    EXPECT_EQ(DevicePlacementSpec({}, -3, 2).responseSec, 0.001);
    // The fields are plain data, so a later assignment bypasses the floor. Code that reads a scale
    // cannot assume it is at least 0.05.
    key.scale = 0.01;
    EXPECT_EQ(key.scale, 0.01);
}

TEST(DevicePlacementSpec, WritesOptionalKeysOnlyWhenPresentAndRoundTrips) {
    EXPECT_EQ(encodedJSON(DevicePlacementKeyframe()),
              "{\n  \"offset\": {\n    \"x\": 0,\n    \"y\": 0\n  },\n  \"scale\": 1,\n  \"tSec\": 0\n}");
    EXPECT_EQ(encodedJSON(DevicePlacementSpec()), "{\n  \"damping\": 0.85,\n  \"responseSec\": 0.9,\n  \"track\": []\n}");

    // One mark carries all three of its parts and the other only a label, so the round trip covers
    // both the full and the short form.
    DevicePlacementSpec spec({DevicePlacementKeyframe(0.5, {0.1, -0.2}, 1.2, "park-left", MarkRef{"Pay", "phone", 0.5}),
                              DevicePlacementKeyframe(2, {0, 0}, 0.7, "hero-rise", MarkRef{"Done"})},
                             0.6, 0.8);
    EXPECT_EQ(decode<DevicePlacementSpec>(encodedJSON(spec)), spec);
}

// A recognised move overrides the authored pose: "center" turns offset 0.3, 0.3 and scale 3 into
// offset 0, 0 and scale 1. "hero-rise" keeps its authored pose, and "Park-Left" does too because
// names are case-sensitive. The expected keys have no mark, which shows that marks are dropped
// while move labels stay.
TEST(DevicePlacementSpec, ResolvesNamedMovesKeepsLabelsAndDropsMarks) {
    DevicePlacementSpec spec({DevicePlacementKeyframe(1.5, {0.3, 0.3}, 3, "center", MarkRef{"Pay"}),
                              DevicePlacementKeyframe(2, {0.1, 0.2}, 0.7, "hero-rise", MarkRef{"Pay"}),
                              DevicePlacementKeyframe(3, {0.1, 0.2}, 0.7, "Park-Left"),
                              DevicePlacementKeyframe(4, {0, 0}, 1, "scan-top")},
                             0.9, 0.85);
    auto keys = spec.resolvedTrack(1920, 1080);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], DevicePlacementKeyframe(1.5, {0, 0}, 1, "center"));
    EXPECT_EQ(keys[1], DevicePlacementKeyframe(2, {0.1, 0.2}, 0.7, "hero-rise"));
    EXPECT_EQ(keys[2], DevicePlacementKeyframe(3, {0.1, 0.2}, 0.7, "Park-Left"));
    auto scan = ChoreographyAuthor::resolvePlacement(Move::scanTop, 1920, 1080);
    EXPECT_EQ(keys[3], DevicePlacementKeyframe(4, scan.offset, scan.scale, "scan-top"));

    // The optional function is applied to each key's time, so 1.5 becomes 3 and 4 becomes 8.
    auto doubled = spec.resolvedTrack(1920, 1080, [](double t) { return t * 2; });
    EXPECT_EQ(doubled[0].tSec, 3);
    EXPECT_EQ(doubled[3].tSec, 8);
    EXPECT_TRUE(DevicePlacementSpec().resolvedTrack(1920, 1080).empty());
}

TEST(DevicePlacementSpec, HeroRiseEndingWithinAFewTenthsOfAParkRisesIntoThePark) {
    const double w = 1080, h = 1920;  // the parked phone shrinks here, so the scale ratio matters
    auto park = ChoreographyAuthor::resolvePlacement(Move::parkRight, w, h);
    // With a park scale of 1 the scale checks below would pass even if no ratio were applied, so
    // the test stops here if the geometry changes.
    ASSERT_LT(park.scale, 1);
    // The unnamed key at 0.2 belongs to the rise. The gap is measured from that key to the park,
    // not from the hero-rise key at 0, which is why a park at 0.5 is 0.3 s away.
    auto track = [](double parkTime) {
        return DevicePlacementSpec({DevicePlacementKeyframe(0, {0.1, 0.5}, 0.5, "hero-rise"),
                                    DevicePlacementKeyframe(0.2, {0.2, 0}, 1),
                                    DevicePlacementKeyframe(parkTime, {0, 0}, 1, "park-right"),
                                    DevicePlacementKeyframe(parkTime + 1, {0.3, 0}, 1)},
                                   0.9, 0.85);
    };

    auto keys = track(0.5).resolvedTrack(w, h);  // a gap of exactly 0.3 s passes
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[2], DevicePlacementKeyframe(0.5, park.offset, park.scale, "park-right"));
    // The last key of the rise lands on the park's x. The earlier key keeps its distance from it:
    // 0.1 - 0.2 = -0.1, so it ends 0.1 to the left of the park. Scales are multiplied by the park
    // scale over the last rise key's scale of 1, turning 0.5 into half the park scale.
    EXPECT_DOUBLE_EQ(keys[1].offset.x, park.offset.x);
    EXPECT_EQ(keys[1].offset.y, 0);
    EXPECT_DOUBLE_EQ(keys[1].scale, park.scale);
    EXPECT_DOUBLE_EQ(keys[0].offset.x, park.offset.x - 0.1);
    EXPECT_EQ(keys[0].offset.y, 0.5);
    EXPECT_DOUBLE_EQ(keys[0].scale, 0.5 * park.scale);
    EXPECT_EQ(keys[0].move, "hero-rise");
    // Keys after the park are not shifted or scaled.
    EXPECT_EQ(keys[3], DevicePlacementKeyframe(1.5, {0.3, 0}, 1));

    // A park at 0.6 leaves a gap of 0.4 s, so the rise keeps its authored pose.
    auto late = track(0.6).resolvedTrack(w, h);
    EXPECT_EQ(late[0], DevicePlacementKeyframe(0, {0.1, 0.5}, 0.5, "hero-rise"));
    EXPECT_EQ(late[1], DevicePlacementKeyframe(0.2, {0.2, 0}, 1));

    // The fix-up judges the gap on the times before mapping.
    auto remapped = track(0.5).resolvedTrack(w, h, [](double t) { return t * 10; });
    EXPECT_DOUBLE_EQ(remapped[1].offset.x, park.offset.x);
    EXPECT_EQ(remapped[1].tSec, 2);
}

// The "center" key is only 0.1 s before the park, but it is a named move of its own and so ends
// the rise. Neither it nor the hero-rise is pulled towards the park.
TEST(DevicePlacementSpec, HeroRiseFollowedByAnotherMoveBeforeTheParkIsLeftAlone) {
    DevicePlacementSpec spec({DevicePlacementKeyframe(0, {0.1, 0.5}, 0.5, "hero-rise"),
                              DevicePlacementKeyframe(0.9, {0.4, 0.4}, 2, "center"),
                              DevicePlacementKeyframe(1.0, {0, 0}, 1, "park-left")},
                             0.9, 0.85);
    auto keys = spec.resolvedTrack(1920, 1080);
    EXPECT_EQ(keys[0], DevicePlacementKeyframe(0, {0.1, 0.5}, 0.5, "hero-rise"));
    EXPECT_EQ(keys[1], DevicePlacementKeyframe(0.9, {0, 0}, 1, "center"));
}

TEST(DevicePlacementSpec, FixUpNeverDividesByAScaleBelowTheFloor) {
    DevicePlacementSpec spec({DevicePlacementKeyframe(0, {0, 0}, 1, "hero-rise"),
                              DevicePlacementKeyframe(0.1, {0, 0}, 1, "park-left")},
                             0.9, 0.85);
    // Here the hero-rise is itself the last key before the park, so its scale would be the
    // divisor. Dividing by 0 would give infinity or NaN; the result must instead be the 0.05 floor
    // with a finite offset.
    spec.track[0].scale = 0;  // set directly, so below the floor
    auto keys = spec.resolvedTrack(1920, 1080);
    EXPECT_EQ(keys[0].scale, 0.05);
    EXPECT_TRUE(std::isfinite(keys[0].offset.x));
}

}  // namespace
}  // namespace klipo
