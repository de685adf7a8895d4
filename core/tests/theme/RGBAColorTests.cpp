/*
 * Checks that colours are read from hex text strictly and from JSON without limiting their range.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {
namespace {

TEST(RGBAColor, ParsesHexForms) {
    const RGBAColor navy(30 / 255.0, 42 / 255.0, 68 / 255.0, 1.0);
    struct Case {
        const char* hex;
        RGBAColor expected;
    };
    // Short forms double each digit: a becomes aa, which is 170/255 or 0.6667, and the d of #abcd
    // becomes an alpha of 221/255.
    const Case cases[] = {
        {"#1E2A44", navy},
        {"  1e2a44ff\n", navy},
        {"#abc", RGBAColor(0.6666666666666666, 0.7333333333333333, 0.8, 1.0)},
        {"#abcd", RGBAColor(0.6666666666666666, 0.7333333333333333, 0.8, 0.8666666666666667)},
        {"fff", RGBAColor::white},
        {"#FFFFFF", RGBAColor::white},
        {"#000", RGBAColor::black},
        {"#000000ff", RGBAColor::black},
    };
    for (const auto& c : cases) EXPECT_EQ(RGBAColor::fromHex(c.hex), c.expected) << c.hex;
    // A literal guards the division itself, since navy above is computed with the same formula.
    EXPECT_EQ(RGBAColor::fromHex("#1E2A44")->r, 0.11764705882352941);
}

TEST(RGBAColor, RejectsMalformedHex) {
    // Only outer white space and one leading hash are dropped; five or seven digits, or a space
    // inside, give nullopt.
    for (const char* hex : {"", "#", "   ", "##abc", "#12345", "#1234567", "#1E2A4G", "0x1E2A44", "#1E 2A44", "-fff"})
        EXPECT_EQ(RGBAColor::fromHex(hex), std::nullopt) << hex;
}

TEST(RGBAColor, JsonNeedsAllFourKeysAndNeverClamps) {
    EXPECT_THROW(decode<RGBAColor>(R"({"r":1,"g":1,"b":1})"), DecodingError);
    // Unknown keys are ignored.
    auto c = decode<RGBAColor>(R"({"r":2,"g":-1,"b":0,"a":1,"extra":true})");
    EXPECT_EQ(c, RGBAColor(2, -1, 0, 1));
    EXPECT_EQ(encodedJSON(c), "{\n  \"a\": 1,\n  \"b\": 0,\n  \"g\": -1,\n  \"r\": 2\n}");
}

}  // namespace
}  // namespace klipo
