/*
 * Checks the records for time ranges, cuts and retimes: strict reading, storage as given, and
 * exact JSON. A missing, null or wrongly typed key fails instead of taking a default. Values are
 * not judged, so reversed ranges and zero or negative factors get through. Code that uses them has
 * to cope, as durationSec does by returning 0.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/timeline/TimeRanges.hpp"

namespace klipo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The two lists a reel's effects document keeps, read the way it reads them.
struct EditLists {
    std::vector<Cut> cuts;
    std::vector<RetimeSegment> retimeTrack;
    bool operator==(const EditLists&) const = default;
};
// The decode template can find this overload only through the namespace of its arguments, so it
// has to stay beside EditLists, as does write.
void read(const JsonReader& r, EditLists& v) {
    r.required("cuts", v.cuts);
    r.required("retimeTrack", v.retimeTrack);
}
void write(JsonWriter& w, const EditLists& v) {
    w.field("cuts", v.cuts);
    w.field("retimeTrack", v.retimeTrack);
}

TEST(TimeRangeSec, DurationIsNeverNegative) {
    struct Case {
        double start, end, duration;
    };
    // From 5 to 2 the difference is -3, which is floored to 0. A NaN bound makes the difference
    // NaN, and that has to become 0 too.
    const Case cases[] = {
        {2, 5, 3}, {5, 2, 0}, {4, 4, 0}, {-1, 1.5, 2.5}, {0, nan, 0}, {nan, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeRangeSec(c.start, c.end).durationSec(), c.duration) << c.start << " to " << c.end;
}

TEST(TimeRanges, StrictDecodingFailsWithTheReadersKinds) {
    using Kind = DecodingError::Kind;
    struct Case {
        const char* what;
        // Wrapping the call lets one table hold decodes of different types, and delays the throw
        // until decodingError runs it.
        std::function<void()> decodeIt;
        Kind kind;
    };
    // The kinds keep three failures apart: an absent key, a null where a value is needed, and a
    // value of the wrong type. An error inside a nested object keeps its own kind, so a cut whose
    // range lacks startSec reports keyNotFound. The boolean true is not taken as the number 1.
    const Case cases[] = {
        {"range without endSec", [] { decode<TimeRangeSec>(R"({"startSec": 1})"); }, Kind::keyNotFound},
        {"range with null start", [] { decode<TimeRangeSec>(R"({"startSec": null, "endSec": 1})"); },
         Kind::valueNotFound},
        {"range with text end", [] { decode<TimeRangeSec>(R"({"startSec": 0, "endSec": "1"})"); },
         Kind::typeMismatch},
        {"cut of another kind", [] { decode<Cut>(R"({"kind": "split", "dropRange": {"startSec": 0, "endSec": 1}})"); },
         Kind::dataCorrupted},
        {"cut with kind in capitals",
         [] { decode<Cut>(R"({"kind": "Trim", "dropRange": {"startSec": 0, "endSec": 1}})"); }, Kind::dataCorrupted},
        {"cut without kind", [] { decode<Cut>(R"({"dropRange": {"startSec": 0, "endSec": 1}})"); }, Kind::keyNotFound},
        {"cut without range", [] { decode<Cut>(R"({"kind": "trim"})"); }, Kind::keyNotFound},
        {"cut with a partial range", [] { decode<Cut>(R"({"kind": "trim", "dropRange": {"endSec": 1}})"); },
         Kind::keyNotFound},
        {"segment without factor", [] { decode<RetimeSegment>(R"({"range": {"startSec": 0, "endSec": 1}})"); },
         Kind::keyNotFound},
        {"segment with boolean factor",
         [] { decode<RetimeSegment>(R"({"range": {"startSec": 0, "endSec": 1}, "speedFactor": true})"); },
         Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decodingError(c.decodeIt).kind, c.kind) << c.what;
    }
}

TEST(TimeRanges, DecodeStoresValuesUnchanged) {
    EditLists lists = decodeFromFile<EditLists>(KLIPO_FIXTURES_DIR "/TimeRanges.json");
    // Mirrors TimeRanges.json, so the two have to change together. The second cut runs backwards
    // from 9 to 4.5 and the last two factors are 0 and -1; decoding must neither reorder, clamp
    // nor drop them.
    const EditLists expected{
        {Cut(Cut::Kind::trim, {1.25, 3}), Cut(Cut::Kind::trim, {9, 4.5})},
        {RetimeSegment({0, 2}, 2.5), RetimeSegment({2, 6}, 0), RetimeSegment({6, 7}, -1)},
    };
    EXPECT_EQ(lists, expected);
    EXPECT_EQ(decode<EditLists>(encodedJSON(lists)), lists);
}

TEST(TimeRanges, EncodingWritesEveryKey) {
    // Keys are written in alphabetical order at both levels, so endSec comes before startSec.
    EXPECT_EQ(encodedJSON(Cut(Cut::Kind::trim, {0.5, 2})),
              "{\n  \"dropRange\": {\n    \"endSec\": 2,\n    \"startSec\": 0.5\n  },\n  \"kind\": \"trim\"\n}");
    // Zero bounds and a unit factor are values, not defaults to leave out.
    EXPECT_EQ(encodedJSON(RetimeSegment({0, 0}, 1)),
              "{\n  \"range\": {\n    \"endSec\": 0,\n    \"startSec\": 0\n  },\n  \"speedFactor\": 1\n}");
}

TEST(TimeRanges, CutKindParsesOnlyTrim) {
    EXPECT_EQ(enumFromName<Cut::Kind>("trim"), Cut::Kind::trim);
    EXPECT_EQ(enumFromName<Cut::Kind>("TRIM"), std::nullopt);
    EXPECT_EQ(enumFromName<Cut::Kind>(""), std::nullopt);
}

}  // namespace
}  // namespace klipo
