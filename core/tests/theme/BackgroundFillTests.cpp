/*
 * Checks how background fills, gradients, images and shadows travel to and from JSON, and how
 * catalog rows are looked up. A fill is chosen by its kind string, which then decides the one
 * payload that is read and written. Most tests decode a literal or fixture, compare it with a
 * value built in code, and encode it again to show that nothing is lost. Exact strings pin the
 * sorted keys and two-space layout of the output.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/BackgroundCatalog.hpp"
#include "core/theme/BackgroundFill.hpp"

namespace klipo {
namespace {

const std::string fixtures = std::string(KLIPO_FIXTURES_DIR) + "/theme/";

// Takes a callable so that the decode runs inside the helper, which hands back the error for its
// kind to be compared.
DecodingError::Kind failureKind(auto decodeCall) { return testing::decodingError(decodeCall).kind; }

TEST(BackgroundFill, FixtureDecodesEachKindAndRoundTrips) {
    auto fills = decodeFromFile<std::vector<BackgroundFill>>(fixtures + "background-fills.json");
    // ASSERT stops the test here on a wrong size, which keeps the indexing below in bounds.
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0], BackgroundFill::image(BackgroundImage::defaultImage()));
    EXPECT_EQ(fills[1], BackgroundFill::image({"~/Pictures/bg.png", "aurora"}));
    // Components outside 0 to 1 come through unchanged, as do the angle of 725.5 and the stop
    // locations 1.5 and -0.25 below.
    EXPECT_EQ(fills[2], BackgroundFill::solid(RGBAColor(0.5, 0.25, 2, -1)));
    // asGradient gives a null pointer for other kinds, so it is checked before being dereferenced.
    ASSERT_NE(fills[3].asGradient(), nullptr);
    const LinearGradient& g = *fills[3].asGradient();
    EXPECT_EQ(g.angleDegrees, 725.5);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0], (GradientStop{RGBAColor::white, 1.5}));
    EXPECT_EQ(g.stops[1], (GradientStop{RGBAColor(0, 0, 0, 0.5), -0.25}));

    EXPECT_EQ(decode<std::vector<BackgroundFill>>(encodedJSON(fills)), fills);
}

TEST(BackgroundFill, WritesKindAndExactlyOnePayloadKey) {
    // An image with neither field set still writes its payload key, as an empty object.
    EXPECT_EQ(encodedJSON(BackgroundFill::image({})), "{\n  \"image\": {},\n  \"kind\": \"image\"\n}");
    // The gradient value 7 would be a type mismatch if it were read. Decoding succeeds because
    // only the payload named by kind is looked at, and the stray keys are gone when the fill is
    // written back.
    auto solid = decode<BackgroundFill>(R"({"kind":"solid","color":{"r":1,"g":0,"b":0,"a":1},"image":{},"gradient":7})");
    EXPECT_EQ(encodedJSON(solid),
              "{\n  \"color\": {\n    \"a\": 1,\n    \"b\": 0,\n    \"g\": 0,\n    \"r\": 1\n  },\n  \"kind\": \"solid\"\n}");
    JsonNode node = JsonWriter::encode(BackgroundFill::gradient(LinearGradient::standard()));
    EXPECT_EQ(JsonReader(node).keys(), (std::vector<std::string>{"gradient", "kind"}));
}

TEST(BackgroundFill, RejectsMissingOrUnknownKindAndMissingPayload) {
    using K = DecodingError::Kind;
    struct Case {
        const char* json;
        K kind;
    };
    // The kinds separate three situations: a key that is absent, a value of the wrong JSON type,
    // and a string that is not a known kind. Kind is case-sensitive, so Solid is corrupted data,
    // and a gradient that carries only a color key still lacks its payload.
    const Case cases[] = {
        {R"({"color":{"r":1,"g":0,"b":0,"a":1}})", K::keyNotFound},
        {R"({"kind":"Solid","color":{"r":1,"g":0,"b":0,"a":1}})", K::dataCorrupted},
        {R"({"kind":"video"})", K::dataCorrupted},
        {R"({"kind":1})", K::typeMismatch},
        {R"({"kind":"solid"})", K::keyNotFound},
        {R"({"kind":"solid","color":{"r":1,"g":0,"b":0}})", K::keyNotFound},
        {R"({"kind":"gradient"})", K::keyNotFound},
        {R"({"kind":"gradient","color":{"r":1,"g":0,"b":0,"a":1}})", K::keyNotFound},
        {R"({"kind":"image","image":{"path":3}})", K::typeMismatch},
        {R"({"kind":"image","image":"bg.png"})", K::typeMismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureKind([&] { decode<BackgroundFill>(c.json); }), c.kind) << c.json;
}

TEST(LinearGradient, StopsAndAngleAreBothRequired) {
    EXPECT_THROW(decode<LinearGradient>(R"({"stops":[]})"), DecodingError);
    EXPECT_THROW(decode<LinearGradient>(R"({"angleDegrees":0})"), DecodingError);
    // A stop needs both its color and its location; this one lacks the color and the next lacks
    // the location.
    EXPECT_THROW(decode<LinearGradient>(R"({"stops":[{"location":0}],"angleDegrees":0})"), DecodingError);
    EXPECT_THROW(decode<LinearGradient>(R"({"stops":[{"color":{"r":0,"g":0,"b":0,"a":1}}],"angleDegrees":0})"),
                 DecodingError);
    // The stops key must be present, but its list may be empty.
    EXPECT_EQ(decode<LinearGradient>(R"({"stops":[],"angleDegrees":90})"), (LinearGradient{{}, 90}));
}

TEST(LinearGradient, StandardIsTheDarkTwoStopGradient) {
    const LinearGradient& g = LinearGradient::standard();
    EXPECT_EQ(g.angleDegrees, 0);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0], (GradientStop{RGBAColor(0.12, 0.13, 0.2, 1), 0}));
    EXPECT_EQ(g.stops[1], (GradientStop{RGBAColor(0.03, 0.04, 0.09, 1), 1}));
    EXPECT_EQ(decode<LinearGradient>(encodedJSON(g)), g);
}

TEST(BackgroundImage, KeepsBothFieldsAndWritesOnlyPresentOnes) {
    BackgroundImage both{"/tmp/a.png", "ocean"};
    EXPECT_EQ(decode<BackgroundImage>(encodedJSON(both)), both);
    auto aurora = BackgroundCatalog::background("aurora");
    ASSERT_TRUE(aurora);
    EXPECT_EQ(encodedJSON(BackgroundImage::bundled(*aurora)), "{\n  \"bundledID\": \"aurora\"\n}");
    // Explicit nulls read the same as absent keys, which leaves both fields unset and equals the
    // default image.
    EXPECT_EQ(decode<BackgroundImage>(R"({"path":null,"bundledID":null})"), BackgroundImage::defaultImage());
}

TEST(Shadow, AllFourKeysRequiredAndStandardIsWrittenInFull) {
    // The first object lacks offsetY and the second lacks color.
    EXPECT_THROW(decode<Shadow>(R"({"radius":1,"opacity":1,"color":{"r":0,"g":0,"b":0,"a":1}})"), DecodingError);
    EXPECT_THROW(decode<Shadow>(R"({"radius":1,"opacity":1,"offsetY":2})"), DecodingError);
    EXPECT_EQ(encodedJSON(Shadow::standard),
              "{\n  \"color\": {\n    \"a\": 1,\n    \"b\": 0,\n    \"g\": 0,\n    \"r\": 0\n  },\n"
              "  \"offsetY\": 24,\n  \"opacity\": 0.45,\n  \"radius\": 40\n}");
    // Negative radius and opacity above 1 survive the round trip, so code that uses a shadow can't
    // rely on decoding to limit its values.
    Shadow unclamped{-5, 3, -200, RGBAColor(1, 0, 0, 0.5)};
    EXPECT_EQ(decode<Shadow>(encodedJSON(unclamped)), unclamped);
}

TEST(BackgroundCatalog, LooksUpRowsByExactID) {
    ASSERT_EQ(BackgroundCatalog::all().size(), 7u);
    // Lookup is case-sensitive and reports a miss as nullopt.
    EXPECT_EQ(BackgroundCatalog::background("Aurora"), std::nullopt);
    // This ties the aurora row to index 1, so reordering the catalog breaks the test.
    EXPECT_EQ(BackgroundCatalog::background("aurora"), BackgroundCatalog::all()[1]);
    EXPECT_EQ(BackgroundCatalog::background("aurora")->resourceName, "bg-aurora");
    EXPECT_EQ(BackgroundCatalog::defaultBackground(),
              (BundledBackground{"default", "Default", "default-background", "jpg"}));
}

}  // namespace
}  // namespace klipo
