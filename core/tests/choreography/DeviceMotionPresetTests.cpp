/*
 * Checks how a device motion preset is named, listed, described and stored as JSON. A raw id has
 * to match exactly to become a preset, and the preset then leads to its metadata, its label and
 * its place in the catalog order. The later tests send JSON through decoding into a reference,
 * which pairs a preset with params, and back out through encoding. Params are clamped both when
 * decoded and when constructed directly, so NaN and the out-of-range inputs tried here are already
 * replaced when a field is read.
 */
#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/tests/support/DecodingErrors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/choreography/DeviceMotionReferenceCatalog.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Matching is case-sensitive and neither trims nor folds separators: a leading space, an
// underscore in place of the hyphen or one changed letter case is enough to reject an id.
TEST(DeviceMotionPresetTests, OnlyExactKnownIdsArePresets) {
    for (std::string_view id : {"reveal", "riseYaw360NoBlur", "rise-up", "boomerang", "edgeReveal"})
        EXPECT_TRUE(DeviceMotionPreset::fromRawValue(id)) << id;
    for (std::string_view id : {"Reveal", "Rise-up", "rise_up", "", " reveal", "riseYaw360noblur"})
        EXPECT_FALSE(DeviceMotionPreset::fromRawValue(id)) << id;
}

TEST(DeviceMotionPresetTests, CaseListsHaveCatalogOrderAndEndWithOriginals) {
    const auto& all = DeviceMotionPreset::allCases();
    // This has to be an ASSERT because the checks below index up to all[110]; 111 is the 105
    // reference rows plus the 6 originals.
    ASSERT_EQ(all.size(), 111u);
    EXPECT_EQ(DeviceMotionPreset::referenceCases().size(), 105u);
    EXPECT_EQ(all.front().rawValue(), "rise-up");
    EXPECT_EQ(all[104].rawValue(), "boomerang");
    const char* originals[] = {"beautyTurn", "whipSwap", "portalDive", "macroOrbit", "edgeReveal",
                               "riseYaw360NoBlur"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[105 + i].rawValue(), originals[i]);
    EXPECT_EQ(DeviceMotionReferenceCatalog::knownRawValues().size(), 111u);
    // Equal presets collapse in the set, so a size of 111 shows that no preset is listed twice.
    std::unordered_set<DeviceMotionPreset> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), 111u);
}

TEST(DeviceMotionPresetTests, CategoriesOccupyTheirRowBlocks) {
    const auto& rows = DeviceMotionPreset::referenceCases();
    std::map<DeviceMotionCategory, std::pair<std::size_t, std::size_t>> span;
    // Records the first and last 1-based row seen for each category. The four expected spans are
    // disjoint and together cover rows 1 to 105, so a row moved into another of these categories
    // would widen that category's span and fail.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto c = rows[i].metadata().category;
        if (!span.contains(c)) span[c] = {i + 1, i + 1};
        span[c].second = i + 1;
        EXPECT_EQ(rows[i].metadata().origin, DeviceMotionOrigin::deviceMotionLab);
    }
    using Span = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(span[DeviceMotionCategory::entrance], Span(1, 55));
    EXPECT_EQ(span[DeviceMotionCategory::exit], Span(56, 70));
    EXPECT_EQ(span[DeviceMotionCategory::move], Span(71, 92));
    EXPECT_EQ(span[DeviceMotionCategory::showcase], Span(93, 105));
}

TEST(DeviceMotionPresetTests, MetadataOfRowsRecipesAndOriginals) {
    EXPECT_EQ(DeviceMotionPreset::riseUp.metadata(),
              (DeviceMotionMetadata{"rise-up", "Rise Up", DeviceMotionCategory::entrance,
                                    DeviceMotionOrigin::deviceMotionLab, 1, false}));
    // The metadata id can differ from the id used elsewhere: this motion is built as "heroRise" by
    // the recipes but carries "lay-rise-spin" here.
    EXPECT_EQ(DeviceMotionPreset::heroRise.metadata(),
              (DeviceMotionMetadata{"lay-rise-spin", "Lay Rise Spin", DeviceMotionCategory::entrance,
                                    DeviceMotionOrigin::deviceMotionLab, 2.9, true}));
    EXPECT_EQ(DeviceMotionPreset::whipSwap.metadata(),
              (DeviceMotionMetadata{"whipSwap", "Whip Swap", DeviceMotionCategory::showcase,
                                    DeviceMotionOrigin::klipoOriginal, 1.15, true}));
    EXPECT_EQ(DeviceMotionPreset::riseYaw360NoBlur.metadata().title, "Rise Yaw 360 \u2014 No Blur");
    EXPECT_EQ(DeviceMotionPreset::edgeReveal.metadata().naturalDurationSec, 1.45);

    EXPECT_FALSE(enumFromName<DeviceMotionCategory>("Entrance"));
    EXPECT_EQ(decode<DeviceMotionCategory>(R"("entrance")"), DeviceMotionCategory::entrance);
    EXPECT_THROW(decode<DeviceMotionCategory>(R"("Entrance")"), DecodingError);
}

