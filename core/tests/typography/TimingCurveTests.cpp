/*
 * Tests the three timing curves, linear, bezier and spring, through decoding, encoding and
 * equality. The kind picks which payload keys are read, and the rest are ignored. An unusable kind
 * quietly gives linear, but a wrong type in a payload key that is read throws.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/typography/TimingCurve.hpp"

namespace klipo {
namespace {

TEST(TimingCurve, DecodesKindsAndFillsMissingPayloadKeys) {
    struct Case {
        const char* json;
        TimingCurve expected;
    };
    // A kind that is missing, null, a number or in the wrong case gives linear. Missing or null
    // payload keys take defaults, for instance response 0.35 when only damping is given. Values
    // are not clamped, so x2 = 2 stays. The text in "damping" does no harm to a bezier, since a
    // bezier never reads that key.
    const Case cases[] = {
        {R"({})", TimingCurve::linear()},
        {R"({"kind": "wobble", "x1": 0.1})", TimingCurve::linear()},
        {R"({"kind": 3})", TimingCurve::linear()},
        {R"({"kind": null, "response": 1})", TimingCurve::linear()},
        {R"({"kind": "Bezier"})", TimingCurve::linear()},
        {R"({"kind": "linear", "x1": 0.9})", TimingCurve::linear()},
        {R"({"kind": "bezier"})", TimingCurve::bezier(0.42, 0, 0.58, 1)},
        {R"({"kind": "bezier", "y2": 1.2})", TimingCurve::bezier(0.42, 0, 0.58, 1.2)},
        {R"({"kind": "bezier", "x1": 0.1, "y1": null, "x2": 2, "y2": -1, "damping": "x"})",
         TimingCurve::bezier(0.1, 0, 2, -1)},
        {R"({"kind": "spring", "damping": 0.5})", TimingCurve::spring(0.35, 0.5)},
        {R"({"kind": "spring", "response": 0.01, "damping": 7, "x1": "ignored"})", TimingCurve::spring(0.01, 7)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<TimingCurve>(c.json), c.expected) << c.json;
}

TEST(TimingCurve, WrongShapesFailTheDecode) {
    // The curve has to be an object: even the bare word "linear" is refused.
    for (const char* json : {R"("linear")", R"([])", R"(3)", R"({"kind": "bezier", "x1": "0.2"})",
                             R"({"kind": "spring", "response": true})"})
        EXPECT_THROW(decode<TimingCurve>(json), DecodingError) << json;
}

TEST(TimingCurve, EncodesEveryPayloadKeyAndRoundTrips) {
    // The stray x1 is dropped while decoding, so it cannot reappear in the output.
    EXPECT_EQ(encodedJSON(decode<TimingCurve>(R"({"kind": "linear", "x1": 0.9})")),
              "{\n  \"kind\": \"linear\"\n}");
    EXPECT_EQ(encodedJSON(TimingCurve::bezier(0.42, 0, 0.58, 1)),
              "{\n  \"kind\": \"bezier\",\n  \"x1\": 0.42,\n  \"x2\": 0.58,\n  \"y1\": 0,\n  \"y2\": 1\n}");
    EXPECT_EQ(encodedJSON(TimingCurve::spring(0.35, 0.8)),
              "{\n  \"damping\": 0.8,\n  \"kind\": \"spring\",\n  \"response\": 0.35\n}");
    for (const auto& curve : {TimingCurve::linear(), TimingCurve::bezier(0.16, 1, 0.3, 1.3),
                              TimingCurve::spring(0.28, 0.62)})
        EXPECT_EQ(decode<TimingCurve>(encodedJSON(curve)), curve);
}

TEST(TimingCurve, EqualityNeedsSameCaseAndPayload) {
    EXPECT_EQ(TimingCurve(), TimingCurve::linear());
    // Comparison is exact with no tolerance, so a difference of 0.0001 in y2 makes two curves
    // unequal.
    EXPECT_NE(TimingCurve::bezier(0.42, 0, 0.58, 1), TimingCurve::bezier(0.42, 0, 0.58, 1.0001));
    EXPECT_NE(TimingCurve::spring(0.35, 0.8), TimingCurve::linear());
    EXPECT_EQ(TimingCurve::spring(0.35, 0.8).kind(), TimingCurve::Kind::spring);
}

}  // namespace
}  // namespace klipo
