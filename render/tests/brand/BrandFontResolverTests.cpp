#include "render/brand/BrandFontResolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Files.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/tests/brand/AppFolderBuilder.hpp"
#include "render/tests/brand/BinaryPlistBuilder.hpp"
#include "render/text/FontRegistry.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

using namespace testing;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

class Fonts : public AppFolderTest {
protected:
    static std::vector<std::string> names(const std::vector<BrandKit::BrandFont>& fonts) {
        std::vector<std::string> out;
        for (const auto& f : fonts) out.push_back(f.name);
        return out;
    }

    struct InfoPlistCase {
        const char* name;
        std::string bytes;
        std::optional<std::string> declared;  // PostScript name
    };

    // Each case as the folder's Info.plist, and the font it declares.
    static void expectDeclared(const fs::path& app, std::span<const InfoPlistCase> cases) {
        for (const InfoPlistCase& c : cases) {
            SCOPED_TRACE(c.name);
            writeText(app / "Info.plist", c.bytes);
            const auto declared = BrandFontResolver::declaredFont(app);
            EXPECT_EQ(declared ? std::optional(declared->postScriptName) : std::nullopt, c.declared);
        }
    }
};

TEST(BrandFontResolver, WeightScoreFromTheFileName) {
    const std::pair<const char*, int> cases[] = {
        {"Inter-Medium.ttf", 0}, {"Brand-MediumSemiBold.otf", 0}, {"Inter-Regular.ttf", 1},
        {"Brand-Book.otf", 1},   {"Book.otf", 3},                 {"Brand-SemiBold.otf", 2},
        {"Inter-Bold.ttf", 3},   {"/x/medium/Brand.ttf", 3},
    };
    for (auto [name, score] : cases) EXPECT_EQ(BrandFontResolver::weightScore(name), score) << name;
}

TEST_F(Fonts, ScanOrdersByWeightThenNameAndKeepsOneFilePerName) {
    copyInter("Bold", dir / "App/Fonts/Inter-Bold.ttf");
    copyInter("Regular", dir / "App/Fonts/Inter-Regular.ttf");
    copyInter("Medium", dir / "App/Fonts/Inter-Medium.ttf");
    copyInter("SemiBold", dir / "App/Other/FONT.TTF");  // upper-case extension
    // The same face twice more: the file name decides which keeps the name,
    // not the folder ("Inter-Medium.otf" sorts before "Inter-Medium.ttf").
    copyInter("Medium", dir / "App/Copies/Inter-Medium.otf");
    copyInter("Medium", dir / "App/A/Inter-Medium.ttf");
    writeText(dir / "App/Fonts/Broken.ttf", "not a font");
    fs::create_directory_symlink(dir / "App/Fonts", dir / "App/Linked");

    auto fonts = BrandFontResolver::allEmbeddedFonts(dir / "App");
    EXPECT_EQ(names(fonts), (std::vector<std::string>{"Inter-Medium", "Inter-Regular", "Inter-SemiBold", "Inter-Bold"}));
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts[0].path, (dir / "App/Copies/Inter-Medium.otf").string());
    EXPECT_EQ(fonts[2].path, (dir / "App/Other/FONT.TTF").string());
    // Every file examined is registered for the process, the unusable one too.
    for (const char* file : {"Fonts/Inter-Bold.ttf", "Other/FONT.TTF", "A/Inter-Medium.ttf", "Fonts/Broken.ttf"})
        EXPECT_TRUE(FontRegistry::shared().isRegistered((dir / "App" / file).string())) << file;
    EXPECT_FALSE(FontRegistry::shared().isRegistered((dir / "App/Linked/Inter-Bold.ttf").string()));

    // Without "UIAppFonts" the primary font is the first scanned.
    auto primary = BrandFontResolver::extractPrimaryFont(dir / "App", fonts);
    EXPECT_EQ(primary, (BrandFontResolver::ResolvedFont{"Inter-Medium", fonts[0].path}));
    EXPECT_TRUE(BrandFontResolver::allEmbeddedFonts(dir / "App/Fonts/Inter-Bold.ttf").empty());
    EXPECT_FALSE(BrandFontResolver::extractPrimaryFont(dir / "App", {}));
}

