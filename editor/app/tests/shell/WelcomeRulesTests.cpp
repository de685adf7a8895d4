/*
 * Holds the welcome screen's rules to tables of expected results, with no model or window
 * involved. One rule turns a setup state into the ordered list of cards, each with a title, icon,
 * action and marks for done and enabled. The other turns a bundle's path and the home folder into
 * the two texts of a recent project's row.
 */
#include <gtest/gtest.h>

#include "editor/app/shell/WelcomeRules.hpp"

namespace klipo {
namespace {

using namespace WelcomeRules;
using A = CardAction;

// Title, done and enabled of each card, top to bottom.
std::vector<std::tuple<std::string, bool, bool>> shown(const SetupState& state) {
    std::vector<std::tuple<std::string, bool, bool>> list;
    for (const Card& card : cards(state)) list.emplace_back(card.title, card.done, card.enabled);
    return list;
}

TEST(WelcomeRules, TheCardRuleBeforeAndAfterSetupAndWhileInstalling) {
    using Row = std::tuple<std::string, bool, bool>;
    struct Case {
        const char* name;
        SetupState state;
        std::vector<Row> cards;
    };
    // The four flags are, in order: first setup done, engine update available, installed globally,
    // installing. An install under way disables every card but Open Project. In the last case it
    // also takes the done mark off Install Globally, while Install for a Project keeps its own.
    const Case cases[] = {
        {"before setup", {false, false, false, false}, {{"Open Project", false, true}, {"Set up agents", false, true}}},
        {"before setup, an update is not offered", {false, true, false, false},
         {{"Open Project", false, true}, {"Set up agents", false, true}}},
        {"before setup, installing", {false, false, false, true},
         {{"Open Project", false, true}, {"Set up agents", false, false}}},
        {"after setup", {true, false, false, false},
         {{"Open Project", false, true}, {"Install Globally", false, true}, {"Install for a Project", false, true}}},
        {"after setup, update available", {true, true, false, false},
         {{"Open Project", false, true},
          {"Update Engine", false, true},
          {"Install Globally", false, true},
          {"Install for a Project", false, true}}},
        {"installed globally", {true, false, true, false},
         {{"Open Project", false, true}, {"Install Globally", true, false}, {"Install for a Project", true, false}}},
        {"installing over a global install", {true, true, true, true},
         {{"Open Project", false, true},
          {"Update Engine", false, false},
          {"Install Globally", false, false},
          {"Install for a Project", true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so an extra, missing or misplaced card fails too.
        EXPECT_EQ(shown(c.state), c.cards);
    }
}

TEST(WelcomeRules, CardsCarryTheirSymbolsAndActions) {
    // After setup with an update waiting the list has its full four cards, so Update Engine is at
    // index 1 and the install cards follow it.
    const auto list = cards({true, true, false, false});
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].icon, "folder");
    EXPECT_EQ(list[1].icon, "arrow.triangle.2.circlepath");
    EXPECT_EQ(list[1].action, A::updateEngine);
    EXPECT_EQ(list[2].icon, "terminal");
    EXPECT_EQ(list[3].icon, "folder.badge.gear");
    EXPECT_EQ(list[3].action, A::installForProject);
    // The setup card is not in the list above. A default state has it as its last card.
    EXPECT_EQ(cards({}).back().icon, "sparkles");
}

TEST(WelcomeRules, RowsNameTheBundleAndItsFolderWithATildeOnAWholeComponent) {
    struct Case {
        const char* url;
        const char* home;
        RowText text;
    };
    // The home folder must match whole components: /home/ann does not shorten /home/ann2/Reels.
    // Trailing slashes on either path make no difference, only the last extension is dropped from
    // Two.dots.klipocomp, and a home of / shortens nothing.
    const Case cases[] = {
        {"/home/editor/Movies/Launch.klipocomp", "/home/editor", {"Launch", "~/Movies"}},
        {"/home/editor/Launch.klipocomp", "/home/editor", {"Launch", "~"}},
        {"/home/editor/Launch.klipocomp/", "/home/editor/", {"Launch", "~"}},
        {"/home/ann2/Reels/Demo.klipocomp", "/home/ann", {"Demo", "/home/ann2/Reels"}},
        {"/Volumes/Media/Reels/Demo.klipocomp", "/home/ann", {"Demo", "/Volumes/Media/Reels"}},
        {"/home/ann/Reels/NoExtension", "/home/ann", {"NoExtension", "~/Reels"}},
        {"/home/ann/Reels/Two.dots.klipocomp", "/home/ann", {"Two.dots", "~/Reels"}},
        {"/srv/Demo.klipocomp", "/", {"Demo", "/srv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(rowText(c.url, c.home), c.text);
    }
}

}  // namespace
}  // namespace klipo
