#include "render/brand/PlistBounds.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "render/tests/brand/BinaryPlistBuilder.hpp"

namespace klipo {
namespace {

constexpr PlistBounds::Limits limits{.depth = 8, .bytes = 100 * PlistBounds::valueBytes, .steps = 1000};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string arrays(int levels) { return repeat("<array>", levels) + repeat("</array>", levels); }

// A list of arrays nested `levels` deep (a dictionary above them), with one
// string at the bottom.
std::string xmlNested(int levels) {
    return xmlHead + "<plist version=\"1.0\"><dict><key>k</key>" + repeat("<array>", levels) + "<string>x</string>" +
           repeat("</array>", levels) + "</dict></plist>";
}

// Containers on the longest path of what the plist library builds, or none
// when it refuses the list.
std::optional<std::size_t> libraryDepth(const std::string& bytes) {
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &raw);
    if (!raw) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> root(raw, plist_free);
    auto depth = [](auto& self, plist_t node) -> std::size_t {
        std::size_t below = 0;
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                below = std::max(below, self(self, plist_array_get_item(node, i)));
        } else if (type == PLIST_DICT) {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                std::free(key);
                if (!value) break;
                below = std::max(below, self(self, value));
            }
            std::free(it);
        } else {
            return 0;
        }
        return below + 1;
    };
    return depth(depth, root.get());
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

// The plist library ends a tag at its first '>' outside double quotes (it
// knows no single quotes) and a document type at the first "]>" after a '['
// (or its first '>'), and takes a tag for empty only when '/' comes right
// before that '>'. A list spelled otherwise may nest there where a scan sees
// nothing, so it is refused; single quotes are read where the library reads
// their text alike.
TEST(PlistBounds, RefusesXmlItCannotReadAsThePlistLibraryDoes) {
    using enum PlistBounds::Verdict;
    constexpr int past = 20;  // arrays the library opens where a misreading scan sees none
    const std::string open = xmlHead + "<plist version=\"1.0\"><dict><key>UIAppFonts</key>";
    const std::string close = "</dict></plist>\n";
    struct Case {
        const char* name;
        std::string bytes;
        PlistBounds::Verdict verdict;
        bool libraryNests = false;  // the library builds it deeper than the limits
    } const cases[] = {
        {"a '/' apart from its '>'", open + repeat("<array / >", past) + repeat("</array>", past) + close, unreadable,
         true},
        {"a '[' in the document type",
         "<!DOCTYPE plist [ [ ]><plist><dict><key>UIAppFonts</key>" + arrays(past) + close + " ]>", unreadable, true},
        {"a '[' inside a quoted public id",
         "<!DOCTYPE plist PUBLIC \"-//[//EN\" \"x\"><plist><dict><key>UIAppFonts</key>" + arrays(past) + close,
         unreadable, true},
        {"an internal subset", "<!DOCTYPE plist [ <!ENTITY x \"y\"> ]>" + xmlNested(past).substr(xmlHead.size()),
         unreadable, true},
        {"a '>' in single quotes",
         open + "<array a='>" + arrays(past) + "<string>'</string></array>" + close, unreadable, true},
        {"a double quote in single quotes",
         open + "<array a='\"'><!-- '\"'>" + arrays(past) + "<!-- --></array>" + close, unreadable, true},
        {"a declaration's single quote left open",
         "<?xml a='1?><plist><dict><key>UIAppFonts</key>" + arrays(past) + close, unreadable, true},
        {"a \"?>\" inside a declaration's quotes",
         "<?xml a=\"?><!--\"?><plist><dict><key>UIAppFonts</key>" + arrays(past) + close + "<!-- -->", unreadable, true},
        {"a '/' inside a tag's name", open + "<array/x>" + arrays(2) + "</array>" + close, unreadable},
        {"an element the library does not know", open + "<list>" + arrays(2) + "</list>" + close, unreadable},
        {"a NUL after a tag's name", open + std::string("<array\0x>", 9) + arrays(past) + "</array>" + close,
         unreadable, true},
        {"a tag cut by '<'", open + "<array<array></array>" + close, unreadable},
        {"text between elements", open + "x<array/>" + close, unreadable},
        {"CDATA outside a value", open + "<array><![CDATA[<array>]]></array>" + close, unreadable},
        {"an element inside a value's text", open + "<array><string><array></string></array>" + close, unreadable},
        {"a closing tag that does not match", open + "<array></dict>" + close, unreadable},
        {"elements after the list's own", xmlNested(1) + arrays(past), unreadable},
        {"a byte-order mark", "\xEF\xBB\xBF" + xmlNested(1), unreadable},
        {"no element at all", xmlHead, unreadable},
        // What app lists are written with, and spellings the library reads alike.
        {"an app's list",
         open + "\n\t<array>\n\t\t<string>Brand.ttf</string>\n\t</array>\n\t<!-- <array> -->\n"
                "\t<key>UIFileSharingEnabled</key>\n\t<true/>\n\t<key>Empty</key>\n\t<array/>\n"
                "\t<key>Spaced</key>\n\t<dict />\n\t<key>Quoted</key>\n\t<string a=\"b>/\">1 > 0 &amp; <![CDATA[<array>]]>"
                "<!-- <array> --></string >\n" +
             close + "<!-- end -->\n",
         within},
        {"no declaration, document type or plist element", "<dict><key>k</key><array><true></true></array></dict>",
         within},
        {"in single quotes, as ElementTree and lxml write the declaration",
         "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE plist PUBLIC '-//Apple//DTD PLIST 1.0//EN' "
         "'http://www.apple.com/DTDs/PropertyList-1.0.dtd'>\n<plist version='1.0'><dict><key>UIAppFonts</key>"
         "<array><string a = 'b' c=\"d'e\" f='g/h'>Brand.ttf</string><array a='' /></array></dict></plist>\n",
         within},
        {"a single quote in double quotes", "<?xml a=\"'\"?><plist><dict><key>UIAppFonts</key>" + arrays(2) + close,
         within},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlistBounds::measure(c.bytes, limits), c.verdict);
        // Fail closed: the library builds no list judged within deeper than
        // the limits, and the cases refused for depth are ones it would.
        const std::optional<std::size_t> built = libraryDepth(c.bytes);
        if (c.verdict == within) {
            EXPECT_TRUE(built && *built <= limits.depth);
        }
        if (c.libraryNests) {
            EXPECT_TRUE(built && *built > limits.depth);
        }
    }
}

