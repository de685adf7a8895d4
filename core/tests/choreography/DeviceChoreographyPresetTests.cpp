/*
 * Pins the preset table and the JSON form of a choreography reference. Numbers outside their range
 * are clamped on reading, whereas an unknown preset or a value of the wrong type throws
 * DecodingError. On writing, parameters equal to their default are left out, so a short document
 * stays short after a round trip.
 */
#include "core/choreography/DeviceChoreographyPreset.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(DeviceChoreographyPresetTests, PresetTableInCaseOrder) {
    const auto& all = DeviceChoreographyPresets::allCases;
    ASSERT_EQ(all.size(), 9u);
    // The order of the cases is fixed as well as their number, so inserting or moving a preset
    // fails here.
    EXPECT_EQ(DeviceChoreographyPresets::rawValue(all[0]), "fanDeck");
    EXPECT_EQ(DeviceChoreographyPresets::rawValue(all[8]), "depthWave");
    EXPECT_EQ(DeviceChoreographyPresets::naturalCount(DeviceChoreographyPreset::depthWave), 5);
    EXPECT_EQ(DeviceChoreographyPresets::naturalCount(DeviceChoreographyPreset::ecosystemHandoff), 3);
    EXPECT_EQ(DeviceChoreographyPresets::naturalDurationSec(DeviceChoreographyPreset::orbitCarousel), 4.0);
    // Counts the presets that use flat devices; a new flat preset has to raise the expected 2.
    int flat = 0;
    for (auto p : all) flat += DeviceChoreographyPresets::uses3DDevices(p) ? 0 : 1;
    EXPECT_EQ(flat, 2);
    EXPECT_FALSE(DeviceChoreographyPresets::uses3DDevices(DeviceChoreographyPreset::splitFocus));
    EXPECT_EQ(DeviceChoreographyPresets::label(DeviceChoreographyPreset::fanDeck),
              "Fan deck \u2014 one phone becomes a feature spread");
    // Names are matched with their case: "fanDeck" exists, "FanDeck" does not.
    EXPECT_FALSE(DeviceChoreographyPresets::fromRawValue("FanDeck"));
}

TEST(DeviceChoreographyPresetTests, PresetOnlyReferenceWritesEmptyParams) {
    // "params" may be left out and then means all defaults, but it is written back as an empty
    // object.
    auto ref = decode<DeviceChoreographyRef>(R"({"preset": "orbitCarousel"})");
    EXPECT_EQ(ref.preset, DeviceChoreographyPreset::orbitCarousel);
    EXPECT_EQ(ref.params, DeviceChoreographyParams());
    EXPECT_EQ(ref.params.staggerSec, 0.14);
    EXPECT_EQ(encodedJSON(ref), "{\n  \"params\": {},\n  \"preset\": \"orbitCarousel\"\n}");
}

TEST(DeviceChoreographyPresetTests, ParamsClampAndWriteOnlyNonDefaults) {
    auto p = decode<DeviceChoreographyParams>(
        R"({"durationSec": 0.2, "count": 20, "intensity": 5, "spread": 0.1, "staggerSec": -1, "direction": "reversed"})");
    // Each number lies outside its range and comes back as the nearest limit: 0.2 s becomes 1.0, a
    // count of 20 becomes 8, a stagger of −1 becomes 0.
    EXPECT_EQ(p.durationSec, 1.0);
    EXPECT_EQ(p.count, 8);
    EXPECT_EQ(p.intensity, 1.6);
    EXPECT_EQ(p.spread, 0.3);
    EXPECT_EQ(p.staggerSec, 0.0);
    EXPECT_EQ(decode<DeviceChoreographyParams>(encodedJSON(p)), p);
    // The opposite ends: a count of 1 is raised to 2 and 30 s is cut to 12.
    EXPECT_EQ(decode<DeviceChoreographyParams>(R"({"count": 1, "durationSec": 30})"),
              (DeviceChoreographyParams(12.0, 1.0, DeviceMotionDirection::forward, 2, 1.0, 0.14)));

    // Pairs a default with a value just off it: 0.14 is dropped on writing, 0.15 is kept.
    struct Case {
        const char* json;
        const char* key;
        bool written;
    } cases[] = {
        {R"({"direction": "forward"})", "direction", false}, {R"({"direction": "reversed"})", "direction", true},
        {R"({"staggerSec": 0.14})", "staggerSec", false},    {R"({"staggerSec": 0.15})", "staggerSec", true},
        {R"({"intensity": 1.0})", "intensity", false},       {R"({"spread": 1.01})", "spread", true},
    };
    for (const auto& c : cases) {
        std::string json = encodedJSON(decode<DeviceChoreographyParams>(c.json));
        EXPECT_EQ(json.find(c.key) != std::string::npos, c.written) << c.json;
    }
}

TEST(DeviceChoreographyPresetTests, BadReferencesFail) {
    EXPECT_THROW(decode<DeviceChoreographyRef>(R"({"preset": "FanDeck"})"), DecodingError);
    EXPECT_THROW(decode<DeviceChoreographyRef>(R"({})"), DecodingError);
    // A whole number out of range would be clamped, but 2.5 is not rounded to a count and fails.
    EXPECT_THROW(decode<DeviceChoreographyRef>(R"({"preset": "fanDeck", "params": {"count": 2.5}})"),
                 DecodingError);
    EXPECT_THROW(decode<DeviceChoreographyRef>(R"({"preset": "fanDeck", "params": {"intensity": "x"}})"),
                 DecodingError);
}

}  // namespace
}  // namespace klipo
