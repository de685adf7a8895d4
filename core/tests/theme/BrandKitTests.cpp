/*
 * Covers the brand kit's JSON form and the colour arithmetic that accompanies it. Decoding needs
 * only an accent and fills the rest with defaults, while encoding writes a fixed set of keys plus
 * the optional fields that are set. The colour tests compare exactly where the result can be
 * represented that way, and probe the edges of the blend amount.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/support/JsonCoding.hpp"
#include "core/theme/BrandKit.hpp"

namespace klipo {
namespace {

const std::string fixtures = std::string(KLIPO_FIXTURES_DIR) + "/theme/";

TEST(BrandKit, FullFixtureRoundTrips) {
    auto kit = decodeFromFile<BrandKit>(fixtures + "brand-kit-full.json");
    EXPECT_EQ(kit.accent, RGBAColor(1, 0.4, 0, 1));
    EXPECT_EQ(kit.secondary, RGBAColor(0.1, 0.2, 0.3, 0.5));
    // Palette colours are not clamped, so 1.5 and -1 come back as stored.
    EXPECT_EQ(kit.palette, (std::vector<RGBAColor>{RGBAColor::black, RGBAColor(1.5, -1, 0, 1)}));
    EXPECT_EQ(kit.primaryFontName, "Acme-Bold");
    ASSERT_EQ(kit.fonts.size(), 2u);
    EXPECT_EQ(kit.fonts[1], (BrandKit::BrandFont{"Acme-Regular", "/Apps/Acme.app/Fonts/Acme-Regular.otf"}));
    EXPECT_EQ(kit.appMode, BrandKit::AppMode::dark);
    EXPECT_EQ(kit.sourceBundlePath, "/Apps/Acme.app");
    EXPECT_EQ(decode<BrandKit>(encodedJSON(kit)), kit);
}

TEST(BrandKit, AccentAloneTakesDefaultsAndWritesTheAlwaysKeys) {
    auto kit = decode<BrandKit>(R"({"accent":{"r":0,"g":0.5,"b":1,"a":1}})");
    // Starting from a default-constructed kit makes this check cover the fields that the JSON
    // leaves out.
    BrandKit expected;
    expected.accent = RGBAColor(0, 0.5, 1, 1);
    EXPECT_EQ(kit, expected);
    EXPECT_EQ(kit.appMode, BrandKit::AppMode::light);
    JsonNode node = JsonWriter::encode(kit);
    JsonReader r(node);
    // Empty lists and the default mode are written, but unset optionals such as secondary leave no
    // key.
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"accent", "appMode", "fonts", "palette"}));
    EXPECT_EQ(r.member("appMode").readString(), "light");
    EXPECT_EQ(r.member("palette").size(), 0u);
    EXPECT_EQ(r.member("fonts").size(), 0u);
}

TEST(BrandKit, RejectsMissingAccentUnknownAppModeAndIncompleteFonts) {
    // One bad nested value rejects the whole kit: a font without its path, or a palette that is an
    // object instead of an array.
    for (const char* json : {
             R"({"palette":[]})",
             R"({"accent":{"r":0,"g":0,"b":0,"a":1},"appMode":"Dark"})",
             R"({"accent":{"r":0,"g":0,"b":0,"a":1},"appMode":"system"})",
             R"({"accent":{"r":0,"g":0,"b":0,"a":1},"fonts":[{"name":"A"}]})",
             R"({"accent":{"r":0,"g":0,"b":0,"a":1},"palette":{}})",
         })
        EXPECT_THROW(decode<BrandKit>(json), DecodingError) << json;
    EXPECT_EQ(appMode("dark"), BrandKit::AppMode::dark);
    EXPECT_EQ(appMode("Light"), std::nullopt);
}

TEST(ColorMath, LuminanceAndSaturation) {
    const RGBAColor red(1, 0, 0, 1);
    EXPECT_EQ(luminance(RGBAColor::white), 1.0);
    EXPECT_EQ(luminance(red), 0.2126);
    // Alpha plays no part: a fully transparent blue still gives the blue weight.
    EXPECT_EQ(luminance(RGBAColor(0, 0, 1, 0)), 0.0722);
    // Saturation is the spread over the largest component, so black would divide by zero; it gives
    // 0, as does a colour whose largest component is negative.
    EXPECT_EQ(saturation(RGBAColor::black), 0);
    EXPECT_EQ(saturation(RGBAColor(-1, -2, -0.5, 1)), 0);
    EXPECT_EQ(saturation(red), 1);
    // (0.5 - 0.25) / 0.5 is 0.5.
    EXPECT_EQ(saturation(RGBAColor(0.5, 0.25, 0.25, 1)), 0.5);
    EXPECT_EQ(saturation(RGBAColor(0.5, 0.5, 0.5, 1)), 0);
}

TEST(ColorMath, MixedClampsTAndBlendsAlpha) {
    const RGBAColor a(0.25, 0.5, 0.75, 1), b(1, 0, 0.5, 0.5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(mixed(a, b, 2), b);
    EXPECT_EQ(mixed(a, b, 1), b);
    EXPECT_EQ(mixed(a, b, -1), a);
    // NaN fails ordinary comparisons and could slip through a clamp; here it counts as 0 and
    // yields the first colour.
    EXPECT_EQ(mixed(a, b, nan), a);
    EXPECT_EQ(mixed(a, b, 0.5), RGBAColor(0.625, 0.25, 0.625, 0.75));
}

TEST(ColorMath, DesaturatedMovesTowardsGreyAndKeepsAlpha) {
    const RGBAColor red(1, 0, 0, 0.4);
    // Red's luminance is 0.2126, and halfway there the red component is (1 + 0.2126) / 2 = 0.6063
    // and the others are 0.1063.
    RGBAColor half = desaturated(red, 0.5);
    EXPECT_NEAR(half.r, 0.6063, 1e-12);
    EXPECT_NEAR(half.g, 0.1063, 1e-12);
    EXPECT_NEAR(half.b, 0.1063, 1e-12);
    EXPECT_EQ(half.a, 0.4);
    EXPECT_EQ(desaturated(red, 3), RGBAColor(0.2126, 0.2126, 0.2126, 0.4));
    EXPECT_EQ(desaturated(red, std::nan("")), red);
    EXPECT_EQ(desaturated(red, -2), red);
}

}  // namespace
}  // namespace klipo
