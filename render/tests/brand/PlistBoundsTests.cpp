#include "render/brand/PlistBounds.hpp"

#include <gtest/gtest.h>

#include <string>

#include "render/tests/brand/BinaryPlistBuilder.hpp"

namespace klipo {
namespace {

constexpr PlistBounds::Limits limits{.depth = 8, .values = 100};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A list of arrays nested `levels` deep (a dictionary above them), with one
// string at the bottom.
std::string xmlNested(int levels) {
    return "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY x \"<a>\"> ]><plist version=\"1.0\"><dict><key>k</key>" +
           repeat("<array>", levels) + "<string>x</string>" + repeat("</array>", levels) + "</dict></plist>";
}

std::string binaryNested(int levels) {
    BinaryPlistBuilder b;
    std::uint32_t inner = b.ascii("x");
    for (int i = 0; i < levels; ++i) inner = b.array({inner});
    return b.bytes(inner);
}

// Each level refers `fan` times to the one below: fan^levels values once
// copied out.
std::string binaryFanOut(int levels, std::size_t fan) {
    BinaryPlistBuilder b;
    std::uint32_t inner = b.ascii("x");
    for (int i = 0; i < levels; ++i) inner = b.array(std::vector<std::uint32_t>(fan, inner));
    return b.bytes(inner);
}

TEST(PlistBounds, MeasuresDepthAndCopiedOutValuesOfBothForms) {
    using enum PlistBounds::Verdict;
    // XML: plist, dict, the arrays and the string are all elements.
    const std::string xmlAtLimit = xmlNested(8 - 3);
    BinaryPlistBuilder cyclic;
    const std::uint32_t self = cyclic.reserve();
    cyclic.set(self, {self});
    BinaryPlistBuilder outside;
    outside.array({outside.ascii("x"), 7});
    BinaryPlistBuilder shared;  // one string in every slot of a long array: 61 values
    const std::uint32_t leaf = shared.ascii("Brand.ttf");
    shared.array(std::vector<std::uint32_t>(60, leaf));
    const std::string good = binaryNested(3);

    struct Case {
        const char* name;
        std::string bytes;
        PlistBounds::Verdict verdict;
    } const cases[] = {
        {"XML nested to the limit", xmlAtLimit, within},
        {"XML one element deeper", xmlNested(8 - 2), beyond},
        {"XML: empty elements, comments and CDATA add no depth",
         "<plist><dict>" + repeat("<array/><dict />", 20) + "<!-- " + repeat("<array>", 20) + " --><string><![CDATA[" +
             repeat("<array>", 20) + "]]></string></dict></plist>",
         within},
        {"XML: a '>' inside an attribute value", "<plist a=\"<>/\"><dict b='>'>" + repeat("<array>", 5) + "</plist>",
         within},
        {"XML: unclosed elements still count", "<plist>" + repeat("<array>", 9), beyond},
        {"binary nested to the limit", binaryNested(8), within},
        {"binary one array deeper", binaryNested(9), beyond},
        {"binary sharing within the values", shared.bytes(1), within},
        {"binary sharing past the values", binaryFanOut(7, 2), beyond},
        {"binary sharing that never ends when copied out", binaryFanOut(8, 40), beyond},
        {"binary array holding itself", cyclic.bytes(self), unreadable},
        {"binary reference past the objects", outside.bytes(1), unreadable},
        {"binary cut short", good.substr(0, good.size() - 20), unreadable},
        {"binary top past the objects", good.substr(0, good.size() - 16) + BinaryPlistBuilder::bigEndian(99, 8) +
                                            good.substr(good.size() - 8),
         unreadable},
    };
    for (const Case& c : cases) EXPECT_EQ(PlistBounds::measure(c.bytes, limits), c.verdict) << c.name;
}

}  // namespace
}  // namespace klipo
