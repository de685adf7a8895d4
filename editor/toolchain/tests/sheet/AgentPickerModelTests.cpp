/*
 * Drives the agent checklist from opening to closing and checks what its host is told. show()
 * looks for the agents' folders in the home directory and ticks those present; toggle() then
 * changes the ticks that an install uses. Installs go through the sandbox's installer, whose
 * prompts and privileged step are scripted, and the results come back through the bindings. Each
 * test makes the installer and the host before the sheet, because the sheet refers to both.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/sheet/AgentPickerModel.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

// The host's side: its three flags and how often it was asked to close.
struct Host {
    // Empty means the sheet never reported the flag, which is different from reporting false.
    // EXPECT_FALSE on one of these therefore checks that no report came, while EXPECT_EQ with
    // false checks that false was reported.
    std::optional<bool> cliInstalled, installedGlobally, firstSetupDone;
    int closes = 0;

    // The callbacks are matched by position and three of them have the same type, so a swapped
    // pair would still compile. They hold this, so the Host must outlive the sheet.
    AgentPickerModel::Bindings bindings() {
        return {[this](bool v) { cliInstalled = v; }, [this](bool v) { installedGlobally = v; },
                [this](bool v) { firstSetupDone = v; }, [this] { ++closes; }};
    }
};

}  // namespace

TEST(AgentPickerModel, WithNoAgentPresentOnlyCancelWorks) {
    Sandbox sandbox;
    sandbox.writeEngine();
    auto installer = sandbox.installer();
    Host host;
    AgentPickerModel sheet(*installer, host.bindings());
    sheet.show();
    ASSERT_EQ(sheet.agents().size(), 8u);
    for (const auto& agent : sheet.agents()) {
        EXPECT_FALSE(AgentPickerModel::canToggle(agent));
        EXPECT_EQ(AgentPickerModel::statusText(agent), "not found");
        sheet.toggle(agent.id);
        EXPECT_FALSE(sheet.isSelected(agent.id));
    }
    EXPECT_FALSE(sheet.canInstall());
    // With nothing ticked both installs return without effect: no privileged run, no folder prompt
    // and no close.
    sheet.installGlobally();
    sheet.installForProject();
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(sandbox.privileged->runs, 0);
    EXPECT_EQ(sandbox.prompts.folderRequests, 0);
    EXPECT_TRUE(sheet.canCancel());
    sheet.cancel();
    EXPECT_EQ(host.closes, 1);
    EXPECT_FALSE(host.firstSetupDone);
}

TEST(AgentPickerModel, TicksFollowClicksAndReopeningTicksEveryPresentAgentAgain) {
    Sandbox sandbox;
    fs::create_directories(sandbox.places.home / ".claude");
    fs::create_directories(sandbox.places.home / ".codex");
    auto installer = sandbox.installer();
    Host host;
    AgentPickerModel sheet(*installer, host.bindings());
    QSignalSpy selection(&sheet, &AgentPickerModel::selectionChanged);
    sheet.show();
    EXPECT_TRUE(sheet.isSelected("claude"));
    EXPECT_TRUE(sheet.isSelected("codex"));
    EXPECT_EQ(AgentPickerModel::statusText(sheet.agents()[0]), "detected");
    EXPECT_TRUE(sheet.canInstall());

    sheet.toggle("claude");
    sheet.toggle("codex");
    EXPECT_FALSE(sheet.canInstall());
    sheet.toggle("codex");
    EXPECT_TRUE(sheet.canInstall());
    EXPECT_FALSE(sheet.isSelected("claude"));
    // The spy was there before show(), so four is one signal for show(), though it ticked two
    // agents, plus one for each of the three toggles.
    EXPECT_EQ(selection.count(), 4);

    // Reopening looks for folders again and forgets earlier choices: claude was left unticked and
    // comes back ticked, and gemini is found although its folder is new.
    fs::create_directories(sandbox.places.home / ".gemini");
    sheet.show();
    EXPECT_TRUE(sheet.isSelected("claude"));
    EXPECT_TRUE(sheet.isSelected("gemini"));
    EXPECT_TRUE(sheet.agents()[6].installed);
}

TEST(AgentPickerModel, ProjectInstallLeavesTheToolFlagsAndCloses) {
    for (bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "installed" : "picker cancelled");
        Sandbox sandbox;
        sandbox.writeEngine();
        fs::create_directories(sandbox.places.home / ".codex");
        fs::create_directories(sandbox.places.home / ".claude");
        // Without a prepared answer the folder prompt counts as cancelled. The sheet closes in
        // both cases, but firstSetupDone is reported as false when no folder was picked.
        if (picked) sandbox.prompts.folderAnswers = {sandbox.makeFolder("App")};
        auto installer = sandbox.installer();
        Host host;
        AgentPickerModel sheet(*installer, host.bindings());
        QSignalSpy installing(&sheet, &AgentPickerModel::installingChanged);
        sheet.show();
        sheet.installForProject();
        EXPECT_FALSE(host.cliInstalled);
        EXPECT_FALSE(host.installedGlobally);
        EXPECT_EQ(host.firstSetupDone, picked);
        EXPECT_EQ(host.closes, 1);
        EXPECT_FALSE(sheet.isInstalling());
        // One change when the install begins and one when it ends, also after a cancelled picker.
        EXPECT_EQ(installing.count(), 2);
    }
}

TEST(AgentPickerModel, GlobalInstallReportsTheToolAndWhetherClaudeIsWired) {
    Sandbox sandbox;
    sandbox.writeEngine();
    // Cursor is the only agent present, so the tool gets installed but claude is not wired. That
    // is why installedGlobally is reported as false while the other two flags are true.
    fs::create_directories(sandbox.places.home / ".cursor");
    auto installer = sandbox.installer();
    Host host;
    AgentPickerModel sheet(*installer, host.bindings());
    sheet.show();
    sheet.installGlobally();
    EXPECT_EQ(host.cliInstalled, true);
    EXPECT_EQ(host.installedGlobally, false);
    EXPECT_EQ(host.firstSetupDone, true);
    EXPECT_EQ(host.closes, 1);
}

TEST(AgentPickerModel, WhileInstallingCancelIsIgnoredAndLaterTicksDontCount) {
    Sandbox sandbox;
    sandbox.writeEngine();
    fs::create_directories(sandbox.places.home / ".codex");
    fs::create_directories(sandbox.places.home / ".claude");
    auto installer = sandbox.installer();
    Host host;
    AgentPickerModel sheet(*installer, host.bindings());
    sheet.show();
    bool checked = false;
    // Runs inside installGlobally(), while a prompt is open, which is the only point where the
    // test can see the sheet busy. The checked flag limits it to the first prompt, since a second
    // toggle would undo the first.
    sandbox.prompts.duringPrompt = [&] {
        if (checked) return;
        checked = true;
        EXPECT_TRUE(sheet.isInstalling());
        EXPECT_FALSE(sheet.canCancel());
        EXPECT_FALSE(sheet.canInstall());
        sheet.cancel();
        sheet.installForProject();
        EXPECT_EQ(host.closes, 0);
        sheet.toggle("codex");
    };
    sandbox.privileged->declines = true;
    sheet.installGlobally();
    // Without this the test could pass with the hook never called and its expectations never
    // evaluated.
    EXPECT_TRUE(checked);
    // The single close comes from the end of the install; the cancel during the prompt added none.
    // After the declined step the tool's flag stays unreported, while firstSetupDone is reported
    // as false.
    EXPECT_EQ(host.closes, 1);
    EXPECT_FALSE(host.cliInstalled);
    EXPECT_EQ(host.firstSetupDone, false);
    EXPECT_EQ(sandbox.prompts.folderRequests, 0);
}

TEST(AgentPickerModel, AgentsAreWiredInChecklistOrder) {
    Sandbox sandbox;
    sandbox.writeEngine();
    // The folders are made in the reverse of the expected order, so neither creation order nor the
    // unticked codex may show in the log. Two ticks remain, which gives two runs of the tool, each
    // with the agent as its fourth argument.
    for (const char* folder : {".gemini", ".codex", ".claude"}) fs::create_directories(sandbox.places.home / folder);
    auto installer = sandbox.installer();
    Host host;
    AgentPickerModel sheet(*installer, host.bindings());
    sheet.show();
    sheet.toggle("codex");
    sheet.installGlobally();
    auto runs = loggedRuns(sandbox.toolLog);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][3], "claude");
    EXPECT_EQ(runs[1][3], "gemini");
}

}  // namespace klipo
