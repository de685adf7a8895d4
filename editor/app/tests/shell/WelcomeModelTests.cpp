/*
 * Drives the welcome model through appearances and installs, with a fake installer giving the
 * answers. The model hands its engine check to one queue and the answer to another, and nothing in
 * either runs until a test calls settle. That lets a test look at the state while a check is still
 * pending and then after it has ended. Recent projects and the install call itself need no
 * settling.
 */
#include <gtest/gtest.h>

#include "core/support/ServiceContainer.hpp"
#include "editor/app/shell/ToolSetup.hpp"
#include "editor/app/shell/WelcomeModel.hpp"
#include "editor/app/tests/support/AppTesting.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Work = WelcomeModel::Work;

// The welcome model with the version check and its answer each waiting in a
// queue the test runs.
struct WelcomeHarness {
    WelcomeHarness()
        : model(
              tools, flags, services, [this](Work work) { offThread.push_back(std::move(work)); },
              [this](Work work) { main.push_back(std::move(work)); }) {
        useSettingsFolder(root / "settings");
        EditorServices::registerAll(services);
    }
    ~WelcomeHarness() { fs::remove_all(root); }

    // Takes each piece of work out of the queue before calling it, because the work may add to the
    // same queue and move its elements. Work added that way runs in the same loop.
    static void run(std::vector<Work>& queue) {
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.erase(queue.begin());
            work();
        }
    }
    // Repeats until both queues are empty, since an answer run on the main queue can ask for
    // another check.
    void settle() {
        while (!offThread.empty() || !main.empty()) {
            run(offThread);
            run(main);
        }
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const auto& card : model.cards()) list.push_back(card.title);
        return list;
    }

    fs::path root = makeTemporaryFolder("klipo-welcome");
    ServiceContainer services;
    std::shared_ptr<FakeToolSetup> tools = std::make_shared<FakeToolSetup>();
    // The same object the model holds, under a shorter name. It must stay below tools, which it is
    // bound to.
    FakeToolSetup& setup = *tools;
    ToolFlags flags;
    std::vector<Work> offThread, main;
    // Last, so that the tools, flags, services and queues exist when it is built and outlive it.
    WelcomeModel model;
};

TEST(WelcomeModel, SevenRecentsGiveFiveRowsNewestFirstAfterSkippingDeletedOnes) {
    WelcomeHarness h;
    std::vector<fs::path> bundles;
    for (int i = 0; i < 7; ++i) {
        bundles.push_back(h.root / ("P" + std::to_string(i) + ".klipocomp"));
        fs::create_directories(bundles.back());
        // A higher number is a later time, so P6 is the newest and P0 the oldest.
        RecentProjects::add(bundles.back(), std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000 + i)));
    }
    // Newest first: P6 … P0. P5 is deleted, so P1 still makes the cut.
    fs::remove_all(bundles[5]);
    h.model.appear();
    std::vector<fs::path> rows;
    for (const auto& item : h.model.recents()) rows.push_back(item.url);
    EXPECT_EQ(rows, (std::vector<fs::path>{bundles[6], bundles[4], bundles[3], bundles[2], bundles[1]}));

    // Loaded again on each appearance only.
    fs::remove_all(bundles[6]);
    // P6 is gone from disk but still counted, as the list was not read again.
    EXPECT_EQ(h.model.recents().size(), 5u);
    h.model.appear();
    EXPECT_EQ(h.model.recents().front().url, bundles[4]);
}