TEST_F(Fonts, DeclaredFontsAreLookedUpInsideTheFolderOnly) {
    fs::path app = dir / "App";
    copyInter("Medium", app / "Fonts/Inter-Medium.ttf");
    copyInter("Bold", app / "Resources/Brand.ttf");
    copyInter("Regular", dir / "x.ttf");            // beside the folder
    copyInter("SemiBold", dir / "outside/Brand-Semi.ttf");
    fs::create_directory_symlink(dir / "outside", app / "Linked");
    const std::vector<BrandKit::BrandFont> scanned{{"Inter-Medium", (app / "Fonts/Inter-Medium.ttf").string()}};

    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::optional<std::string> primary;  // PostScript name
    };
    const std::string absolute = (dir / "x.ttf").string();
    const Case cases[] = {
        {"at its relative path", {"Resources/Brand.ttf"}, "Inter-Bold"},
        {"found by name elsewhere", {"Fonts/Brand.ttf"}, "Inter-Bold"},
        {"first usable entry wins", {"Missing.ttf", "Fonts/Inter-Medium.ttf", "Resources/Brand.ttf"}, "Inter-Medium"},
        {"missing everywhere: the first scanned", {"Gone.ttf"}, "Inter-Medium"},
        {"climbing out is not followed", {"../x.ttf"}, "Inter-Medium"},
        {"an absolute path is not followed", {absolute}, "Inter-Medium"},
        {"a linked folder is not followed", {"Linked/Brand-Semi.ttf"}, "Inter-Medium"},
        {"dots inside the folder still find by name", {"Fonts/../Resources/Brand.ttf"}, "Inter-Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(app / "Info.plist", xmlPlist(c.entries));
        auto primary = BrandFontResolver::extractPrimaryFont(app, scanned);
        ASSERT_TRUE(primary);
        EXPECT_EQ(primary->postScriptName, *c.primary);
        EXPECT_EQ(primary->path.find(dir.string() + "/App/"), 0u) << primary->path;
    }

    // A built bundle's binary Info.plist reads the same.
    writeBinaryPlist(app / "Info.plist", {"Resources/Brand.ttf"});
    EXPECT_EQ(BrandFontResolver::declaredFont(app)->postScriptName, "Inter-Bold");
    // Only the top level's Info.plist counts.
    fs::remove(app / "Info.plist");
    writeText(app / "Sources/Info.plist", xmlPlist({"Resources/Brand.ttf"}));
    EXPECT_FALSE(BrandFontResolver::declaredFont(app));
    // Not a list of strings, or not a property list at all.
    writeText(app / "Info.plist", "<plist version=\"1.0\"><dict><key>UIAppFonts</key><array><integer>3</integer>"
                                  "</array></dict></plist>");
    EXPECT_FALSE(BrandFontResolver::declaredFont(app));
    writeText(app / "Info.plist", "garbage");
    EXPECT_FALSE(BrandFontResolver::declaredFont(app));
}

// An Info.plist is the app's own file: a damaged one gives no declared font
// or skips its unusable entries, and never ends the process.
TEST_F(Fonts, DamagedInfoPlistsOnlyShortenTheDeclaredFonts) {
    using namespace std::string_literals;
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Brand.ttf");
    const fs::path fixtures = fs::path(KLIPO_FIXTURES_DIR) / "brand";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const InfoPlistCase cases[] = {
        // "a", NUL, "b.ttf" as its only entry, in XML text.
        {"a NUL inside an XML string", readFile(fixtures / "nul-in-string.plist"), std::nullopt},
        {"an entry with a NUL is skipped",
         head + "<dict><key>UIAppFonts</key><array><string>a\0b.ttf</string><string>Brand.ttf</string></array>"
                "</dict></plist>"s,
         "Inter-Bold"},
        {"an entry of a NUL alone",
         head + "<dict><key>UIAppFonts</key><array><string>\0</string><string>Brand.ttf</string></array>"
                "</dict></plist>"s,
         "Inter-Bold"},
        // Binary: a UTF-16 "a", U+0000, "b.ttf", then "Brand.ttf".
        {"a NUL inside a binary UTF-16 string", readFile(fixtures / "utf16-nul.plist"), "Inter-Bold"},
        // Binary: an ASCII "a", NUL, "b.ttf", then "Brand.ttf".
        {"a NUL inside a binary ASCII string", readFile(fixtures / "ascii-nul.plist"), "Inter-Bold"},
        // Binary: a dictionary whose first key is the integer 7.
        {"a key that is no string", readFile(fixtures / "integer-key.plist"), std::nullopt},
        // Binary: a good list of "Brand.ttf", its last 20 bytes cut.
        {"a cut binary file", readFile(fixtures / "truncated.plist"), std::nullopt},
        {"a key without its value", head + "<dict><key>UIAppFonts</key></dict></plist>", std::nullopt},
        {"a value without its key",
         head + "<dict><array><string>Brand.ttf</string></array><key>UIAppFonts</key></dict></plist>", std::nullopt},
        {"an unclosed string", head + "<dict><key>UIAppFonts</key><array><string>Brand.ttf", std::nullopt},
    };
    expectDeclared(app, cases);
}

