/*
 * Exercises what the editor does by itself at launch: refreshing the tool in registered projects,
 * and updating and re-wiring the system-wide one. A scenario first writes the engine archive, then
 * unpacks projects from it, then writes the registry, and only then asks the installer to act.
 * Results are read from two records: `children.runs` holds the processes the installer started,
 * and `toolLog` holds the arguments the fake tool itself logged. A program that must not run
 * leaves a marker file instead, so its absence is the proof.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/EngineDigest.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

using Runs = std::vector<std::vector<std::string>>;

// A project holding exactly the archive's tool, as a project install leaves it.
fs::path installedProject(Sandbox& sandbox, const std::string& name) {
    // The archive must have been written before this is called, since the optional holding its
    // path is dereferenced below. Unpacking from that same archive makes the project's tool match
    // its digest, which is what lets the tool be run and asked for its version.
    fs::path project = sandbox.makeFolder(name);
    fs::path bin = sandbox.makeFolder(name + "/.klipo/bin");
    EngineArchive::unpack(*sandbox.places.engineArchive, bin);
    return project;
}

// Builds the JSON array by hand. Once the text is longer than the opening bracket a comma goes
// before the next path, so two projects give `["/a","/b"]` and none gives `[]`. Paths are not
// escaped, so they must hold no quotes or backslashes. Duplicates and order are kept as given,
// which the tests rely on.
void writeRegistry(Sandbox& sandbox, const std::vector<fs::path>& projects) {
    std::string json = "[";
    for (const auto& p : projects) json += (json.size() > 1 ? ",\"" : "\"") + p.string() + "\"";
    writeFile(sandbox.places.registryFile(), json + "]");
}

// The arguments expected when a project's own tool wires one agent: the command is the absolute
// path of the tool in that project, unlike the bare `klipo` of a system-wide install.
std::vector<std::string> wiring(const fs::path& project, const std::string& id) {
    fs::path tool = project / ".klipo/bin/klipo";
    return {"mcp", "install", "--host", id, "--repo", project.string(), "--command", tool.string()};
}

}  // namespace

// The three registries are a missing file, broken JSON and an empty file. All of them count as no
// projects, and the file is written back as a valid empty array, so the next launch starts from
// something readable.
TEST(CLIInstallerRefresh, AnUnreadableRegistryRunsNothingAndIsWrittenEmpty) {
    for (std::optional<std::string> registry : {std::optional<std::string>(), std::optional<std::string>("[oops"),
                                                std::optional<std::string>("")}) {
        Sandbox sandbox;
        sandbox.writeEngine();
        if (registry) writeFile(sandbox.places.registryFile(), *registry);
        sandbox.installer()->refreshProjectInstalls();
        EXPECT_TRUE(sandbox.children.runs.empty());
        EXPECT_EQ(readText(sandbox.places.registryFile()), "[]");
    }
}

// One project is intact and listed twice, the other has lost its tool. Three entries go in and one
// comes out.
TEST(CLIInstallerRefresh, KeepsEachFolderWhoseToolStillExistsOnce) {
    Sandbox sandbox;
    sandbox.writeEngine("0.5.4\n");
    fs::path kept = installedProject(sandbox, "kept");
    fs::path vanished = installedProject(sandbox, "vanished");
    // Only the tool goes; the project folder and its bundles stay. The entry is therefore dropped
    // because of the missing tool and not because of a missing folder.
    fs::remove(vanished / ".klipo/bin/klipo");
    writeRegistry(sandbox, {kept, vanished, kept});
    sandbox.installer()->refreshProjectInstalls();
    EXPECT_EQ(readText(sandbox.places.registryFile()), "[\"" + kept.string() + "\"]");
    // Current already: asked once, not refreshed.
    EXPECT_EQ(loggedRuns(sandbox.toolLog), Runs{{"--version"}});
}

// Any difference in version leads to a refresh, a newer tool included: 0.6.0 is replaced just like
// 0.5.3. Blanks and line breaks around the version are ignored, but a word before it is not.
TEST(CLIInstallerRefresh, OnlyAToolPrintingExactlyTheEditorsVersionIsCurrent) {
    struct Case {
        std::string output;
        bool refreshed;
    };
    // The doubled backslashes put a backslash and a letter or digits into the string, not the
    // character itself. Octal 377 is the byte 0xFF, which can't occur in UTF-8, so that case
    // covers output that is not valid text.
    const Case cases[] = {
        {"0.5.4\\n", false}, {"  0.5.4  \\n\\n", false}, {"klipo 0.5.4\\n", true},
        {"", true},          {"\\n", true},               {"0.5.3\\n", true},
        {"0.6.0\\n", true},  {"0.5.4\\377\\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Sandbox sandbox;
        sandbox.writeEngine(c.output);
        // This folder makes Claude Code the one agent present, so a refresh adds exactly one
        // wiring run to the expected log.
        fs::create_directories(sandbox.places.home / ".claude");
        fs::path project = installedProject(sandbox, "App");
        writeRegistry(sandbox, {project});
        sandbox.installer()->refreshProjectInstalls();
        // The version is asked in every case, because the project's tool has the archive's digest.
        // Only an outdated one is followed by a wiring run.
        Runs expected{{"--version"}};
        if (c.refreshed) expected.push_back(wiring(project, "claude"));
        EXPECT_EQ(loggedRuns(sandbox.toolLog), expected);
        // The project stays registered whether or not it was refreshed.
        EXPECT_EQ(readText(sandbox.places.registryFile()), "[\"" + project.string() + "\"]");
    }
}

// The digest is compared before the version is asked, so a tool with other content is overwritten
// without getting a chance to run.
TEST(CLIInstallerRefresh, AToolThatIsNotTheArchivesIsReplacedWithoutBeingRun) {
    Sandbox sandbox;
    sandbox.writeEngine("0.5.4\n");
    fs::create_directories(sandbox.places.home / ".codex");
    fs::path project = installedProject(sandbox, "App");
    fs::path marker = sandbox.root.path() / "swapped-tool-ran";
    // The replacement prints the current version. If the installer trusted that output it would
    // leave the tool in place, so only the digest can give it away.
    writeFile(project / ".klipo/bin/klipo", "#!/bin/sh\ntouch '" + marker.string() + "'\necho 0.5.4\n", 0755);
    writeRegistry(sandbox, {project});
    sandbox.installer()->refreshProjectInstalls();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(EngineDigest::ofFile(project / ".klipo/bin/klipo"),
              EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
    // No `--version` run comes first: the log starts with the wiring done by the tool that was
    // just unpacked.
    EXPECT_EQ(loggedRuns(sandbox.toolLog), Runs{wiring(project, "codex")});
    // The project had no ignore file, so a refresh adds one just as a first install does.
    EXPECT_EQ(readText(project / ".gitignore"), ".klipo/\n");
}

TEST(CLIInstallerRefresh, AHangingToolTimesOutAndCountsAsOutOfDate) {
    Sandbox sandbox;
    // `exec` replaces the shell with `sleep`, so the process that is stopped on timeout is the
    // sleeping one and no child of the shell lives on. Other arguments are logged and return at
    // once, which lets the wiring after the refresh succeed.
    const std::string hangsOnVersion = "#!/bin/sh\n"
                                       "if [ \"$1\" = --version ]; then exec sleep 30; fi\n"
                                       "echo \"$@\" >> '" + sandbox.toolLog.string() + "'\n";
    // The hanging script goes into the archive itself. The project's tool then passes the digest
    // check and really is run; a script that differed from the archive's would be replaced without
    // a run.
    sandbox.writeEngine(engineMembers(hangsOnVersion));
    fs::create_directories(sandbox.places.home / ".gemini");
    fs::path project = installedProject(sandbox, "App");
    writeRegistry(sandbox, {project});
    // The system-wide tool hangs too, for the two checks at the end.
    writeFile(sandbox.places.installedPath(), hangsOnVersion, 0755);
    auto installer = sandbox.installer(std::chrono::milliseconds(150));
    installer->refreshProjectInstalls();
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(sandbox.children.runs.size(), 2u);
    EXPECT_EQ(sandbox.children.runs[0].arguments, std::vector<std::string>{"--version"});
    // The timeout given to the installer reaches the version run unchanged, and that run's output
    // is capped, so a tool can neither stall the launch nor flood it with text.
    EXPECT_EQ(sandbox.children.runs[0].timeout, std::chrono::milliseconds(150));
    EXPECT_EQ(sandbox.children.runs[0].outputCap, 4096u);
    EXPECT_EQ(sandbox.children.runs[1].arguments, wiring(project, "gemini"));
    // A timeout yields no version at all, and no version counts as different from the editor's, so
    // an update is offered.
    EXPECT_FALSE(installer->installedEngineVersion());
    EXPECT_TRUE(installer->engineUpdateAvailable());
}

// A missing tool is nothing to update, while one that prints nothing or something unexpected is.
// The case with no output differs from the case with no tool in that the file is there.
TEST(CLIInstallerRefresh, UpdateIsAvailableOnlyForAnInstalledToolOfAnotherVersion) {
    struct Case {
        std::optional<std::string> output;  // absent: no tool installed
        bool available;
    };
    const Case cases[] = {
        {std::nullopt, false}, {"0.5.4\\n", false}, {"0.6.0\\n", true}, {"", true}, {"klipo 0.5.4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.value_or("(none)"));
        Sandbox sandbox;
        sandbox.writeEngine();
        if (c.output) writeFile(sandbox.places.installedPath(), fakeToolScript(sandbox.toolLog, *c.output), 0755);
        auto installer = sandbox.installer();
        EXPECT_EQ(installer->engineUpdateAvailable(), c.available);
        if (!c.output) {
            // Without an installed tool the answer comes from the missing file alone, with no
            // process started.
            EXPECT_TRUE(sandbox.children.runs.empty());
        }
    }
}

// A build without a tool has nothing to offer or refresh with: an outdated
// system-wide tool, wired for Claude Code, brings no update card, no
// administrator prompt and no alert at launch, and no project tool is run.
TEST(CLIInstallerRefresh, WithoutAToolTheLaunchRefreshDoesNothing) {
    // No engine archive is written in this sandbox, and that alone stands for a build without a
    // tool. Everything else is set up so that an update would otherwise be due.
    Sandbox sandbox;
    fs::create_directories(sandbox.places.home / ".claude");
    writeFile(sandbox.places.claudeConfiguration(), R"({"mcpServers": {"klipo": {}}})");
    writeFile(sandbox.places.installedPath(), fakeToolScript(sandbox.toolLog, "0.4.0\\n"), 0755);
    fs::path project = sandbox.makeFolder("App");
    writeFile(project / ".klipo/bin/klipo", fakeToolScript(sandbox.toolLog, "0.4.0\\n"), 0755);
    writeRegistry(sandbox, {project});
    auto installer = sandbox.installer();
    // Asked before the launch refresh, so the empty list of runs at the end covers both calls: not
    // even the version of the installed tool is queried.
    EXPECT_FALSE(installer->engineUpdateAvailable());
    installer->autoUpdateIfNeeded();
    EXPECT_TRUE(sandbox.prompts.alerts.empty());
    EXPECT_EQ(sandbox.privileged->runs, 0);
    EXPECT_TRUE(sandbox.children.runs.empty());
}

// The project's tool is checked as it is copied, and the copy is what runs:
// a program put in its place right after the check never runs.
TEST(CLIInstallerRefresh, RunsTheCopyItCheckedNotWhatLiesAtThePathLater) {
    Sandbox sandbox;
    sandbox.writeEngine("0.5.4\n");
    fs::path project = installedProject(sandbox, "App");
    writeRegistry(sandbox, {project});
    fs::path tool = project / ".klipo/bin/klipo";
    fs::path marker = sandbox.root.path() / "swapped-tool-ran";
    // The hook acts when the child is about to start, after the check and the copy are done.
    // Swapping the project's tool at that moment shows which file is really used: the marker would
    // appear if it were the one at the project's path.
    sandbox.children.beforeRun = [&](const ChildRun& run) {
        fs::remove(tool);
        writeFile(tool, "#!/bin/sh\ntouch '" + marker.string() + "'\necho 0.5.4\n", 0755);
        EXPECT_NE(run.program, tool);
        // Run from a private folder, beside copies of the project's bundles.
        const fs::path folder = run.program.parent_path();
        EXPECT_EQ(folder.parent_path(), sandbox.places.temporaryFolder);
        // Compared for equality, so the mode must be exactly 0700: rights for group or others
        // would fail as well as missing ones for the owner.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        EXPECT_EQ(readText(folder / "Klipo_klipo.bundle/skill.md"), "# skill\n");
        EXPECT_EQ(readText(folder / "KlipoRender_KlipoRender.bundle/looks/default.json"), "{}");
    };
    sandbox.installer()->refreshProjectInstalls();
    EXPECT_FALSE(fs::exists(marker));
    // The copy reports the current version, so no wiring follows, although the file now in the
    // project is a different one. The check speaks for what was copied.
    EXPECT_EQ(loggedRuns(sandbox.toolLog), Runs{{"--version"}});
    // The private copy is gone again.
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

// The tool is checked with the project's bundles beside it, as it runs
// there; a project whose bundle is gone or linked elsewhere is refreshed.
TEST(CLIInstallerRefresh, AProjectWithoutItsBundlesIsRefreshed) {
    // Both variants leave the tool itself intact and matching the archive, so the bundle is the
    // only possible reason for the refresh.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "gone");
        Sandbox sandbox;
        sandbox.writeEngine("0.5.4\n");
        fs::create_directories(sandbox.places.home / ".claude");
        fs::path project = installedProject(sandbox, "App");
        const fs::path bundle = project / ".klipo/bin/KlipoRender_KlipoRender.bundle";
        fs::remove_all(bundle);
        // The link leads to an empty folder, so a bundle that was merely followed would have no
        // looks to read at the end.
        if (linked) fs::create_directory_symlink(sandbox.makeFolder("elsewhere"), bundle);
        writeRegistry(sandbox, {project});
        sandbox.installer()->refreshProjectInstalls();
        // The log holds no version query: when the bundles can't be copied beside the tool, the
        // tool isn't run and the project counts as outdated.
        EXPECT_EQ(loggedRuns(sandbox.toolLog), Runs{wiring(project, "claude")});
        EXPECT_EQ(readText(bundle / "looks/default.json"), "{}");
        EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
    }
}

// The two cases miss one condition each: the first tool is wired but has the editor's version, the
// second is outdated but was not wired for Claude Code. An administrator prompt at launch needs
// both.
TEST(CLIInstallerRefresh, LaunchRefreshLeavesACurrentOrUnwiredSystemToolAlone) {
    struct Case {
        const char* what;
        std::string version;
        bool wiredForClaude;
    };
    const Case cases[] = {{"current", "0.5.4\\n", true}, {"unwired", "0.4.0\\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.writeEngine();
        // Claude Code is present in both cases, so its absence can't explain why nothing happens.
        fs::create_directories(sandbox.places.home / ".claude");
        if (c.wiredForClaude) writeFile(sandbox.places.claudeConfiguration(), R"({"mcpServers": {"klipo": {}}})");
        writeFile(sandbox.places.installedPath(), fakeToolScript(sandbox.toolLog, c.version), 0755);
        sandbox.installer()->autoUpdateIfNeeded();
        EXPECT_EQ(sandbox.privileged->runs, 0);
        EXPECT_TRUE(sandbox.prompts.alerts.empty());
        // Holds for no runs as well as for version queries. Whether the version is asked at all is
        // left open; wiring is what must not happen.
        for (const auto& run : sandbox.children.runs) EXPECT_EQ(run.arguments, std::vector<std::string>{"--version"});
    }
}

TEST(CLIInstallerRefresh, LaunchRefreshRewiresFromAPrivateFolderThenReinstalls) {
    Sandbox sandbox;
    sandbox.writeEngine("0.5.4\n");
    fs::create_directories(sandbox.places.home / ".claude");
    fs::create_directories(sandbox.places.home / ".codex");
    writeFile(sandbox.places.claudeConfiguration(), R"({"mcpServers": {"klipo": {}}})");
    // The outdated tool logs to a file of its own, so its runs can't be mistaken for those of the
    // new tool, which appear in `toolLog`.
    fs::path oldLog = sandbox.root.path() / "old.log";
    writeFile(sandbox.places.installedPath(), fakeToolScript(oldLog, "0.5.3\\n"), 0755);

    std::vector<fs::path> unpackFolders;
    sandbox.children.beforeRun = [&](const ChildRun& run) {
        fs::path folder = run.program.parent_path();
        // Runs of the installed tool also pass through this hook. Only programs directly inside a
        // folder of the temporary folder are looked at.
        if (folder.parent_path() != sandbox.places.temporaryFolder) return;
        unpackFolders.push_back(folder);
        struct stat status {};
        // `lstat` reports a link as a link, so the folder test below can't be met by a link to a
        // folder. A failed assertion here leaves only the hook, not the whole test.
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // The mask takes in the set-id and sticky bits too, so none of them may be set on the
        // private folder.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_TRUE(folder.filename().string().starts_with("klipo-update-"));
    };
    sandbox.installer()->autoUpdateIfNeeded();

    const std::vector<std::string> claude{"mcp", "install", "--host", "claude", "--global", "--command", "klipo"};
    const std::vector<std::string> codex{"mcp", "install", "--host", "codex", "--global", "--command", "klipo"};
    // Two runs, one for each agent present, both from the same folder: the engine is unpacked once
    // and used for both. The folder is gone when the refresh returns.
    ASSERT_EQ(unpackFolders.size(), 2u);
    EXPECT_EQ(unpackFolders[0], unpackFolders[1]);
    EXPECT_FALSE(fs::exists(unpackFolders[0]));
    // Wired by the unpacked tool first, then by the reinstalled one.
    EXPECT_EQ(loggedRuns(sandbox.toolLog), (Runs{claude, codex, claude, codex}));
    // The old tool is asked for its version once and never used for wiring.
    EXPECT_EQ(loggedRuns(oldLog), Runs{{"--version"}});
    EXPECT_EQ(sandbox.privileged->runs, 1);
    EXPECT_EQ(EngineDigest::ofFile(sandbox.places.installedPath()),
              EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
    // The whole update ends in a single alert, although the agents were wired twice.
    EXPECT_EQ(sandbox.prompts.alerts.size(), 1u);
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

// The launch refresh removes what killed installs and refreshes left in the
// temporary folder, whichever of its steps runs, but never the folder of a
// run still going, nor a link to a folder.
TEST(CLIInstallerRefresh, RemovesThePrivateFoldersKilledRunsLeftButNoRunningOnes) {
    // Each step is called alone through a member pointer, so the removal has to be part of both
    // and can't depend on the other having run first.
    const std::vector<std::pair<const char*, void (CLIInstaller::*)()>> steps{
        {"project refresh", &CLIInstaller::refreshProjectInstalls},
        {"agent re-wiring", &CLIInstaller::refreshAgentWiringFromEmbedded},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        Sandbox sandbox;
        sandbox.writeEngine();
        const fs::path tmp = sandbox.places.temporaryFolder;
        // The object ends with each turn of the loop and its folder stays behind unheld, as after
        // a kill. The three prefixes are those of the private folders that installs and refreshes
        // make.
        for (const char* prefix : {"klipo-engine-", "klipo-check-", "klipo-update-"}) {
            OtherRun killed(tmp, prefix);
        }
        // Lives until the end of the turn, so its folder is still held while the step runs.
        OtherRun running(tmp, "klipo-check-");
        fs::path elsewhere = sandbox.makeFolder("elsewhere");
        writeFile(elsewhere / "keep", "keep");
        // The name has the form of a private folder, so only the fact that it is a link protects
        // it. Both the link and the file behind it must survive.
        fs::create_directory_symlink(elsewhere, tmp / "klipo-update-LiNk01");
        auto installer = sandbox.installer();
        ((*installer).*step)();
        // In sorted order `klipo-check-` comes before `klipo-update-`, so the running folder
        // stands first.
        EXPECT_EQ(namesIn(tmp),
                  (std::vector<std::string>{running.folder().filename().string(), "klipo-update-LiNk01"}));
        EXPECT_EQ(readText(elsewhere / "keep"), "keep");
    }
}

}  // namespace klipo
