/*
 * Checks how a title card is built, read and written as JSON. Absent keys take the same defaults
 * as a default-constructed card, the duration is forced into 1.2 to 8 seconds on both ways in, and
 * a value of the wrong type fails the whole card. The round trips rely on the card's equality, so
 * the last test also shows that equality notices a change deep inside the card.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/support/JsonCoding.hpp"
#include "core/support/NumberText.hpp"
#include "core/titlecards/TitleCard.hpp"

namespace klipo {
namespace {

const std::string fullFixture = std::string(KLIPO_FIXTURES_DIR) + "/titlecards/title-card-full.json";

TEST(TitleCard, EmptyObjectReadsAsADefaultCard) {
    const TitleCard card = decode<TitleCard>("{}");
    EXPECT_EQ(card.anchor, TitleCardAnchor::custom());
    EXPECT_EQ(card.insertionSec, 0);
    EXPECT_EQ(card.durationSec, 2.5);
    EXPECT_FALSE(card.background || card.subline || card.logoPath);
    EXPECT_EQ(card.headline, CardText());
    EXPECT_EQ(card.headline.kinetic.presetID, "fade-up");
    EXPECT_FALSE(card.showLogo);
    EXPECT_EQ(card.logoSizeFraction, 0.1);
    EXPECT_EQ(card, TitleCard());

    // Fields with a default are written even when unchanged, while the three optional ones leave
    // no key at all, not even a null.
    const JsonNode node = JsonWriter::encode(card);
    for (const char* key : {"anchor", "insertionSec", "durationSec", "headline", "showLogo", "logoSizeFraction"})
        EXPECT_NE(node.find(key), nullptr) << key;
    for (const char* key : {"background", "subline", "logoPath"}) EXPECT_EQ(node.find(key), nullptr) << key;
    EXPECT_EQ(decode<TitleCard>(encodedJSON(card)), card);
}

TEST(TitleCard, DurationIsLimitedByTheConstructorAndTheReader) {
    struct Case {
        double given;
        double expected;
    };
    const Case cases[] = {
        {0.5, 1.2}, {20, 8.0}, {3, 3}, {1.2, 1.2}, {8.0, 8.0}, {-4, 1.2},
    };
    // The same number goes through the constructor and through JSON text, so the two limits cannot
    // drift apart: 0.5 must give 1.2 and 20 must give 8 by either path.
    for (const auto& c : cases) {
        EXPECT_EQ(TitleCard(TitleCardAnchor::atStart(), 0, c.given).durationSec, c.expected) << c.given;
        const TitleCard card = decode<TitleCard>(R"({"durationSec": )" + NumberText::description(c.given) + "}");
        EXPECT_EQ(card.durationSec, c.expected) << c.given;
    }
    // A non-number never leaves the range: the card must stay writable.
    const TitleCard nanCard(TitleCardAnchor::atEnd(), 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nanCard.durationSec, 1.2);
    // Insertion seconds are left to placement and the timeline.
    EXPECT_EQ(decode<TitleCard>(R"({"insertionSec": -3})").insertionSec, -3);
}

TEST(TitleCard, WrongTypesFailTheCard) {
    for (const char* json : {R"({"headline": 5})", R"({"subline": "x"})", R"({"showLogo": 1})",
                             R"({"background": {"kind": "solid"}})", R"({"anchor": [1]})",
                             R"({"durationSec": "3"})"})
        EXPECT_THROW(decode<TitleCard>(json), DecodingError) << json;
    // Null counts as absent for the optional parts, unlike a value of the wrong type.
    EXPECT_FALSE(decode<TitleCard>(R"({"subline": null, "background": null})").subline);
}

TEST(TitleCard, FullCardRoundTrips) {
    const TitleCard card = decodeFromFile<TitleCard>(fullFixture);
    EXPECT_EQ(card.anchor, TitleCardAnchor::afterStep(3));
    EXPECT_EQ(card.durationSec, 3);
    // These assertions stop the test before an empty optional is dereferenced further down.
    ASSERT_TRUE(card.background);
    ASSERT_NE(card.background->asSolid(), nullptr);
    EXPECT_EQ(card.headline.kinetic.presetID, "slam");
    EXPECT_EQ(card.headline.lineAlignment(), CardText::Alignment::left);
    ASSERT_TRUE(card.subline);
    EXPECT_EQ(card.subline->kinetic, CardText("No sign-up needed").kinetic);
    EXPECT_EQ(decode<TitleCard>(encodedJSON(card)), card);

    // Only the copy's nested subline text changes, so the cards differ only if equality looks
    // inside the optional.
    TitleCard other = card;
    other.subline->text = "Sign-up needed";
    EXPECT_NE(other, card);
}

}  // namespace
}  // namespace klipo