TEST(DeviceMotionPresetTests, LabelsComeFromTheHandBuiltTableElseTheCatalogTitle) {
    EXPECT_EQ(DeviceMotionPreset::reveal.label(), "Reveal \u2014 rise + turn to front");
    // The metadata title of this preset ends in "No Blur", so the different wording here shows
    // that the label does not come from the title.
    EXPECT_EQ(DeviceMotionPreset::riseYaw360NoBlur.label(), "Rise Yaw 360 \u2014 no motion blur");
    EXPECT_EQ(DeviceMotionPreset::gravity3bounce.label(), "Gravity Three-Bounce");
    EXPECT_EQ(DeviceMotionPreset::parkLr.rawValue(), "park-lr");
}

TEST(DeviceMotionPresetTests, UnknownPresetInReferenceFailsNamingTheId) {
    {
        const DecodingError e = testing::decodingError<DeviceMotionRef>(R"({"preset": "Reveal"})");
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription, "Unknown device motion preset \"Reveal\".");
    }
    // A missing preset, a preset of the wrong JSON type and an unknown direction each make the
    // whole reference fail; none of them falls back to a default.
    EXPECT_THROW(decode<DeviceMotionRef>(R"({"params": {}})"), DecodingError);
    EXPECT_THROW(decode<DeviceMotionRef>(R"({"preset": 3})"), DecodingError);
    EXPECT_THROW(decode<DeviceMotionRef>(R"({"preset": "reveal", "params": {"direction": "back"}})"),
                 DecodingError);
}

TEST(DeviceMotionPresetTests, ReferenceWithOnlyPresetWritesDefaultParams) {
    auto ref = decode<DeviceMotionRef>(R"({"preset": "reveal"})");
    EXPECT_EQ(ref.preset, DeviceMotionPreset::reveal);
    EXPECT_EQ(ref.params, DeviceMotionParams());
    // Direction and intensity are written even at their defaults, while the duration, anchor,
    // inward angle and start time are left out. Changing a default or this rule changes the stored
    // text.
    EXPECT_EQ(encodedJSON(ref),
              "{\n  \"params\": {\n    \"direction\": \"forward\",\n    \"intensity\": 1\n  },\n"
              "  \"preset\": \"reveal\"\n}");
}

TEST(DeviceMotionPresetTests, ParamsAreClampedWhenReadAndBuilt) {
    auto p = decode<DeviceMotionParams>(
        R"({"durationSec":0.2,"intensity":5,"anchorX":-2,"faceInwardDeg":90,"startAtSec":-3})");
    // Traced per field: duration 0.2 rises to 0.6, intensity 5 drops to 1.6, anchorX -2 becomes
    // -0.75, faceInwardDeg 90 becomes 45 and startAtSec -3 becomes 0, which is then omitted from
    // the JSON.
    EXPECT_EQ(p, (DeviceMotionParams(0.6, 1.6, DeviceMotionDirection::forward, -0.75, 45, 0)));
    EXPECT_EQ(p.durationSec, 0.6);
    EXPECT_EQ(p.startAtSec, 0);
    std::string json = encodedJSON(p);
    EXPECT_EQ(json.find("startAtSec"), std::string::npos);
    EXPECT_NE(json.find("\"anchorX\": -0.75"), std::string::npos);

    EXPECT_FALSE(decode<DeviceMotionParams>(R"({"durationSec": null})").durationSec);
    EXPECT_EQ(decode<DeviceMotionParams>(R"({"durationSec": 8.0})").durationSec, 8.0);
    // NaN passes through ordinary less-than and greater-than tests, so the clamp has to handle it
    // on purpose. A NaN duration becomes 0.6 rather than an empty optional, unlike a JSON null.
    DeviceMotionParams nan(std::nan(""), std::nan(""), DeviceMotionDirection::reversed, std::nan(""),
                           std::nan(""), std::nan(""));
    EXPECT_EQ(nan, (DeviceMotionParams(0.6, 0.3, DeviceMotionDirection::reversed, -0.75, 0, 0)));
}

}  // namespace
}  // namespace klipo