// The library copies a binary object out for every reference to it, so a
// long string shared by a long array is as large once read as all its copies.
TEST(PlistBounds, CountsTheBytesSharedBinaryObjectsTakeOnceCopiedOut) {
    using enum PlistBounds::Verdict;
    const std::size_t room = limits.bytes;
    auto sharing = [](std::size_t length, std::size_t references) {
        BinaryPlistBuilder b;
        const std::uint32_t name = b.ascii(std::string(length, 'F'));
        return b.bytes(b.array(std::vector<std::uint32_t>(references, name)));
    };
    BinaryPlistBuilder manyObjects;  // more objects than the bytes could hold, none of them used
    for (std::size_t i = 0; i < room / PlistBounds::valueBytes + 1; ++i) manyObjects.ascii("x");
    struct Case {
        const char* name;
        std::string bytes;
        PlistBounds::Verdict verdict;
    } const cases[] = {
        {"a long string once", sharing(room / 2, 1), within},
        {"the same string twice", sharing(room / 2, 2), beyond},
        {"a 64 KiB string 1,000 times", sharing(64 << 10, 1000), beyond},
        {"a short string as often as the bytes hold", sharing(9, 60), within},
        {"a table of more objects than the bytes hold", manyObjects.bytes(0), beyond},
        {"overlapping reference lists longer than the bytes hold", BinaryPlistBuilder::overlappingArrays(255, 1 << 16),
         beyond},
        {"overlapping reference lists deeper than the limit", BinaryPlistBuilder::overlappingArrays(9, 8), beyond},
        {"overlapping reference lists that reach back to the first", BinaryPlistBuilder::overlappingArrays(5, 8),
         unreadable},
    };
    for (const Case& c : cases) EXPECT_EQ(PlistBounds::measure(c.bytes, limits), c.verdict) << c.name;
}

