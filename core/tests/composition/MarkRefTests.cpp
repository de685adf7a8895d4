/*
 * Pins the two JSON forms of a mark reference: a bare string and an object decode to equal values,
 * and encoding falls back to the string unless a clip or non-zero offset must be kept. The
 * accepted table cases are decoded again from their own output, so reading and writing have to
 * change together.
 */
#include <gtest/gtest.h>

#include "core/composition/MarkRef.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(MarkRef, ShortAndLongFormsReadAsTheSameReference) {
    MarkRef bare = decode<MarkRef>(R"("Checkout")");
    MarkRef object = decode<MarkRef>(R"({"mark":"Checkout"})");
    EXPECT_EQ(bare, (MarkRef{"Checkout", std::nullopt, 0}));
    EXPECT_EQ(object, bare);
    EXPECT_EQ(encodedJSON(object), R"("Checkout")");
    EXPECT_EQ(decode<MarkRef>("{}"), (MarkRef{"", std::nullopt, 0}));
    // Explicit nulls read like missing keys, and "#end" stays part of the mark text.
    EXPECT_EQ(decode<MarkRef>(R"({"mark":"Pay#end","clip":null,"offsetSec":null})"),
              (MarkRef{"Pay#end", std::nullopt, 0}));
}

TEST(MarkRef, KeepsTheObjectFormOnlyForAClipOrANonZeroOffset) {
    struct Case {
        const char* json;
        MarkRef expected;
        const char* written;
    };
    // Expected text is exact, with sorted keys and two-space indentation. An offset of 0 carries
    // nothing, so that object shrinks to "Pay".
    const Case cases[] = {
        {R"({"mark":"Pay","offsetSec":-0.25})", {"Pay", std::nullopt, -0.25},
         "{\n  \"mark\": \"Pay\",\n  \"offsetSec\": -0.25\n}"},
        {R"({"mark":"Pay","clip":"phone"})", {"Pay", "phone", 0},
         "{\n  \"clip\": \"phone\",\n  \"mark\": \"Pay\"\n}"},
        {R"({"mark":"Pay","offsetSec":0})", {"Pay", std::nullopt, 0}, R"("Pay")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        MarkRef ref = decode<MarkRef>(c.json);
        EXPECT_EQ(ref, c.expected);
        EXPECT_EQ(encodedJSON(ref), c.written);
        EXPECT_EQ(decode<MarkRef>(encodedJSON(ref)), ref);
    }
}

TEST(MarkRef, OtherJsonValuesFailWithATypeError) {
    for (const char* json : {"3", "[\"Pay\"]", "true", "null"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decode<MarkRef>(json), DecodingError);
    }
    EXPECT_THROW(decode<MarkRef>(R"({"mark":4})"), DecodingError);
}

}  // namespace
}  // namespace klipo
