// The whole path of a packager's archive: shipped at configure time by the
// same function as KLIPO_ENGINE_ARCHIVE, found by the resource locator beside
// this program (as beside an installed editor), installed for a project and
// system-wide (through the real helper, run as this user against scratch
// folders) and refreshed at launch. The archive holds a made-up `klipo`
// script that logs where it ran from and its arguments.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "core/support/KlipoVersion.hpp"
#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/EngineDigest.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"
#include "render/assets/ResourceLocator.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

using Runs = std::vector<std::vector<std::string>>;

// The sandbox with the shipped archive, and the made-up tool logging into it.
struct ShippedSandbox : Sandbox {
    ShippedSandbox() {
        places.engineArchive = ToolchainPlaces::current().engineArchive;
        ::setenv("KLIPO_MADE_UP_TOOL_LOG", toolLog.c_str(), 1);
    }
    ~ShippedSandbox() { ::unsetenv("KLIPO_MADE_UP_TOOL_LOG"); }
};

std::string oldTool(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

}  // namespace

TEST(ShippedEngine, TheLocatorFindsTheShippedArchiveBesideTheProgram) {
    auto archive = ToolchainPlaces::current().engineArchive;
    ASSERT_TRUE(archive);
    EXPECT_EQ(*archive, ResourceLocator::roots().front() / "engine.tar.gz");
    EXPECT_TRUE(EngineDigest::ofArchiveTool(*archive));
}

TEST(ShippedEngine, InstallsForAProjectAndSystemWide) {
    ShippedSandbox sandbox;
    fs::path project = sandbox.makeFolder("Projects/My App");
    sandbox.prompts.folderAnswers = {project};
    auto installer = sandbox.installer();
    ASSERT_TRUE(installer->installIntoProject({"claude", "codex"}));
    const fs::path projectTool = project / ".klipo/bin/klipo";
    EXPECT_EQ(EngineDigest::ofFile(projectTool), EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
    EXPECT_EQ(loggedRuns(sandbox.toolLog),
              (Runs{{projectTool.string(), "mcp", "install", "--host", "claude", "--repo", project.string(),
                     "--command", projectTool.string()},
                    {projectTool.string(), "mcp", "install", "--host", "codex", "--repo", project.string(),
                     "--command", projectTool.string()}}));
    EXPECT_EQ(installer->registeredProjects(), std::vector<fs::path>{project});

    fs::remove(sandbox.toolLog);
    ASSERT_TRUE(installer->installGloballyInto({"claude"}));
    const fs::path systemTool = sandbox.places.installedPath();
    EXPECT_EQ(EngineDigest::ofFile(systemTool), EngineDigest::ofArchiveTool(*sandbox.places.engineArchive));
    EXPECT_TRUE(fs::is_directory(sandbox.places.systemBin / "KlipoRender_KlipoRender.bundle"));
    EXPECT_EQ(loggedRuns(sandbox.toolLog),
              (Runs{{systemTool.string(), "mcp", "install", "--host", "claude", "--global", "--command", "klipo"}}));
    EXPECT_EQ(installer->installedEngineVersion(), std::string(KlipoVersion::current));
    EXPECT_FALSE(installer->engineUpdateAvailable());
}

// The made-up tool needs its bundles beside it, as the real one does: a
// project installed from this archive is current at the next launch, neither
// reinstalled nor wired again.
TEST(ShippedEngine, AProjectInstalledFromThisArchiveIsCurrentAtLaunch) {
    ShippedSandbox sandbox;
    fs::create_directories(sandbox.places.home / ".claude");
    fs::path project = sandbox.makeFolder("App");
    sandbox.prompts.folderAnswers = {project};
    auto installer = sandbox.installer();
    ASSERT_TRUE(installer->installIntoProject({"claude"}));
    const fs::path tool = project / ".klipo/bin/klipo";
    const auto installed = fs::last_write_time(tool);
    fs::remove(sandbox.toolLog);

    installer->refreshProjectInstalls();
    const auto runs = loggedRuns(sandbox.toolLog);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0].back(), "--version");
    EXPECT_EQ(fs::last_write_time(tool), installed);
    EXPECT_EQ(installer->registeredProjects(), std::vector<fs::path>{project});
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

TEST(ShippedEngine, TheLaunchRefreshUpdatesOlderInstalls) {
    ShippedSandbox sandbox;
    fs::create_directories(sandbox.places.home / ".claude");
    writeFile(sandbox.places.claudeConfiguration(), R"({"mcpServers": {"klipo": {"command": "klipo"}}})");
    writeFile(sandbox.places.installedPath(), oldTool("0.5.3"), 0755);
    fs::path project = sandbox.makeFolder("App");
    writeFile(project / ".klipo/bin/klipo", oldTool("0.5.3"), 0755);
    writeFile(sandbox.places.registryFile(), "[\"" + project.string() + "\"]");
    auto installer = sandbox.installer();
    EXPECT_TRUE(installer->engineUpdateAvailable());

    installer->autoUpdateIfNeeded();
    const auto shipped = EngineDigest::ofArchiveTool(*sandbox.places.engineArchive);
    EXPECT_EQ(EngineDigest::ofFile(project / ".klipo/bin/klipo"), shipped);
    EXPECT_EQ(EngineDigest::ofFile(sandbox.places.installedPath()), shipped);
    EXPECT_EQ(sandbox.privileged->runs, 1);
    const auto runs = loggedRuns(sandbox.toolLog);
    ASSERT_EQ(runs.size(), 3u);
    // The project's agents, then all projects' by the unpacked tool, then by
    // the replaced system-wide tool.
    EXPECT_EQ(runs[0].front(), (project / ".klipo/bin/klipo").string());
    EXPECT_EQ(runs[1].back(), "klipo");
    EXPECT_EQ(runs[2].front(), sandbox.places.installedPath().string());
    EXPECT_FALSE(installer->engineUpdateAvailable());
    EXPECT_EQ(sandbox.prompts.alerts.size(), 1u);
    EXPECT_TRUE(fs::is_empty(sandbox.places.temporaryFolder));
}

}  // namespace klipo
