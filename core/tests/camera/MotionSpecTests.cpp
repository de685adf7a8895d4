#include <gtest/gtest.h>

#include "core/camera/MotionSpec.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(MotionSpec, PresetsAndTheirSprings) {
    const MotionSpec& studio = MotionSpec::screenStudio();
    EXPECT_EQ(studio, MotionSpec(1.22, 1.4, 1.0, 0.045, 52, 1.12, 0.06, 0.12, 1.4, 0.22, 0.4, 0.55, 2.6, 0.6, 0.55,
                                 0.85, 0.72, 5.0));
    EXPECT_EQ(MotionSpec::flat(), MotionSpec(1.0, 1.0, 1.0, 0.045, 52, 1.12, 0.06, 0.12, 1.4, 0.22, 0.4, 0.55, 2.6,
                                             0.6, 0.55, 0.85, 1.0, 1.0));
    EXPECT_EQ(studio.spring(), (MotionSpring{0.55, 0.85, 0.72}));
    EXPECT_EQ(MotionSpec::flat().spring(), (MotionSpring{0.55, 0.85, 1.0}));

    MotionSpec other = studio;
    other.deadAirRampSpeed = 4;
    EXPECT_NE(other, studio);
}

TEST(MotionSpec, PartialObjectsOverrideOnlyTheirKeys) {
    EXPECT_EQ(decode<MotionSpec>("{}"), MotionSpec::screenStudio());
    EXPECT_EQ(decode<MotionSpec>(R"({"maxZoom": null, "unknown": 3})"), MotionSpec::screenStudio());
    MotionSpec expected = MotionSpec::screenStudio();
    expected.targetZoom = 1.5;
    expected.deadAirRampSpeed = 1;
    EXPECT_EQ(decode<MotionSpec>(R"({"targetZoom": 1.5, "deadAirRampSpeed": 1})"), expected);
    EXPECT_THROW(decode<MotionSpec>(R"({"pushInSec": "0.5"})"), DecodingError);
}

TEST(MotionSpec, WritesAllEighteenKeysAndRoundTrips) {
    std::string json = encodedJSON(MotionSpec::flat());
    EXPECT_EQ(JsonReader(JsonNode::parse(json)).keys().size(), 18u);
    EXPECT_EQ(decode<MotionSpec>(json), MotionSpec::flat());
}

}  // namespace
}  // namespace klipo