// The library's XML reader looks each key up among those its dictionary
// holds and moves a text up at each character reference; the measure counts
// both against the steps, in sixty-fourths: 64 + the key's length for each
// key before it; for each reference 64, and an eighth of each byte after it
// in its part of the text (half of each beyond 256 KiB).
TEST(PlistBounds, CountsTheStepsKeysAndReferencesTakeTheLibrary) {
    using enum PlistBounds::Verdict;
    constexpr PlistBounds::Limits roomy{.depth = 8, .bytes = 1 << 20, .steps = 1000};
    // Keys of 4 bytes, "k000" on; `repeatLast` more of the last.
    auto keys = [](int n, int repeatLast = 0, std::size_t length = 4) {
        std::string out;
        std::string key;
        for (int i = 0; i < n + repeatLast; ++i) {
            if (i < n) {
                key = std::to_string(i);
                key = "k" + std::string(length - 1 - key.size(), '0') + key;
            }
            out += "<key>" + key + "</key><true/>";
        }
        return out;
    };
    auto dict = [](const std::string& members) { return "<dict>" + members + "</dict>"; };
    auto plist = [](const std::string& top) { return "<plist>" + top + "</plist>"; };
    auto text = [&](const std::string& inner) { return plist("<array><string>" + inner + "</string></array>"); };
    struct Case {
        const char* name;
        std::string bytes;
        PlistBounds::Verdict verdict;
    } const cases[] = {
        // 43 · 42 / 2 keys before others, 68 sixty-fourths each: 959 steps.
        {"a dictionary's keys at the limit", plist(dict(keys(43))), within},
        {"one key more (distinct hashes count as one)", plist(dict(keys(44))), beyond},
        {"a repeated key counts as one more", plist(dict(keys(43, 1))), beyond},
        {"a repeated key within", plist(dict(keys(42, 1))), within},
        {"two dictionaries count apart", plist("<array>" + dict(keys(30)) + dict(keys(30)) + "</array>"), within},
        {"their keys in one", plist(dict(keys(60))), beyond},
        {"a dictionary's own keys only", plist(dict("<key>inner</key>" + dict(keys(43)))), within},
        {"long keys count their length", plist(dict(keys(12, 0, 1000))), beyond},
        {"as many short keys", plist(dict(keys(12))), within},
        // n references of 5 bytes in one part: 64n + (5n(n + 1) / 2 - 4n) / 8
        // sixty-fourths; 361 references are 997 steps, 362 are 1001.
        {"references at the limit", text(repeat("&amp;", 361)), within},
        {"one more", text(repeat("&amp;", 362)), beyond},
        // 64 + 262,144 / 8 sixty-fourths: 513 steps; past 256 KiB a byte
        // costs four times as much, 64 + 262,145 / 2: 2049 steps.
        {"a reference ahead of a text a cache holds", text("&amp;" + std::string((256 << 10) - 1, 'x')), within},
        {"one ahead of a text past a cache", text("&amp;" + std::string(256 << 10, 'x')), beyond},
        {"references in a key", plist(dict("<key>" + repeat("&lt;", 400) + "</key><true/>")), beyond},
        {"references in texts of their own", plist("<array>" + repeat("<string>&amp;</string>", 1000) + "</array>"),
         within},
        {"parts of a text count apart", text(repeat(repeat("&amp;", 200) + "<!-- -->", 2)), within},
        {"as many in one part", text(repeat("&amp;", 400)), beyond},
        {"CDATA holds no reference", text("<![CDATA[" + repeat("&amp;", 1000) + "]]>"), within},
        {"a '&' without its ';' ends the read", text("&amp" + std::string(300'000, 'x')), within},
    };
    for (const Case& c : cases) EXPECT_EQ(PlistBounds::measure(c.bytes, roomy), c.verdict) << c.name;
}

}  // namespace
}  // namespace klipo
