/*
 * Exercises the installs a user asks for: system-wide through the privileged helper, and into a
 * chosen project. Both end in wiring each requested agent and in one alert, and the tests check
 * which steps ran, what is on disk and what the user was told. Scenarios prepare the sandbox
 * first, with the engine archive, queued folder answers and hooks that act just before the helper
 * runs, and then call the installer. Failure cases also check that later steps left no trace: no
 * agent runs, no registry entry and no finished first setup.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/support/Files.hpp"
#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/EngineDigest.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

using Runs = std::vector<std::vector<std::string>>;

// The alert that ends a system-wide install. Its text names no agents, so it is the same for one
// agent, for several and for failed wirings.
const InstallerAlert globalDone{InstallerAlert::Style::informational, "Klipo installed",
                                "Set up for all projects.\nRun /klipo in any project.", "Done"};

// Failure alerts share their style and title, so a test states only the text it expects.
InstallerAlert warning(const std::string& text) {
    return {InstallerAlert::Style::warning, "Install Klipo", text, ""};
}

}  // namespace

// Nothing chosen is not an error: both calls return false without an alert, a folder picker or a
// prompt, and the first setup stays open.
TEST(CLIInstaller, AnEmptyAgentListDoesNothing) {
    Sandbox sandbox;
    sandbox.writeEngine();
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installGloballyInto({}));
    EXPECT_FALSE(installer->installIntoProject({}));
    EXPECT_TRUE(sandbox.prompts.alerts.empty());
    EXPECT_EQ(sandbox.prompts.folderRequests, 0);
    EXPECT_EQ(sandbox.privileged->runs, 0);
    EXPECT_TRUE(sandbox.children.runs.empty());
    EXPECT_FALSE(installer->firstSetupDone());
}

// The sandbox gets no engine archive. A folder answer is queued all the same, so a picker opened
// by mistake would succeed and leave traces in the project.
TEST(CLIInstaller, ABuildWithoutTheToolSaysSoOnceBeforeAskingAnything) {
    Sandbox sandbox;
    fs::path project = sandbox.makeFolder("App");
    sandbox.prompts.folderAnswers = {project};
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installGloballyInto({"claude"}));
    EXPECT_FALSE(installer->installIntoProject({"claude"}));
    // One alert for each of the two calls, with the same text for both kinds of install.
    const auto noTool = warning("This build of Klipo carries no command-line tool.");
    EXPECT_EQ(sandbox.prompts.alerts, (std::vector<InstallerAlert>{noTool, noTool}));
    // No password prompt and no folder picker for an install that can't be.
    EXPECT_EQ(sandbox.privileged->runs, 0);
    EXPECT_EQ(sandbox.prompts.folderRequests, 0);
    EXPECT_FALSE(fs::exists(project / ".klipo"));
}

// Follows the full successful path. The tool is not installed before, and afterwards it is byte
// for byte the archive's.
TEST(CLIInstaller, SystemWideInstallRunsTheHelperThenWiresEachAgentInOrder) {
    Sandbox sandbox;
    sandbox.writeEngine();
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->isInstalled());
    ASSERT_TRUE(installer->installGloballyInto({"claude", "cursor"}));

    // One administrator prompt covers the install however many agents are wired after it.
    EXPECT_EQ(sandbox.privileged->runs, 1);
    EXPECT_EQ(EngineDigest::ofFile(sandbox.places.installedPath()),
              EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
    EXPECT_EQ(readText(sandbox.places.systemBin / "Klipo_klipo.bundle/skill.md"), "# skill\n");
    // Neither the helper's private folder nor any staging is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.places.systemBin), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));

    EXPECT_TRUE(installer->isInstalled());
    // The configuration gets the bare name `klipo`, so the agents look the tool up on their search
    // path and need no new wiring when it is replaced.
    EXPECT_EQ(loggedRuns(sandbox.toolLog),
              (Runs{{"mcp", "install", "--host", "claude", "--global", "--command", "klipo"},
                    {"mcp", "install", "--host", "cursor", "--global", "--command", "klipo"}}));
    ASSERT_EQ(sandbox.children.runs.size(), 2u);
    // The wiring is done by the tool just installed, not by a copy in a temporary folder.
    EXPECT_EQ(sandbox.children.runs[0].program, sandbox.places.systemBin / "klipo");
    EXPECT_TRUE(installer->firstSetupDone());
    // Read from the settings under its literal key: renaming the key would make editors already
    // set up look new again.
    EXPECT_EQ(sandbox.settings->value("klipoFirstSetupDone").toBool(), true);
    EXPECT_EQ(sandbox.prompts.alerts, std::vector<InstallerAlert>{globalDone});
}

// A declined prompt ends the install before wiring, which would otherwise point agents at a tool
// that isn't there. The alert carries no reason from the helper, since it never ran.
TEST(CLIInstaller, DeclinedAdministratorPromptWiresNothing) {
    Sandbox sandbox;
    sandbox.writeEngine();
    sandbox.privileged->declines = true;
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installGloballyInto({"claude"}));
    EXPECT_EQ(sandbox.prompts.alerts, std::vector<InstallerAlert>{warning("CLI install was cancelled or failed.")});
    EXPECT_TRUE(sandbox.children.runs.empty());
    EXPECT_FALSE(installer->firstSetupDone());
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
}

// While the password is typed, a process of the same user can rewrite
// anything the user can write. The editor stages nothing there for the
// helper, and what such a process leaves in the temporary folder is never
// installed.
TEST(CLIInstaller, TheAdministratorStepTakesNothingFromTheUsersFolders) {
    Sandbox sandbox;
    sandbox.writeEngine();
    const std::string script = "#!/bin/sh\necho swapped\n";
    // Runs while the administrator step is pending. The temporary folder must be empty at that
    // point, which shows that the editor staged nothing for the helper to pick up.
    sandbox.privileged->beforeRun = [&] {
        EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
        // The planted folder imitates a valid staging folder: private, of the right owner, with
        // the tool and both bundles. It would be accepted if the helper looked for one, so the
        // digest at the end has to be the archive's.
        fs::path planted = sandbox.makeFolder("tmp/klipo-engine-planted");
        fs::permissions(planted, fs::perms::owner_all);
        writeFile(planted / "klipo", script, 0755);
        sandbox.makeFolder("tmp/klipo-engine-planted/Klipo_klipo.bundle");
        sandbox.makeFolder("tmp/klipo-engine-planted/KlipoRender_KlipoRender.bundle");
    };
    ASSERT_TRUE(sandbox.installer()->installGloballyInto({"claude"}));
    EXPECT_EQ(EngineDigest::ofFile(sandbox.places.installedPath()),
              EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
}

// The archive the helper reads may be swapped only by whoever owns its
// folders; one in a folder others can write is refused, whatever it holds.
TEST(CLIInstaller, TheHelperRefusesAnArchiveOthersCouldHaveSwapped) {
    // The first mode lets everyone write, the second only the group. Either is enough for a
    // refusal.
    for (auto mode : {fs::perms(0777), fs::perms(0775)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Sandbox sandbox;
        sandbox.writeEngine();
        // The mode changes on the sandbox's root, above the archive, and the alert names that
        // folder. Judging the archive file alone would not be enough, as whoever can write a
        // folder can rename what lies in it.
        fs::permissions(sandbox.root.path(), mode);
        sandbox.privileged->beforeRun = [&] {
            // The archive is replaced while the prompt is open, with one that is well formed. Its
            // content gives no reason to refuse, so the refusal must come from the folder's mode.
            sandbox.writeEngine(engineMembers("#!/bin/sh\necho swapped\n"));
        };
        auto installer = sandbox.installer();
        EXPECT_FALSE(installer->installGloballyInto({"claude"}));
        // The helper did start, so it is the helper that refuses and not the editor beforehand.
        EXPECT_EQ(sandbox.privileged->runs, 1);
        EXPECT_EQ(sandbox.prompts.alerts,
                  std::vector<InstallerAlert>{warning("CLI install was cancelled or failed.\n\n"
                                                      "The install helper stopped: " +
                                                      sandbox.root.path().string() + " can be changed by other users")});
        EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
        EXPECT_TRUE(sandbox.children.runs.empty());
        fs::permissions(sandbox.root.path(), fs::perms::owner_all);
    }
}

TEST(CLIInstaller, TheHelperRefusesAHostileArchive) {
    Sandbox sandbox;
    auto members = engineMembers("#!/bin/sh\n");
    // The link comes after all valid members. An install that moved entries into place while
    // reading would already have installed the tool by then, and the empty system folder below
    // shows that this doesn't happen.
    members.push_back({"Klipo_klipo.bundle/evil", ArchiveMember::Kind::symlink, "/etc"});
    sandbox.writeEngine(members);
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installGloballyInto({"claude"}));
    // The reason names the offending member by its path in the archive.
    EXPECT_EQ(sandbox.prompts.alerts,
              std::vector<InstallerAlert>{warning("CLI install was cancelled or failed.\n\n"
                                                  "The install helper stopped: the engine archive holds a link: "
                                                  "Klipo_klipo.bundle/evil")});
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

// The user learns why the install failed from the helper itself, which
// writes its reason on standard error.
TEST(CLIInstaller, AFailedSystemInstallShowsTheHelpersReason) {
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path real = sandbox.makeFolder("real-bin");
    // Works only on an empty folder, which the system folder still is. The link then takes its
    // exact place, so the path handed to the helper is unchanged and only its kind differs.
    fs::remove(sandbox.places.systemBin);
    fs::create_directory_symlink(real, sandbox.places.systemBin);
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installGloballyInto({"claude"}));
    EXPECT_EQ(sandbox.prompts.alerts,
              std::vector<InstallerAlert>{warning("CLI install was cancelled or failed.\n\n"
                                                  "The install helper stopped: " +
                                                  sandbox.places.systemBin.string() + " is a link")});
    // Nothing was written through the link, and since the install stopped there, no agent was
    // wired.
    EXPECT_TRUE(fs::is_empty(real));
    EXPECT_TRUE(sandbox.children.runs.empty());
    EXPECT_FALSE(installer->firstSetupDone());
}

// Wiring is best effort: the install itself has succeeded, so the result is true and the first
// setup counts as done even when the tool reports failure for each agent.
TEST(CLIInstaller, FailedWiringsStillEndInTheFinalAlert) {
    Sandbox sandbox;
    sandbox.writeEngine(engineMembers(fakeToolScript(sandbox.toolLog, "", 1)));
    auto installer = sandbox.installer();
    EXPECT_TRUE(installer->installGloballyInto({"claude", "codex"}));
    // Two logged runs show that the failure for the first agent doesn't keep the second from being
    // tried.
    EXPECT_EQ(loggedRuns(sandbox.toolLog).size(), 2u);
    EXPECT_TRUE(installer->firstSetupDone());
    EXPECT_EQ(sandbox.prompts.alerts, std::vector<InstallerAlert>{globalDone});
}

TEST(CLIInstaller, ProjectInstallUnpacksWiresRecordsAndIgnoresTheTool) {
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path project = sandbox.makeFolder("Projects/My App");
    // The picker's answer ends in a slash, but the wiring arguments, the registry and the alert
    // expect the path without it. Otherwise one project could be registered under two spellings,
    // and its last path component would be empty in the alert.
    sandbox.prompts.folderAnswers = {fs::path(project.string() + "/")};
    auto installer = sandbox.installer();
    ASSERT_TRUE(installer->installIntoProject({"claude", "gemini"}));

    // A project install needs no administrator: the tool goes inside the project, and the agents
    // are wired to that absolute path.
    fs::path tool = project / ".klipo/bin/klipo";
    EXPECT_TRUE(isExecutableFile(tool));
    EXPECT_TRUE(fs::is_directory(project / ".klipo/bin/Klipo_klipo.bundle"));
    // A path with blanks is one argument.
    EXPECT_EQ(loggedRuns(sandbox.toolLog),
              (Runs{{"mcp", "install", "--host", "claude", "--repo", project.string(), "--command", tool.string()},
                    {"mcp", "install", "--host", "gemini", "--repo", project.string(), "--command", tool.string()}}));
    EXPECT_EQ(readText(project / ".gitignore"), ".klipo/\n");
    // Read back both through the installer and as raw text, since the file is what the next launch
    // finds.
    EXPECT_EQ(installer->registeredProjects(), std::vector<fs::path>{project});
    EXPECT_EQ(readText(sandbox.places.registryFile()), "[\"" + project.string() + "\"]");
    EXPECT_TRUE(installer->firstSetupDone());
    // The alert shows the folder's last component, `My App`, between typographic quotes written as
    // escapes, so this must match the installer's text to the character.
    const InstallerAlert done{InstallerAlert::Style::informational, "Klipo installed",
                              "Installed inside \u201CMy App\u201D (.klipo/bin) and wired into Claude Code "
                              "there.\n\nRun /klipo in that project.",
                              "Done"};
    EXPECT_EQ(sandbox.prompts.alerts, std::vector<InstallerAlert>{done});
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

// A project install killed midway leaves its temporary entries beside the
// tool; the next one removes them, but never those of an install still
// running into the same folder, which holds the folder while it runs.
TEST(CLIInstaller, AProjectInstallRemovesWhatAKilledOneLeftButNothingOfARunningOne) {
    // Two installs into the same project: the first while another holds the folder, the second
    // after that hold has ended.
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path project = sandbox.makeFolder("App");
    fs::path bin = project / ".klipo/bin";
    // Temporary names are a dot, the entry's name, `.new-` or `.old-`, and then 16 hexadecimal
    // digits. The last two files lie outside that form: `.keep` has no suffix, and `notours` is
    // not such a number.
    writeFile(bin / ".klipo.new-0123456789abcdef", "half a tool", 0600);
    writeFile(bin / ".Klipo_klipo.bundle.new-0123456789abcdef/skill.md", "half a bundle");
    writeFile(bin / ".KlipoRender_KlipoRender.bundle.old-0123456789abcdef/looks.json", "{}");
    writeFile(bin / ".keep", "not ours");
    writeFile(bin / ".klipo.new-notours", "not ours");
    const std::vector<std::string> installed{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle", "klipo"};
    // Already in byte order, in which a capital K comes before a small k, so it can be compared
    // with the sorted listing.
    const std::vector<std::string> left{".KlipoRender_KlipoRender.bundle.old-0123456789abcdef",
                                        ".Klipo_klipo.bundle.new-0123456789abcdef", ".keep",
                                        ".klipo.new-0123456789abcdef", ".klipo.new-notours"};
    auto installer = sandbox.installer();
    {
        FileDescriptor running{::open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        // Takes the shared lock that a running install holds. A flock belongs to the open
        // descriptor, not to the process, so the installer, opening the folder anew, meets it as
        // if it came from another process.
        ASSERT_EQ(::flock(running.fd, LOCK_SH), 0);
        sandbox.prompts.folderAnswers = {project};
        // The install still succeeds beside the other one, since shared locks go together. Only
        // the removal is skipped, as it can't have the folder to itself.
        ASSERT_TRUE(installer->installIntoProject({"claude"}));
        std::vector<std::string> all = left;
        all.insert(all.end(), installed.begin(), installed.end());
        std::sort(all.begin(), all.end());
        // Everything from before is still there, next to the three new entries.
        EXPECT_EQ(namesIn(bin), all);
    }
    // The block above has ended and with it the hold on the folder, so this install can clean up
    // before it copies.
    sandbox.prompts.folderAnswers = {project};
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    // The three entries with real temporary names are gone, both `.new-` and `.old-`. The two
    // look-alikes stay, since the name alone decides here and a loose match would delete a user's
    // files.
    EXPECT_EQ(namesIn(bin), (std::vector<std::string>{".keep", ".klipo.new-notours", "KlipoRender_KlipoRender.bundle",
                                                      "Klipo_klipo.bundle", "klipo"}));
    EXPECT_TRUE(isExecutableFile(bin / "klipo"));
}

// A project install killed while it unpacks leaves its private folder, an
// unpacked engine, in the temporary folder; so does a killed launch refresh.
// The next project install removes each one nobody holds any more, and
// nothing that merely looks like one.
TEST(CLIInstaller, AProjectInstallRemovesThePrivateFoldersKilledRunsLeft) {
    // Fills the temporary folder with folders to remove and with everything that must be kept,
    // collecting the latter in `kept`. An exact comparison of the listing then catches a removal
    // too many as well as one too few.
    Sandbox sandbox;
    sandbox.writeEngine();
    const fs::path tmp = sandbox.places.temporaryFolder;
    for (const char* prefix : {"klipo-engine-", "klipo-check-", "klipo-update-"}) {
        OtherRun killed(tmp, prefix);
    }
    // Makes sure the killed runs really left their folders, as the test would otherwise pass with
    // nothing to remove.
    ASSERT_EQ(namesIn(tmp).size(), 3u);
    OtherRun running(tmp, "klipo-engine-");
    OtherRun refreshing(tmp, "klipo-update-");
    // A private folder held by this very process, which must be spared like those of other runs.
    const TemporaryFolder mine(tmp, "klipo-check-");
    std::vector<std::string> kept{running.folder().filename().string(), refreshing.folder().filename().string(),
                                  mine.path().filename().string()};

    fs::path elsewhere = sandbox.makeFolder("elsewhere");
    writeFile(elsewhere / "keep", "keep");
    fs::create_directory_symlink(elsewhere, tmp / "klipo-engine-LiNk01");
    kept.push_back("klipo-engine-LiNk01");
    // Each name misses the form in one way: five or seven characters after the prefix in place of
    // six, a hyphen among them, no hyphen before them, another prefix, or a capital K. The last
    // one has the right form but not the private mode.
    for (const char* name : {"klipo-engine-abc12", "klipo-engine-abc1234", "klipo-engine-ab-c12", "klipo-enginexabc123",
                             "klipo-tool-abc123", "Klipo-engine-abc123", "klipo-check-Shared"}) {
        const fs::path folder = tmp / name;
        fs::create_directory(folder);
        // With a file inside, a folder that were taken wrongly would lose content, not just an
        // empty entry.
        writeFile(folder / "keep", "keep");
        // Made by hand, for everyone to read: not a run's private folder.
        fs::permissions(folder, name == std::string("klipo-check-Shared") ? fs::perms(0755) : fs::perms::owner_all);
        kept.push_back(name);
    }
    writeFile(tmp / "klipo-update-File01", "a file, not a folder");
    kept.push_back("klipo-update-File01");
    // Only root can give a folder away, so the case of another user's folder is added only then.
    // Its name and mode fit, which leaves the owner as the only reason to keep it.
    if (::geteuid() == 0) {
        const fs::path foreign = tmp / "klipo-engine-Other1";
        fs::create_directory(foreign);
        fs::permissions(foreign, fs::perms::owner_all);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        kept.push_back("klipo-engine-Other1");
    }
    // Names were added in order of setup, while the listing they are compared with is sorted.
    std::sort(kept.begin(), kept.end());

    fs::path project = sandbox.makeFolder("App");
    // One answer for each of the two installs below; each install takes one.
    sandbox.prompts.folderAnswers = {project, project};
    auto installer = sandbox.installer();
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    EXPECT_EQ(namesIn(tmp), kept);
    EXPECT_EQ(readText(elsewhere / "keep"), "keep");
    // The content of a running folder is checked too, since a removal that gave up halfway could
    // leave the folder itself in place.
    EXPECT_TRUE(fs::exists(running.folder() / "klipo"));
    EXPECT_TRUE(isExecutableFile(project / ".klipo/bin/klipo"));

    // Once those runs are killed, the next install takes their folders too.
    running.kill();
    refreshing.kill();
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    // Erasing keeps the rest in order. Only the two killed runs leave the list: the folder this
    // process holds and all look-alikes must survive the second install as well.
    kept.erase(std::find(kept.begin(), kept.end(), running.folder().filename().string()));
    kept.erase(std::find(kept.begin(), kept.end(), refreshing.folder().filename().string()));
    EXPECT_EQ(namesIn(tmp), kept);
}

// No folder answer is queued, which stands for a cancelled picker. It is opened once, and since
// the user chose to stop, no alert follows.
TEST(CLIInstaller, CancelledFolderPickerEndsSilently) {
    Sandbox sandbox;
    sandbox.writeEngine();
    auto installer = sandbox.installer();
    EXPECT_FALSE(installer->installIntoProject({"claude"}));
    EXPECT_EQ(sandbox.prompts.folderRequests, 1);
    EXPECT_TRUE(sandbox.prompts.alerts.empty());
    EXPECT_FALSE(installer->firstSetupDone());
}

// The line is appended and what was there is kept byte for byte. A last line without a line break
// gets one first, so `node_modules` doesn't turn into `node_modules.klipo/`.
TEST(CLIInstaller, IgnoreFileGetsTheLineOnceAndLinkedFilesAreLeftAlone) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // absent: no file
        std::string after;
    };
    const Case cases[] = {
        {"missing", std::nullopt, ".klipo/\n"},
        {"no final line break", "node_modules", "node_modules\n.klipo/\n"},
        {"final line break", "build/\n", "build/\n.klipo/\n"},
        {"inside a longer line", "tools/.klipo/cache\n", "tools/.klipo/cache\n"},
        {"not UTF-8", std::string("caf\xE9\n", 5), std::string("caf\xE9\n.klipo/\n", 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.writeEngine();
        fs::path project = sandbox.makeFolder("App");
        if (c.before) writeFile(project / ".gitignore", *c.before);
        sandbox.prompts.folderAnswers = {project};
        ASSERT_TRUE(sandbox.installer()->installIntoProject({"claude"}));
        EXPECT_EQ(readText(project / ".gitignore"), c.after);
    }

    // The linked file is a separate scenario. Appending through the link would change a file
    // outside the project, perhaps shared with others, so the install succeeds but skips this
    // step.
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path project = sandbox.makeFolder("App");
    fs::path shared = sandbox.root.path() / "shared-ignore";
    writeFile(shared, "node_modules\n");
    fs::create_symlink(shared, project / ".gitignore");
    sandbox.prompts.folderAnswers = {project};
    ASSERT_TRUE(sandbox.installer()->installIntoProject({"claude"}));
    // Checks the link as well as its target: replacing the link by a new file would leave the
    // target intact and still be wrong.
    EXPECT_TRUE(fs::is_symlink(project / ".gitignore"));
    EXPECT_EQ(readText(shared), "node_modules\n");
}

// A link at either level would lead the tool out of the project, so both `.klipo` and `.klipo/bin`
// are tried.
TEST(CLIInstaller, LinkedToolFoldersAreRefused) {
    for (const char* linked : {".klipo", ".klipo/bin"}) {
        SCOPED_TRACE(linked);
        Sandbox sandbox;
        sandbox.writeEngine();
        fs::path project = sandbox.makeFolder("App");
        fs::path elsewhere = sandbox.makeFolder("elsewhere");
        // For `.klipo/bin` this makes a real `.klipo` that holds the link; for `.klipo` the parent
        // is the project itself, which exists already.
        fs::create_directories((project / linked).parent_path());
        fs::create_directory_symlink(elsewhere, project / linked);
        sandbox.prompts.folderAnswers = {project};
        auto installer = sandbox.installer();
        EXPECT_FALSE(installer->installIntoProject({"claude"}));
        EXPECT_EQ(sandbox.prompts.alerts,
                  std::vector<InstallerAlert>{warning("Couldn\u2019t unpack the engine into the project.")});
        // Unpacking comes before the ignore file, the registry, the wiring and the first-setup
        // flag, so a refusal there leaves all of them untouched and the link's target empty.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_FALSE(fs::exists(project / ".gitignore"));
        EXPECT_TRUE(installer->registeredProjects().empty());
        EXPECT_FALSE(installer->firstSetupDone());
        EXPECT_TRUE(sandbox.children.runs.empty());
    }
}

TEST(CLIInstaller, RegistryIsSortedWithoutDuplicatesAndRecoversFromAnotherShape) {
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::path a = sandbox.makeFolder("a"), b = sandbox.makeFolder("b");
    // Valid JSON, but an object where an array of paths is expected. It reads as no projects, and
    // the next install replaces it rather than failing.
    writeFile(sandbox.places.registryFile(), R"({"projects": ["/elsewhere"]})");
    auto installer = sandbox.installer();
    EXPECT_TRUE(installer->registeredProjects().empty());
    sandbox.prompts.folderAnswers = {b};
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    EXPECT_EQ(installer->registeredProjects(), std::vector<fs::path>{b});
    // Project b was registered first and is installed into again after a. The result is a before
    // b, each once, so the list is sorted and b is not added a second time.
    sandbox.prompts.folderAnswers = {a, b};
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    EXPECT_EQ(readText(sandbox.places.registryFile()), "[\"" + a.string() + "\",\"" + b.string() + "\"]");
}

// The member's presence decides, not its value: `null` counts as configured. It must be a member
// of an object named `mcpServers` at the top level, so an array holding the name, or the same
// object wrapped in an array, doesn't count.
TEST(CLIInstaller, GlobalConfigurationNeedsAKlipoMemberInMcpServers) {
    struct Case {
        std::optional<std::string> configuration;
        bool configured;
    };
    const Case cases[] = {
        {R"({"mcpServers": {"klipo": null}})", true},
        {R"({"mcpServers": {"klipo": {"command": "klipo"}}, "projects": {}})", true},
        {R"({"mcpServers": ["klipo"]})", false},
        {R"({"mcpServers": {"other": {}}})", false},
        {R"({"klipo": {}})", false},
        {R"([{"mcpServers": {"klipo": {}}}])", false},
        {"{not json", false},
        {std::nullopt, false},
    };
    // No engine archive is needed here: these answers depend only on the configuration file and
    // the installed tool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration.value_or("(missing)"));
        Sandbox sandbox;
        if (c.configuration) writeFile(sandbox.places.claudeConfiguration(), *c.configuration);
        auto installer = sandbox.installer();
        EXPECT_EQ(installer->globalConfigured(), c.configured);
        // Without the tool nothing counts as set up.
        EXPECT_FALSE(installer->isGloballySetUp());
        // The tool appears after the installer was created and already asked once, and the same
        // object must notice it, so the first answer may not be remembered. With the tool in place
        // the configuration alone decides.
        writeFile(sandbox.places.installedPath(), "#!/bin/sh\n", 0755);
        EXPECT_EQ(installer->isGloballySetUp(), c.configured);
    }
}

}  // namespace klipo

