/*
 * Checks title card text: its defaults, JSON form, kinetic style, alignment and fonts. Missing
 * keys take defaults, values of the wrong type throw, and numbers are stored without clamping.
 * When no kinetic style is given, construction and decoding both resolve fade-up for the card's
 * text, while a given style is kept. The style is then stored with the card, and changing the font
 * leaves it alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/JsonCoding.hpp"
#include "core/titlecards/CardText.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {
namespace {

// Gets the expected style from the catalog, with the arguments a card lacking a style has to use.
// The tests therefore follow the catalog's numbers and do not repeat them.
KineticStyle fadeUpFor(const std::string& text) {
    return KineticPresetCatalog::resolve("fade-up", KineticSpeed::smooth, std::nullopt, KineticIntensity::medium,
                                         text, 0, std::nullopt)
        .style;
}

TEST(CardText, EmptyObjectReadsAsTheDefaultCardText) {
    const CardText c = decode<CardText>("{}");
    EXPECT_EQ(c.text, "");
    EXPECT_TRUE(c.emphasis.empty());
    EXPECT_EQ(c.sizeFraction, 0.045);
    // These are optionals, so the condition asks whether a value is present and not what it is: a
    // stroke width set to 0 would fail as well.
    EXPECT_FALSE(c.fontName || c.fontPath || c.shadow || c.strokeWidthFraction || c.strokeColor || c.textGradient ||
                 c.alignment);
    EXPECT_EQ(c.fontWeight, FontWeight::semibold);
    EXPECT_EQ(c.color, RGBAColor(1, 1, 1, 1));
    EXPECT_EQ(c.maxWidthFraction, 0.82);
    EXPECT_EQ(c.delaySec, 0);
    EXPECT_EQ(c.kinetic, fadeUpFor(""));
    EXPECT_EQ(c.kinetic.presetID, "fade-up");
    EXPECT_EQ(c, CardText());

    // Lists the encoded keys to show that unset optionals are left out while plain defaults, such
    // as a delay of 0, are written. The comparison depends on objectValue giving its keys in
    // alphabetical order.
    const JsonNode node = JsonWriter::encode(c);
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.objectValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"color", "delaySec", "emphasis", "fontWeight", "kinetic",
                                              "maxWidthFraction", "sizeFraction", "text"}));
    EXPECT_EQ(decode<CardText>(encodedJSON(c)), c);
}

TEST(CardText, ValuesAreReadByTheirTypesAndNeverClamped) {
    EXPECT_EQ(decode<CardText>(R"({"sizeFraction": 3.5})").sizeFraction, 3.5);
    EXPECT_EQ(decode<CardText>(R"({"sizeFraction": -1})").sizeFraction, -1);
    // An unrecognised weight becomes regular, not the semibold that a missing key gives.
    EXPECT_EQ(decode<CardText>(R"({"fontWeight": "Bold"})").fontWeight, FontWeight::regular);
    // The lenience ends at the wrong type: a color with only r and g, a style given as text or a
    // root that is not an object fails the whole card.
    for (const char* json : {R"({"sizeFraction": "big"})", R"({"text": 5})", R"({"color": {"r": 1, "g": 1}})",
                             R"({"kinetic": "fade-up"})", R"({"alignment": 1})", "[]", R"("text")"})
        EXPECT_THROW(decode<CardText>(json), DecodingError) << json;
}

TEST(CardText, MissingKineticStyleIsFadeUpResolvedForTheTextAndAGivenOneIsKept) {
    const std::string longText =
        "Every single one of your saved recipes, shopping lists and weekly meal plans stays in sync across all "
        "of your devices, automatically, without you ever having to think about it again";
    const CardText shortCard("Save time");
    const CardText longCard(longText);
    EXPECT_EQ(shortCard.kinetic, fadeUpFor("Save time"));
    EXPECT_EQ(longCard.kinetic, fadeUpFor(longText));
    // Fade-up animates the whole block, which no text length lowers.
    EXPECT_EQ(longCard.kinetic.scope, AnimationScope::block);
    EXPECT_EQ(decode<CardText>(encodedJSON(longCard)), longCard);
    // A null style counts as missing and is resolved from the text, unlike the empty object
    // further down.
    EXPECT_EQ(decode<CardText>(R"({"text": "Save time", "kinetic": null})").kinetic, shortCard.kinetic);

    // An explicit style is kept, whatever the text.
    KineticStyle custom;
    custom.presetID = "slam";
    custom.scope = AnimationScope::character;
    const CardText explicitCard(longText, {}, 0.045, std::nullopt, std::nullopt, FontWeight::semibold,
                                RGBAColor::white, std::nullopt, 0.82, 0, custom);
    EXPECT_EQ(explicitCard.kinetic, custom);

    // An empty object is a style, read by the style's own lenient reader.
    const CardText fromEmptyStyle = decode<CardText>(R"({"text": "Save time", "kinetic": {}})");
    // The card does not fill the gaps from fade-up. Missing keys take the style's own defaults,
    // which is why the preset ID is "custom".
    EXPECT_EQ(fromEmptyStyle.kinetic, KineticStyle());
    EXPECT_EQ(fromEmptyStyle.kinetic.presetID, "custom");
}

TEST(CardText, OnlyExactLowerCaseAlignmentsAlign) {
    struct Case {
        std::optional<std::string> alignment;
        CardText::Alignment expected;
    };
    const Case cases[] = {
        {std::nullopt, CardText::Alignment::center}, {"left", CardText::Alignment::left},
        {"right", CardText::Alignment::right},       {"Left", CardText::Alignment::center},
        {"RIGHT", CardText::Alignment::center},      {"center", CardText::Alignment::center},
        {" left", CardText::Alignment::center},
    };
    for (const auto& c : cases) {
        // Matching is exact in case and spacing, and text that does not match falls back to center
        // without an error. Only the result of lineAlignment falls back: the stored string, such
        // as " left", is written and read again unchanged.
        CardText card;
        card.alignment = c.alignment;
        EXPECT_EQ(card.lineAlignment(), c.expected) << c.alignment.value_or("(none)");
        EXPECT_EQ(decode<CardText>(encodedJSON(card)).alignment, c.alignment);
    }
}

TEST(CardText, FontsFollowTheCaptionStyleRule) {
    BrandKit brand;
    brand.fonts = {{"Acme-Regular", "/brand/Acme-Regular.otf"}};
    CardText card("Hello");
    card.fontName = "Acme-Regular";
    // The card and the brand now name the same font with different files. With the brand passed
    // in, its file wins; without it, the card's own path is used.
    card.fontPath = "/card/own.otf";
    EXPECT_EQ(fontOptionMatching(card, brand),
              FontOption("Acme-Regular", "App Font (Acme-Regular)", "Acme-Regular", "/brand/Acme-Regular.otf"));
    EXPECT_EQ(fontOptionMatching(card), FontOption("Acme-Regular", "Custom (Acme-Regular)", "Acme-Regular",
                                                   "/card/own.otf"));

    // Kept for comparison, as applyFont may touch only the font fields. A listed font sets the
    // name and clears the path, so the old file cannot stay paired with the new name. The system
    // font clears both.
    const KineticStyle kinetic = card.kinetic;
    card.applyFont(FontCatalog::iosTop10()[0]);
    EXPECT_EQ(card.fontName, "HelveticaNeue-Medium");
    EXPECT_FALSE(card.fontPath);
    EXPECT_EQ(card.kinetic, kinetic);
    card.applyFont(FontCatalog::system());
    EXPECT_FALSE(card.fontName || card.fontPath);
}

}  // namespace
}  // namespace klipo
