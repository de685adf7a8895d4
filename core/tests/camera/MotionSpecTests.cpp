/*
 * Pins the values of the two motion presets and the way a spec travels through JSON. Decoding
 * starts from the screenStudio preset and replaces the keys it finds, so a partial object is a set
 * of changes to that preset. Encoding therefore has to write values that look like defaults too,
 * or the flat preset would come back with studio numbers.
 */
#include <gtest/gtest.h>

#include "core/camera/MotionSpec.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(MotionSpec, PresetsAndTheirSprings) {
    const MotionSpec& studio = MotionSpec::screenStudio();
    // The numbers are spelled out rather than taken from the preset, so that an edit to a preset
    // has to be repeated here. Designated initializers must follow the declaration order of the
    // struct.
    const MotionSpec expectedStudio{.targetZoom = 1.22,
                                    .maxZoom = 1.4,
                                    .restZoom = 1.0,
                                    .safeMarginFraction = 0.045,
                                    .touchRingPadPx = 52,
                                    .minZoomFactor = 1.12,
                                    .minScaleDelta = 0.06,
                                    .minReframeFraction = 0.12,
                                    .minBeatSpacingSec = 1.4,
                                    .farPanFraction = 0.22,
                                    .settleHoldSec = 0.4,
                                    .pushInSec = 0.55,
                                    .deadAirThresholdSec = 2.6,
                                    .deadAirHoldSec = 0.6,
                                    .deadAirRampSpeed = 5.0,
                                    .zoomResponseSec = 0.55,
                                    .panResponseSec = 0.85,
                                    .dampingRatio = 0.72};
    EXPECT_EQ(studio, expectedStudio);
    // Flat differs from studio in four values: target zoom, maximum zoom and dead-air speed are 1,
    // which leaves no zoom range above the rest zoom, and damping is 1, which removes the
    // overshoot.
    const MotionSpec expectedFlat{.targetZoom = 1.0,
                                  .maxZoom = 1.0,
                                  .restZoom = 1.0,
                                  .safeMarginFraction = 0.045,
                                  .touchRingPadPx = 52,
                                  .minZoomFactor = 1.12,
                                  .minScaleDelta = 0.06,
                                  .minReframeFraction = 0.12,
                                  .minBeatSpacingSec = 1.4,
                                  .farPanFraction = 0.22,
                                  .settleHoldSec = 0.4,
                                  .pushInSec = 0.55,
                                  .deadAirThresholdSec = 2.6,
                                  .deadAirHoldSec = 0.6,
                                  .deadAirRampSpeed = 1.0,
                                  .zoomResponseSec = 0.55,
                                  .panResponseSec = 0.85,
                                  .dampingRatio = 1.0};
    EXPECT_EQ(MotionSpec::flat(), expectedFlat);
    // The three numbers differ from one another, so a swapped zoom and pan response would fail
    // here.
    EXPECT_EQ(studio.spring(), (MotionSpring{0.55, 0.85, 0.72}));
    EXPECT_EQ(MotionSpec::flat().spring(), (MotionSpring{0.55, 0.85, 1.0}));

    MotionSpec other = studio;
    other.deadAirRampSpeed = 4;
    EXPECT_NE(other, studio);
}

TEST(MotionSpec, PartialObjectsOverrideOnlyTheirKeys) {
    EXPECT_EQ(decode<MotionSpec>("{}"), MotionSpec::screenStudio());
    // A null counts as absent and an unknown key is ignored.
    EXPECT_EQ(decode<MotionSpec>(R"({"maxZoom": null, "unknown": 3})"), MotionSpec::screenStudio());
    MotionSpec expected = MotionSpec::screenStudio();
    expected.targetZoom = 1.5;
    expected.deadAirRampSpeed = 1;
    // The integer 1 is accepted for a floating-point field, while the quoted number below is not.
    EXPECT_EQ(decode<MotionSpec>(R"({"targetZoom": 1.5, "deadAirRampSpeed": 1})"), expected);
    EXPECT_THROW(decode<MotionSpec>(R"({"pushInSec": "0.5"})"), DecodingError);
}

TEST(MotionSpec, WritesAllEighteenKeysAndRoundTrips) {
    std::string json = encodedJSON(MotionSpec::flat());
    // The round trip alone would miss a dropped key whose value is the same in both presets, such
    // as touchRingPadPx, since decoding would fill it in again. Counting the keys catches that.
    EXPECT_EQ(JsonReader(JsonNode::parse(json)).keys().size(), 18u);
    EXPECT_EQ(decode<MotionSpec>(json), MotionSpec::flat());
}

}  // namespace
}  // namespace klipo