// The plist library recurses per level when it frees a list and when it
// parses the binary form, and copies a shared binary object once per
// reference: these ended the process, or never finished, before.
TEST_F(Fonts, InfoPlistsNestedOrSharedBeyondAnyAppsDeclareNoFonts) {
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Brand.ttf");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    const std::string fontsXml = "<key>UIAppFonts</key><array><string>Brand.ttf</string></array>";
    auto xmlWith = [&](int levels) {
        return head + fontsXml + "<key>Deep</key>" + repeat("<array>", levels) + repeat("</array>", levels) +
               "</dict></plist>";
    };
    // A binary list declaring Brand.ttf beside a value `levels` arrays deep,
    // or, with `doubling`, an array that refers twice to the level below.
    auto binaryWith = [](int levels, bool doubling) {
        BinaryPlistBuilder b;
        const std::uint32_t name = b.ascii("Brand.ttf");
        const std::uint32_t fonts = b.array({name, name});
        std::uint32_t deep = b.ascii("x");
        for (int i = 0; i < levels; ++i) deep = doubling ? b.array({deep, deep}) : b.array({deep});
        const std::uint32_t top = b.dict({b.ascii("UIAppFonts"), b.ascii("Deep")}, {fonts, deep});
        return b.bytes(top);
    };
    // Spellings a scan may read otherwise than the plist library, which then
    // nests 200,000 arrays deep.
    constexpr int deep = 200'000;
    const std::string opened = head + "<key>UIAppFonts</key>";
    auto sharing = [](std::size_t length, std::size_t references) {
        BinaryPlistBuilder b;
        const std::uint32_t name = b.ascii(std::string(length, 'F'));
        const std::uint32_t fonts = b.array(std::vector<std::uint32_t>(references, name));
        return b.bytes(b.dict({b.ascii("UIAppFonts")}, {fonts}));
    };
    std::string xcode = xmlPlist({"Brand.ttf"});
    xcode.insert(xcode.find("  <key>UIAppFonts"), "  <!-- <array> -->\n  <key>UIFileSharingEnabled</key>\n  <true/>\n"
                                                   "  <key>UIBackgroundModes</key>\n  <array/>\n");
    // Python's ElementTree and lxml write the declaration in single quotes.
    const std::string singleQuoted = "<?xml version='1.0' encoding='UTF-8'?>\n<plist version='1.0'><dict>" +
                                     fontsXml + "<key>Tint</key><string a='b' c=\"d'e\">blue</string></dict></plist>\n";
    const InfoPlistCase cases[] = {
        {"an app's list as its tools write it", xcode, "Inter-Bold"},
        {"quoted in single quotes, as other tools write it", singleQuoted, "Inter-Bold"},
        {"XML nested as an app may", xmlWith(100), "Inter-Bold"},
        {"XML: '/' apart from '>'", opened + repeat("<array / >", deep) + repeat("</array>", deep) + "</dict></plist>",
         std::nullopt},
        {"XML: '[' in the document type",
         "<!DOCTYPE plist [ [ ]><plist><dict><key>UIAppFonts</key>" + repeat("<array>", deep) +
             repeat("</array>", deep) + "</dict></plist> ]>",
         std::nullopt},
        {"XML: '>' in single quotes",
         opened + "<array a='>" + repeat("<array>", deep) + repeat("</array>", deep) + "<string>'</string></array>" +
             "</dict></plist>",
         std::nullopt},
        {"binary: a 64 KiB name listed 1,000,000 times", sharing(64 << 10, 1'000'000), std::nullopt},
        {"binary: 255 arrays whose lists overlap over 8 MB", BinaryPlistBuilder::overlappingArrays(255, 8'000'000),
         std::nullopt},
        {"XML nested 175,000 deep", xmlWith(175'000), std::nullopt},
        {"binary nested as an app may, sharing its font name", binaryWith(100, false), "Inter-Bold"},
        {"binary nested 88,000 deep", binaryWith(88'000, false), std::nullopt},
        {"binary sharing 2^40 copies", binaryWith(40, true), std::nullopt},
    };
    expectDeclared(app, cases);
}

// The plist library's XML reader looks every key up in its dictionary (one
// of 4096 hash buckets once past a few hundred keys, replacing a repeated
// one after walking the members) and moves the rest of a text up at every
// character reference: these took it from tens of seconds to minutes.
TEST_F(Fonts, InfoPlistsTheLibraryReadsSlowlyDeclareNoFonts) {
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Brand.ttf");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const std::string tail = "<key>UIAppFonts</key><array><string>Brand.ttf</string></array>\n</dict>\n</plist>\n";
    auto withKeys = [&](const std::vector<std::string>& keys, const std::string& value) {
        std::string out = head;
        for (const std::string& key : keys) out += "<key>" + key + "</key>" + value + "\n";
        return out + tail;
    };
    // 16 pairs of "az" or "bY" (33 * 'a' + 'z' == 33 * 'b' + 'Y'): 2^16 keys
    // of one hash, whatever the bucket count.
    auto oneHash = [](std::size_t n) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) {
            std::string key;
            for (int bit = 15; bit >= 0; --bit) key += (i >> bit) & 1 ? "bY" : "az";
            keys.push_back(key);
        }
        return keys;
    };
    auto numbered = [](std::size_t n) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string digits = std::to_string(i);
            keys.push_back("k" + std::string(6 - digits.size(), '0') + digits);
        }
        return keys;
    };
    std::vector<std::string> lastRepeated = numbered(31'800);
    lastRepeated.insert(lastRepeated.end(), 31'800, lastRepeated.back());
    // What Xcode writes for an app with many settings: usage texts with
    // references, a few nested dictionaries.
    std::string large = head;
    for (const std::string& key : numbered(200))
        large += "<key>NS" + key + "UsageDescription</key><string>" + std::string(300, 'x') +
                 " &amp; &lt;more&gt; &#x41;</string>\n";
    for (int d = 0; d < 20; ++d) {
        large += "<key>Types" + std::to_string(d) + "</key><dict>";
        for (const std::string& key : numbered(40)) large += "<key>" + key + "</key><string>public.item</string>";
        large += "</dict>\n";
    }
    large += tail;
    // An about box and a licence in escaped HTML, a reference every 7 bytes.
    const std::string paragraph = "&lt;p&gt;&lt;b&gt;Example&lt;/b&gt; &amp; friends &#169; 2026&lt;/p&gt;\n";
    auto escapedHtml = [&](std::size_t bytes) {
        return withKeys({"AboutText"}, "<string>" + repeat(paragraph, bytes / paragraph.size()) + "</string>");
    };
    const InfoPlistCase cases[] = {
        {"an app's list with many settings", large, "Inter-Bold"},
        {"an about box of 35 KB of escaped HTML", escapedHtml(35'000), "Inter-Bold"},
        {"a licence of 100 KB of escaped HTML", escapedHtml(100'000), "Inter-Bold"},
        {"an about box and licence of 150 KB of escaped HTML", escapedHtml(150'000), "Inter-Bold"},
        {"a licence of 300 KB of escaped HTML", escapedHtml(300'000), "Inter-Bold"},
        {"1 MB of escaped HTML", escapedHtml(1'000'000), std::nullopt},
        {"58,000 keys of one hash", withKeys(oneHash(58'000), "<true/>"), std::nullopt},
        {"31,800 keys, then the last 31,800 times more", withKeys(lastRepeated, "<true/>"), std::nullopt},
        {"a text of 300,000 references",
         withKeys({"Long"}, "<string>" + repeat("&amp;", 300'000) + "</string>"), std::nullopt},
    };
    expectDeclared(app, cases);
}

// A refused Info.plist says so on one line naming it: its fonts would
// otherwise be missing without a word.
TEST_F(Fonts, RefusedInfoPlistsAreNamedOnOneLine) {
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Brand.ttf");
    const std::string opened = "<plist><dict><key>UIAppFonts</key>";
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    } const cases[] = {
        {"an app's list", xmlPlist({"Brand.ttf"}), false},
        {"nested too deep", opened + repeat("<array>", 300) + repeat("</array>", 300) + "</dict></plist>", true},
        {"a '>' in single quotes", opened + "<array a='>'><string>Brand.ttf</string></array></dict></plist>", true},
        {"no property list", "garbage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(app / "Info.plist", c.bytes);
        testing::captureStandardError();
        const bool declared = BrandFontResolver::declaredFont(app).has_value();
        const std::string said = testing::capturedStandardError();
        EXPECT_EQ(declared, !c.refused);
        if (c.refused) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(said.find("[Klipo] " + (app / "Info.plist").string() + " "), 0u) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

// The line naming a refused list keeps no look-up waiting on a standard
// error nobody reads; it comes once that is read.
TEST_F(Fonts, ARefusedInfoPlistIsNamedWithoutWaitingOnAStalledStandardError) {
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Brand.ttf");
    writeText(app / "Info.plist", "garbage");
    testing::StalledStream stderrStalled(STDERR_FILENO);
    bool declared = true;
    const bool returned =
        stderrStalled.returns([&] { declared = BrandFontResolver::declaredFont(app).has_value(); });
    const std::string said = stderrStalled.resume();
    EXPECT_TRUE(returned) << "the look-up waited";
    EXPECT_FALSE(declared);
    EXPECT_EQ(said, "[Klipo] " + (app / "Info.plist").string() +
                        " is not a property list as apps write them; its fonts are not read\n");
}

// An app lists a file per face it ships. The first few dozen distinct
// entries are looked up, the folder walked once for those that name no file
// at their path: 100,000 entries walked it 100,000 times before.
TEST_F(Fonts, DeclaredFontsAreTheFirstDistinctEntriesLookedUpInOneWalk) {
    const fs::path app = dir / "App";
    copyInter("Bold", app / "Fonts/Brand.ttf");
    for (int k = 0; k < 100; ++k)  // what a bundle holds besides: localisations, nibs
        writeText(app / ("Resources" + std::to_string(k % 10) + ".lproj") / ("file" + std::to_string(k) + ".nib"), "x");
    const std::size_t most = BrandFontResolver::maxDeclaredFonts;
    auto missing = [](std::size_t n, std::size_t times) {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < n; ++i)
            entries.insert(entries.end(), times, "Missing" + std::to_string(i) + ".ttf");
        return entries;
    };
    auto then = [](std::vector<std::string> entries, const std::string& last) {
        entries.push_back(last);
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool declared;
    } const cases[] = {
        {"found by name after the most that are read less one", then(missing(most - 1, 1), "Brand.ttf"), true},
        {"past the most that are read", then(missing(most, 1), "Brand.ttf"), false},
        {"repeated entries count once", then(missing(most - 1, 3), "Brand.ttf"), true},
        {"one name 100,000 times", then(missing(1, 100'000), "Brand.ttf"), true},
        {"at its path past many repeats", then(missing(1, 100'000), "Fonts/Brand.ttf"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary, as a built bundle's: its writer keeps one object per distinct string.
        writeBinaryPlist(app / "Info.plist", c.entries);
        const auto declared = BrandFontResolver::declaredFont(app);
        EXPECT_EQ(declared.has_value(), c.declared);
        if (declared) {
            EXPECT_EQ(declared->path, (app / "Fonts/Brand.ttf").string());
        }
    }
}

}  // namespace
}  // namespace klipo
