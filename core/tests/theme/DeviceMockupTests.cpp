/*
 * Tests the device frame description in its JSON form and the catalog of bundled frames it can be
 * copied from. A screen rectangle is strict and needs its four numbers, whereas a mockup is
 * lenient: what it lacks is taken from the built-in phone. Mockups can be decoded directly or
 * built from a catalog row, and both routes are compared with the same constants. The catalog
 * tests then guard the rows themselves, including their number and order.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/support/JsonCoding.hpp"
#include "core/tests/support/DecodingErrors.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "core/theme/DeviceMockup.hpp"

namespace klipo {
namespace {

const std::string fixtures = std::string(KLIPO_FIXTURES_DIR) + "/theme/";

TEST(NormalizedRect, RequiresAllFourNumbers) {
    // Values outside the unit square and a zero height are accepted, so the type's name is no
    // guarantee of its range.
    EXPECT_EQ(decode<NormalizedRect>(R"({"x":0.1,"y":-2,"width":1.5,"height":0})"),
              (NormalizedRect{0.1, -2, 1.5, 0}));
    struct Case {
        const char* json;
        DecodingError::Kind kind;
    };
    // Three failures are kept apart: an absent key, an explicit null, and a wrong type. A boolean
    // is not taken as the number 1.
    const Case cases[] = {
        {R"({"x":0,"y":0,"width":1})", DecodingError::Kind::keyNotFound},
        {R"({"x":0,"y":0,"width":1,"height":null})", DecodingError::Kind::valueNotFound},
        {R"({"x":0,"y":0,"width":1,"height":"1"})", DecodingError::Kind::typeMismatch},
        {R"({"x":true,"y":0,"width":1,"height":1})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decodingError<NormalizedRect>(c.json).kind, c.kind) << c.json;
    }
}

TEST(DeviceMockup, EmptyObjectIsTheBuiltInPhoneAndWritesOnlyTwoKeys) {
    EXPECT_EQ(decode<DeviceMockup>("{}"), DeviceMockup::iPhone16Pro());
    // In a mockup null counts as absent, whereas a null inside a screen rectangle is an error.
    EXPECT_EQ(decode<DeviceMockup>(R"({"framePath":null,"bundledID":null,"screen":null})"),
              DeviceMockup::iPhone16Pro());
    JsonNode node = JsonWriter::encode(DeviceMockup::iPhone16Pro());
    JsonReader r(node);
    // The two optional names are left out when unset, but the screen and corner radius are written
    // even at their default values.
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"screen", "screenCornerRadiusFraction"}));
    EXPECT_EQ(r.member("screenCornerRadiusFraction").readDouble(), 0.16);
    EXPECT_EQ(r.member("screen").decode<NormalizedRect>(), NormalizedRect::iPhone16ProScreen);
}

TEST(DeviceMockup, BundledIDAloneKeepsTheBuiltInScreen) {
    // Decoding does not look the id up in the catalog to find its geometry: the screen and radius
    // stay at the defaults. Only the bundled function below copies them from a row.
    auto m = decode<DeviceMockup>(R"({"bundledID":"iphone-16-black"})");
    EXPECT_EQ(m.bundledID, "iphone-16-black");
    EXPECT_EQ(m.screen, NormalizedRect::iPhone16ProScreen);
    EXPECT_EQ(m.screenCornerRadiusFraction, 0.16);
}

TEST(DeviceMockup, BundledCopiesTheCatalogRow) {
    auto row = DeviceCatalog::device("iphone-air-sky-blue");
    ASSERT_TRUE(row);
    DeviceMockup m = DeviceMockup::bundled(*row);
    // The frame is named by its id alone, leaving the path unset.
    EXPECT_EQ(m.framePath, std::nullopt);
    EXPECT_EQ(m.bundledID, "iphone-air-sky-blue");
    EXPECT_EQ(m.screen, (NormalizedRect{0.067114, 0.033378, 0.865772, 0.933244}));
    EXPECT_EQ(m.screenCornerRadiusFraction, 0.1558);
}

TEST(DeviceMockup, FixtureRoundTripsWithoutClampingAndIgnoresUnknownKeys) {
    auto m = decodeFromFile<DeviceMockup>(fixtures + "device-mockup-custom.json");
    EXPECT_EQ(m.framePath, "assets/frames/my-phone.png");
    // Path and id can be set together, and decoding keeps both.
    EXPECT_EQ(m.bundledID, "iphone-17-pro-deep-blue");
    EXPECT_EQ(m.screen, (NormalizedRect{-0.25, 0.5, 1.5, 0.125}));
    EXPECT_EQ(m.screenCornerRadiusFraction, 3);
    EXPECT_EQ(decode<DeviceMockup>(encodedJSON(m)), m);
    // A negative radius is kept too, so range limits are left to the code that uses the value.
    EXPECT_EQ(decode<DeviceMockup>(R"({"screenCornerRadiusFraction":-1})").screenCornerRadiusFraction, -1);
}

TEST(DeviceMockup, WrongTypesAndBrokenScreenFailTheWholeMockup) {
    // An optional field may be absent, but a value of the wrong type is not quietly dropped, and a
    // screen with three numbers does not fall back to the default.
    for (const char* json : {R"({"framePath":3})", R"({"bundledID":false})", R"({"screenCornerRadiusFraction":"0.2"})",
                             R"({"screen":{"x":0,"y":0,"width":1}})", R"([])"})
        EXPECT_THROW(decode<DeviceMockup>(json), DecodingError) << json;
}

TEST(DeviceFinish, RawValuesDisplayNamesAndStrictDecoding) {
    std::vector<std::string_view> names;
    // Each finish goes through two round trips, by raw value and by JSON, while its display name
    // is collected for the ordered comparison below.
    for (DeviceFinish f : allDeviceFinishes) {
        names.push_back(displayName(f));
        EXPECT_EQ(deviceFinish(rawValue(f)), f);
        EXPECT_EQ(decode<DeviceFinish>(encodedJSON(f)), f);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Silver", "Cosmic Orange", "Deep Blue"}));
    EXPECT_EQ(encodedJSON(DeviceFinish::cosmicOrange), "\"cosmicOrange\"");
    // Raw values match exactly: the display name Silver and a leading space are both refused.
    EXPECT_EQ(deviceFinish("Silver"), std::nullopt);
    EXPECT_EQ(deviceFinish(" silver"), std::nullopt);
    EXPECT_EQ(testing::decodingError<DeviceFinish>(R"("gold")").kind, DecodingError::Kind::dataCorrupted);
}

TEST(DeviceCatalog, LooksUpRowsByExactID) {
    ASSERT_EQ(DeviceCatalog::all().size(), 28u);
    EXPECT_EQ(DeviceCatalog::device("iphone-16-pro-max-silver"), std::nullopt);
    // The index ties this row to its place, so inserting a row before it breaks the test even if
    // lookup still works.
    EXPECT_EQ(DeviceCatalog::device("iphone-17-pro-max-silver"), DeviceCatalog::all()[23]);
    EXPECT_EQ(DeviceCatalog::all()[23].displayName, "iPhone 17 Pro Max \u2013 Silver");
    for (const char* id : {"IPHONE-16-PRO", "iPhone-16-pro", " iphone-16-pro", "iphone-16-pro ", ""})
        EXPECT_EQ(DeviceCatalog::device(id), std::nullopt) << id;
}

TEST(DeviceCatalog, DefaultDeviceIsThePlainProFrame) {
    const BundledDevice& d = DeviceCatalog::defaultDevice();
    // Compares addresses, so the default must be the very same object and not an equal copy.
    EXPECT_EQ(&d, &DeviceCatalog::iPhone16Pro());
    EXPECT_EQ(DeviceCatalog::device("iphone-16-pro"), d);
    EXPECT_EQ(d.resourceName, "iPhone16Pro-frame");
    EXPECT_EQ(d.screen, NormalizedRect::iPhone16ProScreen);
    // The catalog row and the built-in mockup hold the same geometry, and this fails if only one
    // of them is edited.
    EXPECT_EQ(d.screenCornerRadiusFraction, DeviceMockup::iPhone16Pro().screenCornerRadiusFraction);
}

TEST(DeviceCatalog, RowsAreUniqueAndShareOneAspect) {
    std::set<std::string> ids, resources;
    for (const auto& row : DeviceCatalog::all()) {
        EXPECT_EQ(row.frameAspect, 0.4982) << row.id;
        // The second member of insert's result is false for a duplicate, so a repeated id is
        // reported by name.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_TRUE(resources.insert(row.resourceName).second) << row.resourceName;
        // The right and bottom edges must stay inside the frame. For the sky blue row above,
        // 0.067114 + 0.865772 is 0.932886.
        EXPECT_LT(row.screen.x + row.screen.width, 1.0) << row.id;
        EXPECT_LT(row.screen.y + row.screen.height, 1.0) << row.id;
    }
}

}  // namespace
}  // namespace klipo
