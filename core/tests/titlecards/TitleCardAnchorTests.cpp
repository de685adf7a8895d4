/*
 * Pins the JSON form of a title card's anchor in both directions. Reading is lenient about the
 * kind, so an odd one becomes a custom anchor, but strict about the shape of the document and the
 * type of a step's index. Writing is then checked against exact text and by decoding the result
 * again.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/titlecards/TitleCardAnchor.hpp"

namespace klipo {
namespace {

TEST(TitleCardAnchor, ReadsEachKindAndFallsBackToCustom) {
    struct Case {
        const char* json;
        TitleCardAnchor expected;
    };
    const Case cases[] = {
        {R"({"kind": "atStart"})", TitleCardAnchor::atStart()},
        {R"({"kind": "atEnd", "index": 4})", TitleCardAnchor::atEnd()},
        {R"({"kind": "custom", "index": "ignored"})", TitleCardAnchor::custom()},
        {R"({"kind": "afterStep", "index": 3})", TitleCardAnchor::afterStep(3)},
        {R"({"kind": "afterStep", "index": -1})", TitleCardAnchor::afterStep(-1)},
        // Every problem with the kind is swallowed.
        {"{}", TitleCardAnchor::custom()},
        {R"({"kind": null})", TitleCardAnchor::custom()},
        {R"({"kind": 3})", TitleCardAnchor::custom()},
        {R"({"kind": "AtStart"})", TitleCardAnchor::custom()},
        {R"({"kind": "middle"})", TitleCardAnchor::custom()},
        // A step anchor without its step is a hand placement.
        {R"({"kind": "afterStep"})", TitleCardAnchor::custom()},
        {R"({"kind": "afterStep", "index": null})", TitleCardAnchor::custom()},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<TitleCardAnchor>(c.json), c.expected) << c.json;
}

// The index is looked at only for afterStep: the string "ignored" under custom decodes without
// complaint, while "2" under afterStep throws. A null or absent index does not throw either; it
// gives custom.
TEST(TitleCardAnchor, FailsOnlyForNonObjectsAndNonIntegerIndices) {
    for (const char* json : {"[]", R"("atStart")", "3", R"({"kind": "afterStep", "index": "2"})",
                             R"({"kind": "afterStep", "index": 2.5})"})
        EXPECT_THROW(decode<TitleCardAnchor>(json), DecodingError) << json;
}

TEST(TitleCardAnchor, WritesKindAndOnlyAStepsIndex) {
    // The stray index 4 is lost on reading, so it cannot come back on writing.
    EXPECT_EQ(encodedJSON(decode<TitleCardAnchor>(R"({"kind": "atEnd", "index": 4})")), "{\n  \"kind\": \"atEnd\"\n}");
    EXPECT_EQ(encodedJSON(TitleCardAnchor::afterStep(7)), "{\n  \"index\": 7,\n  \"kind\": \"afterStep\"\n}");
    for (const auto& anchor : {TitleCardAnchor::atStart(), TitleCardAnchor::afterStep(-2), TitleCardAnchor::atEnd(),
                               TitleCardAnchor::custom()})
        EXPECT_EQ(decode<TitleCardAnchor>(encodedJSON(anchor)), anchor);
    // Equality has to compare the step as well as the kind, otherwise the round trips above would
    // prove little.
    EXPECT_NE(TitleCardAnchor::afterStep(1), TitleCardAnchor::afterStep(2));
    EXPECT_NE(TitleCardAnchor::atStart(), TitleCardAnchor::custom());
}

}  // namespace
}  // namespace klipo
