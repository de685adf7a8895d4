#include "editor/toolchain/installer/AgentDetect.hpp"

#include <functional>
#include <string_view>
#include <system_error>

namespace klipo {

namespace fs = std::filesystem;

namespace {

struct Probes {
    const ToolchainPlaces& places;

    // Any entry at all, file or folder, that a link (if any) leads to.
    bool exists(const fs::path& path) const {
        std::error_code error;
        return fs::exists(path, error);
    }
    bool inHome(std::string_view relative) const {
        return places.home.is_absolute() && exists(places.home / relative);
    }
    // A desktop entry stands for an application that has no fixed folder.
    bool desktopEntry(std::string_view file) const {
        for (const auto& folder : places.applicationFolders)
            if (exists(folder / file)) return true;
        return false;
    }
    // Walked here rather than through a `which` child: an executable regular
    // file of that name in one of PATH's folders.
    bool onPath(std::string_view command) const {
        for (const auto& folder : places.searchPath)
            if (isExecutableFile(folder / command)) return true;
        return false;
    }
};

constexpr std::string_view codeUserFolder = ".config/Code/User";

struct Row {
    std::string_view id;
    std::string_view label;
    std::function<bool(const Probes&)> present;
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {"claude", "Claude Code",
         [](const Probes& p) { return p.inHome(".claude") || p.inHome(".claude.json") || p.onPath("claude"); }},
        {"cursor", "Cursor", [](const Probes& p) { return p.desktopEntry("cursor.desktop") || p.inHome(".cursor"); }},
        {"vscode", "VS Code",
         [](const Probes& p) { return p.desktopEntry("code.desktop") || p.inHome(codeUserFolder); }},
        {"cline", "Cline",
         [](const Probes& p) {
             return p.inHome(std::string(codeUserFolder) + "/globalStorage/saoudrizwan.claude-dev");
         }},
        {"windsurf", "Windsurf",
         [](const Probes& p) { return p.desktopEntry("windsurf.desktop") || p.inHome(".codeium/windsurf"); }},
        {"codex", "Codex", [](const Probes& p) { return p.inHome(".codex") || p.onPath("codex"); }},
        {"gemini", "Gemini CLI", [](const Probes& p) { return p.inHome(".gemini") || p.onPath("gemini"); }},
        {"opencode", "opencode",
         [](const Probes& p) { return p.inHome(".config/opencode") || p.onPath("opencode"); }},
    };
    return rows;
}

}  // namespace

std::vector<DetectedAgent> AgentDetect::all(const ToolchainPlaces& places) {
    Probes probes{places};
    std::vector<DetectedAgent> agents;
    for (const auto& row : table())
        agents.push_back({std::string(row.id), std::string(row.label), row.present(probes)});
    return agents;
}

std::vector<std::string> AgentDetect::detectedAgentIDs(const ToolchainPlaces& places) {
    std::vector<std::string> ids;
    for (auto& agent : all(places))
        if (agent.installed) ids.push_back(std::move(agent.id));
    return ids;
}

}  // namespace klipo
