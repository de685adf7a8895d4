/*
 * Checks how a colour set from an asset catalogue becomes an accent colour: reading one channel
 * value, choosing a variant from a whole Contents.json, and finding that file below an app folder.
 * The channel table calls the parser directly, while the other tests write small files under the
 * fixture's folder and read them back. The search returns a path that the reading step then takes,
 * and links are tested at both points.
 */
#include "render/brand/BrandColorsetParser.hpp"

#include <gtest/gtest.h>

#include "core/support/JSONValue.hpp"
#include "render/tests/brand/AppFolderBuilder.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

using namespace testing;

class Colorsets : public AppFolderTest {
protected:
    // Each call writes over the same Contents.json, so a case sees its own text and nothing of the
    // one before.
    std::optional<RGBAColor> parse(const std::string& json) {
        writeText(dir / "Contents.json", json);
        return BrandColorsetParser::parseColorset(dir / "Contents.json");
    }
};

TEST(BrandColorsetParser, ChannelValuesAsTheAssetEditorWritesThem) {
    struct Case {
        JSONValue value;
        std::optional<double> channel;
    };
    // Values above 1 and hex text are on a 0 to 255 scale, smaller ones are taken as they are: the
    // number 2.0 gives 2/255, but 1.0 stays 1.0. Nothing is clamped, so "0x1FF" gives 511/255,
    // about 2.004, and -0.2 stays negative.
    const Case cases[] = {
        {"0.945", 0.945},
        {"1.000", 1.0},
        {"0xFF", 1.0},
        {"0x80", 128 / 255.0},
        {"0X10", 16 / 255.0},
        {"0x-10", -16 / 255.0},
        {"255", 1.0},
        {" 0.5 ", 0.5},
        {"\t0.5\t", 0.5},
        {"+0.5", 0.5},
        {"0x1FF", 511 / 255.0},
        {"0x", std::nullopt},
        {"0xZZ", std::nullopt},
        {"0.5\n", std::nullopt},  // line breaks are not trimmed
        {"red", std::nullopt},
        {"", std::nullopt},
        {1.0, 1.0},
        {2.0, 2 / 255.0},
        {1.5, 1.5 / 255},
        {-0.2, -0.2},
        {true, std::nullopt},
        {JSONValue::null(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<double> got = BrandColorsetParser::component(&c.value);
        ASSERT_EQ(got.has_value(), c.channel.has_value()) << c.value.stringValue().value_or("(number)");
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.channel) << c.value.stringValue().value_or("(number)");
        }
    }
    // No value at all, as opposed to the JSON null in the table, gives no channel either.
    EXPECT_FALSE(BrandColorsetParser::component(static_cast<const JSONValue*>(nullptr)));
}

TEST_F(Colorsets, TheDefaultVariantIsRead) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<RGBAColor> color;
    };
    // A variant not marked dark wins even when listed second. A missing or unreadable channel
    // counts as 0, or as 1 for alpha, so red 0.2 alone gives (0.2, 0, 0, 1).
    const Case cases[] = {
        {"strings as the asset editor writes them",
         colorset(variant(R"("red" : "0.945", "green" : "0x80", "blue" : "1.000", "alpha" : "1.000")")),
         RGBAColor(0.945, 128 / 255.0, 1, 1)},
        {"dark variant listed first", colorset(variant(R"("red" : 1, "green" : 0, "blue" : 0)", true) + "," +
                                               variant(R"("red" : 0, "green" : 0, "blue" : 255, "alpha" : 0.5)")),
         RGBAColor(0, 0, 1, 0.5)},
        {"only dark variants: the first", colorset(variant(R"("red" : 0.2)", true) + "," + variant(R"("red" : 0.4)", true)),
         RGBAColor(0.2, 0, 0, 1)},
        {"no channels: opaque black", colorset(variant("")), RGBAColor(0, 0, 0, 1)},
        {"an unreadable channel takes its default", colorset(variant(R"("red" : "0x", "alpha" : "0x")")),
         RGBAColor(0, 0, 0, 1)},
        {"a system colour has no components",
         colorset(R"({ "color" : { "platform" : "ios", "reference" : "systemBlueColor" } })"), std::nullopt},
        {"no variants", colorset(""), std::nullopt},
        {"a variant that is no object", R"({ "colors" : [ 1 ] })", std::nullopt},
        {"not JSON", "{ \"colors\" : [", std::nullopt},
        {"root is a list", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.json), c.color);
    }
    EXPECT_FALSE(BrandColorsetParser::parseColorset(dir / "missing.json"));
    // Spaces after the closing brace are still valid JSON, so the size limit is the one reason
    // left for refusing this file.
    writeText(dir / "big.json", colorset(variant(R"("red" : 1)")) + std::string(BrandColorsetParser::maxContentsBytes, ' '));
    EXPECT_FALSE(BrandColorsetParser::parseColorset(dir / "big.json"));
}

TEST_F(Colorsets, FindsTheAccentColourSetByExactName) {
    // Differs from the wanted name in letter case alone.
    writeText(dir / "App/Assets.xcassets/accentcolor.colorset/Contents.json", colorset(variant(R"("red" : 1)")));
    EXPECT_FALSE(BrandColorsetParser::findAccentColorset(dir));
    writeText(dir / "App/B.xcassets/AccentColor.colorset/Contents.json", colorset(variant(R"("red" : 1)")));
    // Written after B, so the expected A comes from path order and not from the order of creation.
    writeText(dir / "App/A.xcassets/AccentColor.colorset/Contents.json", colorset(variant(R"("red" : 1)")));
    EXPECT_EQ(BrandColorsetParser::findAccentColorset(dir), dir / "App/A.xcassets/AccentColor.colorset/Contents.json");
    // Any folder named *.colorset is taken as it is, whether or not it holds the file.
    EXPECT_EQ(BrandColorsetParser::findAccentColorset(dir / "Brand.colorset"), dir / "Brand.colorset/Contents.json");
    EXPECT_FALSE(BrandColorsetParser::findAccentColorset(dir / "App/A.xcassets/AccentColor.colorset/Contents.json"));
}

TEST_F(Colorsets, LinksAreNotFollowed) {
    fs::path outside = dir / "outside";
    writeText(outside / "AccentColor.colorset/Contents.json", colorset(variant(R"("red" : 1)")));
    fs::create_directories(dir / "App");
    fs::create_directory_symlink(outside, dir / "App/Linked");
    // The set lies beside App and can be reached from it through the link alone.
    EXPECT_FALSE(BrandColorsetParser::findAccentColorset(dir / "App"));
    // A Contents.json that is a link is not read.
    fs::create_directories(dir / "App/AccentColor.colorset");
    fs::create_symlink(outside / "AccentColor.colorset/Contents.json", dir / "App/AccentColor.colorset/Contents.json");
    // The search still reports the path of a linked Contents.json; it is the reading step that
    // refuses it.
    auto found = BrandColorsetParser::findAccentColorset(dir / "App");
    ASSERT_TRUE(found);
    EXPECT_FALSE(BrandColorsetParser::parseColorset(*found));
}

}  // namespace
}  // namespace klipo
