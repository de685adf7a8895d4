#include "editor/toolchain/installer/AgentDetect.hpp"

#include <functional>
#include <initializer_list>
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
    // A desktop entry stands for an application that has no fixed folder;
    // package, Flatpak and Snap installs each name theirs differently.
    bool desktopEntry(std::initializer_list<std::string_view> files) const {
        for (const auto& folder : places.applicationFolders())
            for (auto file : files)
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

// VS Code's user folder: a package install's, then the Flatpak's, which
// keeps its settings in the sandbox's own home.
constexpr std::string_view codeUserFolders[] = {".config/Code/User",
                                                ".var/app/com.visualstudio.code/config/Code/User"};

bool codeUserFolderHas(const Probes& p, std::string_view inside) {
    for (auto folder : codeUserFolders)
        if (p.inHome(std::string(folder) + std::string(inside))) return true;
    return false;
}

struct Row {
    std::string_view id;
    std::string_view label;
    std::function<bool(const Probes&)> present;
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {"claude", "Claude Code",
         [](const Probes& p) { return p.inHome(".claude") || p.inHome(".claude.json") || p.onPath("claude"); }},
        {"cursor", "Cursor",
         [](const Probes& p) {
             return p.desktopEntry({"cursor.desktop", "co.anysphere.cursor.desktop", "cursor_cursor.desktop"}) ||
                    p.inHome(".cursor");
         }},
        {"vscode", "VS Code",
         [](const Probes& p) {
             return p.desktopEntry({"code.desktop", "com.visualstudio.code.desktop", "code_code.desktop"}) ||
                    codeUserFolderHas(p, "");
         }},
        {"cline", "Cline",
         [](const Probes& p) { return codeUserFolderHas(p, "/globalStorage/saoudrizwan.claude-dev"); }},
        {"windsurf", "Windsurf",
         [](const Probes& p) { return p.desktopEntry({"windsurf.desktop"}) || p.inHome(".codeium/windsurf"); }},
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
