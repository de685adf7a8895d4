/*
 * Checks the parser of the --typography option, both the values it yields and the exact text of
 * its errors. The input is trimmed and split at colons. A lone word may be a mode, an intensity or
 * a preset, while a pair is read as preset and intensity.
 */
#include <gtest/gtest.h>

#include "core/support/Failure.hpp"
#include "core/flow/TypographyOverride.hpp"

namespace klipo {
namespace {

using Mode = TypographyOverride::Mode;

// Gives the failure's message, or "(parsed)" when nothing was thrown, so that an input accepted by
// mistake shows up as a plain text mismatch. An exception of another type passes through and fails
// the test.
std::string failureOf(std::string_view text) {
    try {
        TypographyOverride::parse(text);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "(parsed)";
}

TEST(TypographyOverride, ParsesModesIntensitiesAndPresets) {
    const struct {
        const char* text;
        TypographyOverride expected;
    } cases[] = {
        {"auto", TypographyOverride::automatic()},
        {"on", {Mode::on, std::nullopt, std::nullopt}},
        {"off", {Mode::off, std::nullopt, std::nullopt}},
        {" on\t", {Mode::on, std::nullopt, std::nullopt}},
        {"\u00a0off\u2003", {Mode::off, std::nullopt, std::nullopt}},
        {"high", {Mode::on, std::nullopt, KineticIntensity::high}},
        {"slam", {Mode::on, "slam", std::nullopt}},
        {"slam:low", {Mode::on, "slam", KineticIntensity::low}},
        {"none:high", {Mode::on, "none", KineticIntensity::high}},
        {"  karaoke-fill:medium ", {Mode::on, "karaoke-fill", KineticIntensity::medium}},
    };
    for (const auto& c : cases) EXPECT_EQ(TypographyOverride::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(TypographyOverride::automatic().mode, Mode::automatic);
    // The written name differs from the enumerator because auto is a C++ keyword.
    EXPECT_EQ(enumName(Mode::automatic), "auto");
}

TEST(TypographyOverride, FailsWithMessagesNamingTheOption) {
    const std::string presets =
        "word-pop, line-rise, blur-in, char-cascade, tracking-in, slam, fade-up, karaoke-fill, slide-up, "
        "slide-down, slide-left, slide-right, none";
    const auto unknownPreset = [&](const std::string& part) {
        return "--typography: unknown preset \"" + part + "\" (use " + presets + ", or on/off/auto/<intensity>).";
    };
    const auto unknownIntensity = [](const std::string& part) {
        return "--typography: unknown intensity \"" + part + "\" (use low, medium, high).";
    };
    const std::string empty = "--typography is empty. Use auto | on | off | <intensity> | <preset>[:<intensity>].";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"", empty},
        {"  \t ", empty},
        {"on\n", unknownPreset("on\n")},
        {"AUTO", unknownPreset("AUTO")},
        {"Off", unknownPreset("Off")},
        {"slam:", unknownIntensity("")},
        {":high", unknownPreset("")},
        {"slam:loud", unknownIntensity("loud")},
        {"bounce:loud", unknownPreset("bounce")},
        {"slam:low:high", "--typography \"slam:low:high\" has too many parts. Use <preset>[:<intensity>]."},
        {" a::b ", "--typography \"a::b\" has too many parts. Use <preset>[:<intensity>]."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace klipo
