/*
 * Checks the small value types that other code leans on: the text of a Failure, JSON values and
 * their coding, the limits for edits and the version. The JSON tests decode text, compare it with
 * a value built by hand and send it through the encoder and back, so equality, decoding and
 * encoding are checked against each other.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/support/EditRanges.hpp"
#include "core/support/Failure.hpp"
#include "core/support/JSONValue.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/KlipoVersion.hpp"

namespace klipo {
namespace {

TEST(Failure, DescribesItselfByItsMessageAlone) {
    Failure f("Could not find “clip.mov” — check the path.");
    EXPECT_EQ(f.description(), "Could not find “clip.mov” — check the path.");
    EXPECT_STREQ(f.what(), f.message().c_str());
}

TEST(JSONValue, DecodesEachKindOfValue) {
    using Object = JSONValue::Object;
    using Array = JSONValue::Array;
    struct Case {
        const char* text;
        JSONValue expected;
    };
    const Case cases[] = {
        {"null", JSONValue::null()},
        {"true", JSONValue(true)},
        {"1", JSONValue(1.0)},
        {"1.5", JSONValue(1.5)},
        {R"("1")", JSONValue("1")},
        {"[]", JSONValue(Array{})},
        {"{}", JSONValue(Object{})},
        {R"({"a":[1,null,"x"],"b":{"c":false}})",
         JSONValue(Object{{"a", Array{1.0, JSONValue::null(), "x"}}, {"b", Object{{"c", false}}}})},
    };
    for (const auto& c : cases) {
        auto value = decode<JSONValue>(c.text);
        EXPECT_EQ(value, c.expected) << c.text;
        // Encoding may lay the text out differently, so the round trip compares values, not text.
        EXPECT_EQ(decode<JSONValue>(encodedJSON(value)), value) << c.text;
    }
}

TEST(JSONValue, ObjectsCompareRegardlessOfMemberOrder) {
    EXPECT_EQ(decode<JSONValue>(R"({"a":1,"b":[true]})"), decode<JSONValue>(R"({"b":[true],"a":1})"));
}

TEST(JSONValue, AccessorsNeverConvertBetweenCases) {
    EXPECT_EQ(JSONValue("1").doubleValue(), std::nullopt);
    EXPECT_EQ(JSONValue(1.0).stringValue(), std::nullopt);
    // True is not read as 1, nor is the text "1" above: a caller gets nullopt for another kind of
    // value.
    EXPECT_EQ(JSONValue(true).doubleValue(), std::nullopt);
    EXPECT_EQ(JSONValue("x").stringValue(), "x");
    EXPECT_EQ(JSONValue(2.5).doubleValue(), 2.5);
}

TEST(JSONValue, NaNEqualsNothing) {
    JSONValue nan(std::nan(""));
    EXPECT_FALSE(nan == nan);
}

TEST(JSONValue, IntegerBeyond2To53DecodesToNearestDouble) {
    // 2^53 + 1 lies halfway between two doubles, and the tie goes to the even one, 2^53.
    EXPECT_EQ(decode<JSONValue>("9007199254740993").doubleValue(), 9007199254740992.0);
}

TEST(JSONValue, NullIsWrittenAsNull) {
    // A whole number is written without a fraction, so 3.0 comes out as 3.
    EXPECT_EQ(encodedJSON(JSONValue::Array{JSONValue::null(), 3.0}), "[\n  null,\n  3\n]");
}

TEST(EditRanges, ClampHoldsValuesInsideAndNaNLandsOnTheLowerBound) {
    const auto range = EditRanges::captionSizePoints;
    struct Case {
        double in, out;
    };
    for (auto [in, out] : {Case{10, 20}, Case{200, 120}, Case{50, 50}, Case{120, 120}, Case{20, 20}})
        EXPECT_EQ(range.clamp(in), out) << in;
    // Comparisons with NaN are false, so a plain check against both bounds would let it through;
    // clamp has to turn it into 20.
    EXPECT_EQ(range.clamp(std::nan("")), 20);
}

TEST(EditRanges, EveryRangeIsOrdered) {
    // The list is kept by hand: a new range is checked only once it is added here. Equal bounds
    // pass.
    for (auto r : {EditRanges::captionSizePoints, EditRanges::emphasisScale, EditRanges::cardSizeFraction,
                   EditRanges::padding, EditRanges::gradientAngle, EditRanges::shadowRadius,
                   EditRanges::shadowOffsetY, EditRanges::cornerFraction, EditRanges::springResponse,
                   EditRanges::springDamping, EditRanges::tiltPitch, EditRanges::tiltYaw, EditRanges::drift,
                   EditRanges::floorReflectivity, EditRanges::lightIntensity, EditRanges::flipDuration})
        EXPECT_LE(r.lower, r.upper);
    EXPECT_EQ(EditRanges::fontReferenceHeightPx, 1920);
}

// A change of version has to change this text too.
TEST(KlipoVersion, IsTheCoreVersion) { EXPECT_EQ(KlipoVersion::current, "0.5.4"); }

}  // namespace
}  // namespace klipo
