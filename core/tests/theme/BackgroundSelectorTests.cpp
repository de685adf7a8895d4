/*
 * Exercises the parser that turns a background option string into a fill, or throws a Failure
 * whose message is shown to the user. Surrounding white space is dropped, then the text is read as
 * a catalog id, a colour, a gradient or an image path. Success cases compare whole fills, and
 * failure cases compare whole messages, so changing the wording or the catalog order means
 * changing these expectations too. One test switches the numeric locale of the process and
 * restores it before asserting.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/support/Failure.hpp"
#include "core/theme/BackgroundSelector.hpp"

namespace klipo {
namespace {

// Returns the message of the expected Failure. If the option resolves after all, it records a test
// failure and returns an empty string, so the caller's comparison normally fails as well.
// Exceptions of other types are not caught here.
std::string failureMessage(std::string_view option) {
    try {
        BackgroundSelector::resolve(option);
    } catch (const Failure& f) {
        return f.message();
    }
    ADD_FAILURE() << "resolved: " << option;
    return {};
}

// Builds the expected text around the angle exactly as given, so callers pass the form the parser
// should quote, after its trimming.
std::string angleMessage(std::string_view text) {
    return "Invalid gradient angle \"" + std::string(text) + "\" \u2014 expected a number of degrees.";
}

const std::string tooFewColours = "A gradient needs at least two colours, e.g. gradient:#1E2A44,#0A0E17.";

TEST(BackgroundSelector, CatalogIDsIgnoreCaseAndCarryTheRowsOwnID) {
    EXPECT_EQ(BackgroundSelector::catalogIDs(), "default, aurora, ocean, graphite, sunset, coral, mint");
    // The fill carries the catalog's lower-case id rather than the user's spelling, so later
    // exact-match lookups succeed.
    EXPECT_EQ(BackgroundSelector::resolve("OCEAN"), BackgroundFill::image({std::nullopt, "ocean"}));
    EXPECT_EQ(BackgroundSelector::resolve(" Aurora\n"), BackgroundFill::image({std::nullopt, "aurora"}));
    EXPECT_EQ(BackgroundSelector::resolve("default"), BackgroundFill::image({std::nullopt, "default"}));
}

TEST(BackgroundSelector, SolidColourForms) {
    // Written as byte over 255, since the comparison is exact: 0x1E is 30, 0x2A is 42 and 0x44 is
    // 68.
    const auto navy = BackgroundFill::solid(RGBAColor(30 / 255.0, 42 / 255.0, 68 / 255.0, 1));
    for (const char* option : {"#1E2A44", "solid:#1E2A44", "SOLID:1e2a44", "solid:1E2A44", "\t#1e2a44 "})
        EXPECT_EQ(BackgroundSelector::resolve(option), navy) << option;
    // Eight digits add alpha: 0x80 is 128, giving 128/255 rather than exactly one half.
    EXPECT_EQ(BackgroundSelector::resolve("Solid:#1E2A4480"),
              BackgroundFill::solid(RGBAColor(30 / 255.0, 42 / 255.0, 68 / 255.0, 128 / 255.0)));
}

TEST(BackgroundSelector, StandardAndSpecifiedGradients) {
    EXPECT_EQ(BackgroundSelector::resolve("gradient"), BackgroundFill::gradient(LinearGradient::standard()));
    EXPECT_EQ(BackgroundSelector::resolve("Gradient"), BackgroundFill::gradient(LinearGradient::standard()));

    // Stops are spread evenly from 0 to 1, so the middle one of three lands at 0.5.
    auto three = BackgroundSelector::resolve("gradient:#000000,#888888,#ffffff@45");
    ASSERT_NE(three.asGradient(), nullptr);
    EXPECT_EQ(*three.asGradient(), (LinearGradient{{{RGBAColor::black, 0},
                                                     {*RGBAColor::fromHex("#888888"), 0.5},
                                                     {RGBAColor::white, 1}},
                                                    45}));

    // Empty pieces between or after commas are skipped, so this leaves two colours at 0 and 1.
    // With no angle given, it is 0.
    auto two = BackgroundSelector::resolve("GRADIENT:#1E2A44,,#0A0E17,");
    ASSERT_NE(two.asGradient(), nullptr);
    EXPECT_EQ(two.asGradient()->angleDegrees, 0);
    ASSERT_EQ(two.asGradient()->stops.size(), 2u);
    EXPECT_EQ(two.asGradient()->stops[0].location, 0);
    EXPECT_EQ(two.asGradient()->stops[1].location, 1);

    // Spaces and tabs around colours and angle are ignored, and an exponent is accepted: -12.5e1
    // is -125.
    auto spaced = BackgroundSelector::resolve("gradient: #000 ,\t#fff @ \t-12.5e1 ");
    ASSERT_NE(spaced.asGradient(), nullptr);
    EXPECT_EQ(spaced.asGradient()->angleDegrees, -125);
    EXPECT_EQ(BackgroundSelector::resolve("gradient:#000,#fff@+90").asGradient()->angleDegrees, 90);
    EXPECT_EQ(BackgroundSelector::resolve("gradient:#000,#fff@.5").asGradient()->angleDegrees, 0.5);
}

TEST(BackgroundSelector, AnglesAreReadWithoutTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    std::string saved = previous ? previous : "C";
    // A decimal comma locale, when installed, must not change how "22.5" reads.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Both parses happen under the switched locale, but the checks wait until it is restored: a
    // failing ASSERT returns at once and would leave the locale changed for later tests.
    auto fill = BackgroundSelector::resolve("gradient:#000,#fff@22.5");
    // The comma stays in the quoted angle, which shows that the text after the @ is taken whole
    // and not split as a colour list.
    std::string comma = failureMessage("gradient:#000,#fff@22,5");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_NE(fill.asGradient(), nullptr);
    EXPECT_EQ(fill.asGradient()->angleDegrees, 22.5) << "locale switched: " << switched;
    EXPECT_EQ(comma, angleMessage("22,5"));
}

TEST(BackgroundSelector, AnglesTooSmallForADoubleReadAsZero) {
    struct Case {
        const char* angle;
        double expected;
    };
    // The smallest positive double is about 4.94e-324. The value 2e-324 is less than half of that,
    // so it rounds to zero.
    const Case cases[] = {{"1e-999", 0.0}, {"-1e-400", -0.0}, {"2e-324", 0.0}};
    for (const auto& c : cases) {
        auto fill = BackgroundSelector::resolve(std::string("gradient:#000,#fff@") + c.angle);
        ASSERT_NE(fill.asGradient(), nullptr) << c.angle;
        EXPECT_EQ(fill.asGradient()->angleDegrees, c.expected) << c.angle;
        // Zero and negative zero compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(fill.asGradient()->angleDegrees), std::signbit(c.expected)) << c.angle;
    }
    // Too large stays refused.
    EXPECT_EQ(failureMessage("gradient:#000,#fff@-1e999"), angleMessage("-1e999"));
}

TEST(BackgroundSelector, ImagePaths) {
    // Each of these holds a slash or a dot. A bare word with neither, such as gradients or blue
    // below, is refused as unknown. The file need not exist, and default.jpg is a path although
    // default is a catalog id.
    for (const char* path : {"~/Pictures/bg.png", "photo.jpg", "default.jpg", "/abs/no-extension", "a.b"})
        EXPECT_EQ(BackgroundSelector::resolve(path), BackgroundFill::image({path, std::nullopt})) << path;
}

TEST(BackgroundSelector, FailureMessages) {
    struct Case {
        const char* option;
        std::string message;
    };
    const std::string dash = " \u2014 ";
    // Several rows fix which error wins or what is quoted. With zzz,#000@x both parts are bad and
    // the angle is reported. The angle begins after the first @, so 45@90 is quoted whole. A
    // newline before the angle is not trimmed, unlike spaces. A piece holding just a space counts
    // as an invalid colour, whereas a truly empty piece is skipped.
    const Case cases[] = {
        {"   \n\t", "Empty --background value."},
        {"", "Empty --background value."},
        {"solid:", "Invalid solid colour \"\"" + dash + "expected a hex like #1E2A44 or #1E2A44FF."},
        {"#xyz", "Invalid solid colour \"#xyz\"" + dash + "expected a hex like #1E2A44 or #1E2A44FF."},
        {"solid:#xyz", "Invalid solid colour \"#xyz\"" + dash + "expected a hex like #1E2A44 or #1E2A44FF."},
        {"gradient:#1E2A44", tooFewColours},
        {"gradient:@90", tooFewColours},
        {"gradient:", tooFewColours},
        {"gradient:#000,#fff@", angleMessage("")},
        {"gradient:#000,#fff@ ninety ", angleMessage("ninety")},
        {"gradient:zzz,#000@x", angleMessage("x")},
        {"gradient:#000,#fff@45deg", angleMessage("45deg")},
        {"gradient:#000,#fff@45@90", angleMessage("45@90")},
        {"gradient:#000,#fff@1e999", angleMessage("1e999")},
        {"gradient:#000,#fff@\n45", angleMessage("\n45")},
        {"gradient:#000,zzz", "Invalid gradient colour \"zzz\"" + dash + "expected a hex like #1E2A44."},
        {"gradient:#000, ,#fff", "Invalid gradient colour \"\"" + dash + "expected a hex like #1E2A44."},
        {"gradients", "Unknown --background \"gradients\". Use a catalog id (default, aurora, ocean, graphite, sunset, "
                      "coral, mint), a hex colour (#1E2A44), \"gradient[:<hex>,<hex>[@angle]]\", or a path to an image."},
        {" blue ", "Unknown --background \"blue\". Use a catalog id (default, aurora, ocean, graphite, sunset, coral, "
                   "mint), a hex colour (#1E2A44), \"gradient[:<hex>,<hex>[@angle]]\", or a path to an image."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureMessage(c.option), c.message) << c.option;
}

TEST(BackgroundSelector, NonFiniteAndHexAnglesAreRefused) {
    // The C library's strtod accepts nan, inf and hex floats, so a plain call to it would let
    // several of these through. A leading plus is allowed once and not before another sign, hence
    // +-5 and ++5 fail.
    for (const char* angle : {"nan", "NaN", "inf", "-inf", "+inf", "infinity", "nan(1)", "0x1p3", "0x10", "+", "+-5",
                              "++5", "-", ".", "e5", "1,5"})
        EXPECT_EQ(failureMessage(std::string("gradient:#000,#fff@") + angle), angleMessage(angle)) << angle;
}

}  // namespace
}  // namespace klipo
