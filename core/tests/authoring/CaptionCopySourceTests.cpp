/*
 * Pins the wording that HumanizedCopySource and ProvidedCopySource give to a beat, and the JSON
 * form of CaptionTone. Humanized copy falls back from the label to the split identifier and at
 * last to a verb for the interaction, with separate wording for typed text. Provided copy puts the
 * beat's own caption ahead of that chain. Both gather their lines in a map by step index, so a
 * step that occurs twice ends up with one line.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/authoring/CaptionCopySource.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// The sixth and seventh fields of the context stay empty, so no line tested here depends on them.
CaptionBeatContext context(std::int64_t step, Interaction interaction, std::string identifier,
                           std::optional<std::string> label = std::nullopt,
                           std::optional<std::string> textValue = std::nullopt,
                           std::optional<std::string> provided = std::nullopt) {
    return CaptionBeatContext(step, interaction, std::move(identifier), std::move(label), std::move(textValue),
                              std::nullopt, std::nullopt, std::move(provided));
}

// A capital starts a new word unless another capital stands before it: "step2Done" is split after
// the digit, while "URLField" stays in one piece. Underscores, dots and dashes separate words, a
// run of them counts once, and those at the ends vanish, so "---" leaves nothing. Accented letters
// follow the same case rules.
TEST(HumanizedCopySource, HumanizeSplitsIdentifiersIntoLowerCaseWords) {
    const struct {
        const char* identifier;
        const char* expected;
    } cases[] = {
        {"saveButton", "save button"},
        {"settings_row.title", "settings row title"},
        {"URLField", "urlfield"},
        {"step2Done", "step2 done"},
        {"__top--bar__", "top bar"},
        {"---", ""},
        {"SaveButton", "save button"},
        {"", ""},
        {"caféMenu", "café menu"},
        {"ÉcranPrincipal", "écran principal"},
    };
    for (const auto& c : cases) EXPECT_EQ(HumanizedCopySource::humanize(c.identifier), c.expected) << c.identifier;
}

// A label that is blank once trimmed counts as missing, and an identifier made of separators alone
// leaves just the verb. Only the first letter is raised. For text entry, typed text gives "Enter"
// plus that text; when it is missing or empty, "Type" is followed by the words of the identifier,
// if there are any.
TEST(HumanizedCopySource, LineTakesLabelThenIdentifierThenVerb) {
    const HumanizedCopySource source;
    const struct {
        CaptionBeatContext context;
        const char* expected;
    } cases[] = {
        {context(0, Interaction::tap, "saveButton"), "Save button"},
        {context(0, Interaction::tap, "saveButton", "  Save\t"), "Save"},
        {context(0, Interaction::tap, "saveButton", "   "), "Save button"},
        {context(0, Interaction::tap, "x", "done for today"), "Done for today"},
        {context(0, Interaction::longPress, "--"), "Press and hold"},
        {context(0, Interaction::navPop, "_._"), "Go back"},
        {context(0, Interaction::swipe, "-_."), "Swipe"},
        {context(0, Interaction::textEntry, "emailField", std::nullopt, "ann"), "Enter ann"},
        {context(0, Interaction::textEntry, "searchField", std::nullopt, ""), "Type search field"},
        {context(0, Interaction::textEntry, "searchField"), "Type search field"},
        {context(0, Interaction::textEntry, "searchField", std::nullopt, "hello world"), "Enter hello world"},
        // Typed text is used as typed, surrounding spaces included.
        {context(0, Interaction::textEntry, "searchField", std::nullopt, " hi "), "Enter  hi "},
        {context(0, Interaction::textEntry, "..."), "Type"},
        {context(0, Interaction::tap, "x", "élan"), "Élan"},
    };
    for (const auto& c : cases) EXPECT_EQ(source.line(c.context), c.expected) << c.context.identifier;
}

// The empty identifier and missing label use up the earlier fallbacks, so the verb comes back
// alone. The table is written by hand: a new interaction is covered only once it gets a row.
TEST(HumanizedCopySource, EveryInteractionHasAVerb) {
    const HumanizedCopySource source;
    const std::pair<Interaction, const char*> verbs[] = {
        {Interaction::tap, "Select"},          {Interaction::longPress, "Press and hold"},
        {Interaction::navPush, "Open"},        {Interaction::navPop, "Go back"},
        {Interaction::sheetPresent, "Open"},   {Interaction::sheetDismiss, "Close"},
        {Interaction::toggle, "Toggle"},       {Interaction::textEntry, "Type"},
        {Interaction::scroll, "Scroll"},       {Interaction::swipe, "Swipe"},
        {Interaction::listSelection, "Select"},
    };
    for (const auto& [interaction, verb] : verbs)
        EXPECT_EQ(source.line(context(0, interaction, "")), verb) << rawValue(interaction);
}

// The two contexts of step 1 have another step between them, so the later one must win even when
// they are not neighbours. Both sources agree because no context carries provided text.
TEST(CaptionCopySources, OneLinePerStepTheLaterContextWinning) {
    const std::vector<CaptionBeatContext> beats = {
        context(1, Interaction::tap, "firstButton"),
        context(2, Interaction::tap, "otherButton"),
        context(1, Interaction::tap, "secondButton"),
    };
    const CaptionLines expected = {{1, "Second button"}, {2, "Other button"}};
    EXPECT_EQ(HumanizedCopySource().captionLines(beats, CaptionTone::marketing, 9), expected);
    EXPECT_EQ(ProvidedCopySource().captionLines(beats, CaptionTone::marketing, 9), expected);
    EXPECT_TRUE(HumanizedCopySource().captionLines({}, CaptionTone::terse, 3).empty());
}

// Both sources accept the tone and limit of the shared interface without letting them alter a
// line; even -1 and 0 are not rejected. Cutting to the word limit happens later, in
// CaptionAuthor::sanitize.
TEST(CaptionCopySources, ToneAndWordLimitChangeNothing) {
    const std::vector<CaptionBeatContext> beats = {
        context(0, Interaction::tap, "aVeryLongIdentifierWithManyWordsInIt"),
        context(1, Interaction::tap, "x", std::nullopt, std::nullopt, "provided copy of many many words"),
    };
    const ProvidedCopySource provided;
    // Taken with marketing and 9 words; the loops below then vary both arguments against it.
    const CaptionLines reference = provided.captionLines(beats, CaptionTone::marketing, 9);
    for (CaptionTone tone : {CaptionTone::terse, CaptionTone::friendly})
        for (std::int64_t maxWords : {-1, 0, 1, 100}) {
            EXPECT_EQ(provided.captionLines(beats, tone, maxWords), reference);
            EXPECT_EQ(HumanizedCopySource().captionLines(beats, tone, maxWords),
                      HumanizedCopySource().captionLines(beats, CaptionTone::marketing, 9));
        }
}

// Provided text keeps its lower-case first letter, unlike humanized copy. Text that is blank after
// trimming counts as missing, so step 1 falls back to its identifier and step 2 to its label.
TEST(ProvidedCopySource, ProvidedTextIsTrimmedButOtherwiseKept) {
    const std::vector<CaptionBeatContext> beats = {
        context(0, Interaction::tap, "saveButton", std::nullopt, std::nullopt, "\n  track every habit \n"),
        context(1, Interaction::tap, "saveButton", std::nullopt, std::nullopt, " \n\t "),
        context(2, Interaction::tap, "saveButton", "Label", std::nullopt, std::nullopt),
    };
    const CaptionLines lines = ProvidedCopySource().captionLines(beats, CaptionTone::friendly, 9);
    EXPECT_EQ(lines.at(0), "track every habit");
    EXPECT_EQ(lines.at(1), "Save button");
    EXPECT_EQ(lines.at(2), "Label");
}

// The raw strings include the JSON quotes. Names must match in case too, and an unknown one throws
// instead of falling back to a default tone.
TEST(CaptionTone, ReadsAndWritesItsNameOnly) {
    EXPECT_EQ(decode<CaptionTone>(R"("friendly")"), CaptionTone::friendly);
    EXPECT_EQ(encodedJSON(CaptionTone::terse), R"("terse")");
    EXPECT_THROW(decode<CaptionTone>(R"("Marketing")"), DecodingError);
}

}  // namespace
}  // namespace klipo
