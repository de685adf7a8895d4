/*
 * Decides the welcome screen's action cards and the two texts of a recent-project row as plain
 * values, keeping no state between calls. The cards follow from the setup state alone, and both
 * path texts start from standardised paths.
 */
#include "editor/app/shell/WelcomeRules.hpp"

#include "editor/domain/services/PathComponents.hpp"

namespace klipo::WelcomeRules {

std::vector<Card> cards(const SetupState& s) {
    std::vector<Card> list{{CardAction::open, "Open Project", "folder", false, true}};
    // Until the first setup is done the list ends here, so a waiting engine update gets no card.
    if (!s.firstSetupDone) {
        list.push_back({CardAction::setupAgents, "Set up agents", "sparkles", false, !s.installing});
        return list;
    }
    if (s.engineUpdateAvailable)
        list.push_back({CardAction::updateEngine, "Update Engine", "arrow.triangle.2.circlepath", false, !s.installing});
    // One flag enables both install cards, so a global install or a running one disables the pair.
    const bool installable = !s.installedGlobally && !s.installing;
    list.push_back({CardAction::installGlobally, "Install Globally", "terminal", s.installedGlobally && !s.installing,
                    installable});
    list.push_back({CardAction::installForProject, "Install for a Project", "folder.badge.gear", s.installedGlobally,
                    installable});
    return list;
}

std::string abbreviatingWithTilde(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::filesystem::path folder = standardizedPath(path);
    const std::filesystem::path homeFolder = standardizedPath(home);
    // With "/" as home every absolute path would match, and /etc would read "~/etc".
    if (home.empty() || homeFolder == "/") return folder.string();
    auto f = folder.begin();
    for (auto h = homeFolder.begin(); h != homeFolder.end(); ++h, ++f)
        if (f == folder.end() || *f != *h) return folder.string();
    std::filesystem::path rest;
    for (; f != folder.end(); ++f) rest /= *f;
    return rest.empty() ? "~" : "~/" + rest.string();
}

RowText rowText(const std::filesystem::path& url, const std::filesystem::path& home) {
    const std::filesystem::path bundle = standardizedPath(url);
    return {nameWithoutExtension(bundle), abbreviatingWithTilde(bundle.parent_path(), home)};
}

}  // namespace klipo::WelcomeRules
