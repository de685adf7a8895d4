#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace klipo {

// What the welcome screen shows, decided without widgets.
namespace WelcomeRules {

enum class CardAction { open, setupAgents, updateEngine, installGlobally, installForProject };

struct Card {
    CardAction action = CardAction::open;
    std::string title;
    std::string icon;  // a symbol name
    bool done = false;
    bool enabled = true;
    bool operator==(const Card&) const = default;
};

struct SetupState {
    bool firstSetupDone = false;
    bool engineUpdateAvailable = false;
    bool installedGlobally = false;
    bool installing = false;
};

// The action cards, top to bottom.
std::vector<Card> cards(const SetupState& state);

struct RowText {
    std::string name;    // the bundle's name without its extension
    std::string folder;  // the folder holding it, the home prefix as "~"
    bool operator==(const RowText&) const = default;
};

// `home` is the user's home folder. Only a whole leading component is
// abbreviated: /home/ann2 is not "~2" for /home/ann.
RowText rowText(const std::filesystem::path& url, const std::filesystem::path& home);
std::string abbreviatingWithTilde(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace WelcomeRules
}  // namespace klipo
