/*
 * Checks which coding agents are reported as present, by placing files and folders in a throwaway
 * home, search path and system root and comparing the answer. `all` gives the full table with a
 * present flag for each agent, while `detectedAgentIDs` gives just the ids of the present ones, in
 * the same order. Each scenario builds its own sandbox first and asks afterwards, so nothing on
 * the real machine or from another scenario decides a result.
 */
#include <gtest/gtest.h>

#include <set>

#include "editor/toolchain/installer/AgentDetect.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

// Pins ids, display names and order together: the whole vector is compared, so a renamed, moved or
// added agent fails here and the table above has to change with it.
TEST(AgentDetect, WithNothingPresentListsTheEightAgentsAbsentInTableOrder) {
    Sandbox sandbox;
    auto agents = AgentDetect::all(sandbox.places);
    const std::vector<DetectedAgent> expected{
        {"claude", "Claude Code", false}, {"cursor", "Cursor", false},   {"vscode", "VS Code", false},
        {"cline", "Cline", false},        {"windsurf", "Windsurf", false}, {"codex", "Codex", false},
        {"gemini", "Gemini CLI", false},  {"opencode", "opencode", false},
    };
    EXPECT_EQ(agents, expected);
    EXPECT_TRUE(AgentDetect::detectedAgentIDs(sandbox.places).empty());
}

// Each case creates a single path and names the complete set of agents it may mark, so a probe
// that also sets off another agent fails as surely as one that finds nothing. Creating the path's
// parents must not count either: `home/.codeium/windsurf` also makes `.codeium`.
TEST(AgentDetect, EachProbeMarksItsAgentsAlone) {
    enum class Kind { folder, file, executable, plainFile };
    struct Case {
        const char* where;  // "home/…", "path/…" or "root/…" (the system root) inside the sandbox
        Kind kind;
        std::set<std::string> present;
    };
    // An empty set is a negative case. On the search path a program counts only as a regular file
    // with an execute bit: `path/claude` marks Claude Code with mode 0755, but not with 0644 and
    // not as a folder.
    const Case cases[] = {
        {"home/.claude", Kind::folder, {"claude"}},
        {"home/.claude.json", Kind::file, {"claude"}},
        // A folder of that name counts just as the file does.
        {"home/.claude.json", Kind::folder, {"claude"}},
        {"path/claude", Kind::executable, {"claude"}},
        {"path/claude", Kind::plainFile, {}},
        {"path/claude", Kind::folder, {}},
        {"root/usr/share/applications/cursor.desktop", Kind::file, {"cursor"}},
        {"home/.local/share/applications/cursor.desktop", Kind::file, {"cursor"}},
        {"root/var/lib/flatpak/exports/share/applications/co.anysphere.cursor.desktop", Kind::file, {"cursor"}},
        {"home/.local/share/flatpak/exports/share/applications/co.anysphere.cursor.desktop", Kind::file, {"cursor"}},
        {"root/var/lib/snapd/desktop/applications/cursor_cursor.desktop", Kind::file, {"cursor"}},
        {"home/.cursor", Kind::folder, {"cursor"}},
        // Desktop applications are never looked up on PATH.
        {"path/cursor", Kind::executable, {}},
        {"path/code", Kind::executable, {}},
        {"path/windsurf", Kind::executable, {}},
        {"root/usr/share/applications/code.desktop", Kind::file, {"vscode"}},
        {"root/var/lib/flatpak/exports/share/applications/com.visualstudio.code.desktop", Kind::file, {"vscode"}},
        {"home/.local/share/flatpak/exports/share/applications/com.visualstudio.code.desktop", Kind::file, {"vscode"}},
        {"root/var/lib/snapd/desktop/applications/code_code.desktop", Kind::file, {"vscode"}},
        // An entry outside the application folders is no install.
        {"root/var/lib/flatpak/app/com.visualstudio.code.desktop", Kind::file, {}},
        {"home/.config/Code/User", Kind::folder, {"vscode"}},
        {"home/.var/app/com.visualstudio.code/config/Code/User", Kind::folder, {"vscode"}},
        // Cline's storage lies in VS Code's user folder; no VS Code application needed.
        {"home/.config/Code/User/globalStorage/saoudrizwan.claude-dev", Kind::folder, {"vscode", "cline"}},
        {"home/.var/app/com.visualstudio.code/config/Code/User/globalStorage/saoudrizwan.claude-dev", Kind::folder,
         {"vscode", "cline"}},
        {"root/usr/share/applications/windsurf.desktop", Kind::file, {"windsurf"}},
        {"home/.codeium/windsurf", Kind::folder, {"windsurf"}},
        {"home/.codex", Kind::folder, {"codex"}},
        {"path/codex", Kind::executable, {"codex"}},
        {"home/.gemini", Kind::folder, {"gemini"}},
        {"path/gemini", Kind::executable, {"gemini"}},
        {"home/.config/opencode", Kind::folder, {"opencode"}},
        {"path/opencode", Kind::executable, {"opencode"}},
    };
    // A new sandbox for each case keeps an earlier case's path from marking an agent in a later
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Sandbox sandbox;
        fs::path place = sandbox.root.path() / c.where;
        switch (c.kind) {
            case Kind::folder: fs::create_directories(place); break;
            case Kind::file: writeFile(place, "{}"); break;
            case Kind::executable: writeFile(place, "#!/bin/sh\n", 0755); break;
            case Kind::plainFile: writeFile(place, "#!/bin/sh\n", 0644); break;
        }
        // Compared as a set, since the order of the ids is covered by the next test. Two ids are
        // expected for Cline's storage folder, whose path runs through VS Code's own `Code/User`.
        auto ids = AgentDetect::detectedAgentIDs(sandbox.places);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), c.present);
        // Absent agents stay in the full list, so its size is eight whatever was found.
        EXPECT_EQ(AgentDetect::all(sandbox.places).size(), 8u);
    }
}

// The three probes are created in the reverse of the expected order and are of two kinds, a
// program and two folders, so neither creation order nor kind of probe can produce the expected
// result.
TEST(AgentDetect, PresentAgentsKeepTableOrder) {
    Sandbox sandbox;
    writeFile(sandbox.places.searchPath[0] / "opencode", "#!/bin/sh\n", 0755);
    fs::create_directories(sandbox.places.home / ".codex");
    fs::create_directories(sandbox.places.home / ".claude");
    EXPECT_EQ(AgentDetect::detectedAgentIDs(sandbox.places), (std::vector<std::string>{"claude", "codex", "opencode"}));
}

}  // namespace klipo