TEST(WelcomeModel, TheEngineCheckRunsOffTheMainThreadOncePerAppearanceOneAtATime) {
    WelcomeHarness h;
    h.flags.setFirstSetupDone(true);
    h.setup.updateAvailable = true;
    h.model.appear();
    h.model.appear();  // the first check is still under way
    EXPECT_TRUE(h.model.isCheckingEngine());
    // The check is queued but has not run, so the fake has not been asked.
    EXPECT_EQ(h.setup.engineChecks, 0);
    EXPECT_FALSE(h.model.engineUpdateAvailable());
    h.settle();
    EXPECT_EQ(h.setup.engineChecks, 1);
    EXPECT_TRUE(h.model.engineUpdateAvailable());
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"Open Project", "Update Engine", "Install Globally",
                                                     "Install for a Project"}));
    // The earlier check has been answered, so this appearance may start another, which makes two.
    h.model.appear();
    h.settle();
    EXPECT_EQ(h.setup.engineChecks, 2);
}

TEST(WelcomeModel, AGlobalInstallMarksBothCardsAndChecksTheEngineAgain) {
    WelcomeHarness h;
    h.flags.setFirstSetupDone(true);
    h.setup.agents = {"claude", "codex"};
    h.setup.updateAvailable = true;
    h.model.appear();
    h.settle();

    std::vector<bool> installingDuring;
    // The fake calls this inside the install, the one moment when the state midway through it can
    // be seen.
    h.setup.duringInstall = [&] { installingDuring.push_back(h.model.installing()); };
    h.setup.updateAvailable = false;  // the installed tool now reports this build
    h.model.installAll(true);
    EXPECT_EQ(installingDuring, std::vector<bool>{true});
    EXPECT_EQ(h.setup.globalInstalls, (std::vector<std::vector<std::string>>{{"claude", "codex"}}));
    EXPECT_TRUE(h.flags.cliInstalled());
    EXPECT_TRUE(h.flags.installedGlobally());
    EXPECT_TRUE(h.model.installing());  // until the version is known again
    // Runs the check that the install asked for. Its answer ends the installing state and takes
    // the Update Engine card away, which leaves three cards.
    h.settle();
    EXPECT_FALSE(h.model.installing());
    EXPECT_FALSE(h.model.engineUpdateAvailable());
    const auto cards = h.model.cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_TRUE(cards[1].done && !cards[1].enabled);
    EXPECT_TRUE(cards[2].done && !cards[2].enabled);
}

TEST(WelcomeModel, AFailedGlobalInstallOrAnyProjectRunOnlyBrieflyDisablesTheCards) {
    for (bool global : {true, false}) {
        SCOPED_TRACE(global ? "global" : "project");
        WelcomeHarness h;
        h.flags.setFirstSetupDone(true);
        // Matters in the global pass only. The project pass succeeds, as the fake does by default,
        // and still leaves the cards and the installed flag as they were.
        h.setup.globalSucceeds = false;
        h.setup.updateAvailable = true;
        h.model.appear();
        h.settle();
        const auto before = h.model.cards();
        h.model.installAll(global);
        EXPECT_FALSE(h.model.installing());
        EXPECT_EQ(h.model.cards(), before);
        EXPECT_FALSE(h.flags.cliInstalled());
        // This one check belongs to the appearance above.
        EXPECT_EQ(h.setup.engineChecks, 1);
        // No agents: the installer is still asked, with an empty list.
        EXPECT_EQ((global ? h.setup.globalInstalls : h.setup.projectInstalls).size(), 1u);
        EXPECT_TRUE((global ? h.setup.globalInstalls : h.setup.projectInstalls).front().empty());
    }
}

TEST(WelcomeModel, AnInstallDuringACheckWaitsForAFreshOne) {
    WelcomeHarness h;
    h.flags.setFirstSetupDone(true);
    h.setup.updateAvailable = true;
    h.model.appear();  // a check is under way with the old tool
    h.model.installAll(true);
    h.setup.updateAvailable = false;
    h.settle();
    // One check was queued by the appearance and the other by the install, which does not make do
    // with the one already waiting.
    EXPECT_EQ(h.setup.engineChecks, 2);
    EXPECT_FALSE(h.model.engineUpdateAvailable());
    EXPECT_FALSE(h.model.installing());
}

}  // namespace
}  // namespace klipo
