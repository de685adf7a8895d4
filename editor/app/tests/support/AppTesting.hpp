#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "editor/app/shell/ToolSetup.hpp"

namespace klipo::testing {

// The installer as a table of answers, recording what it was asked.
class FakeToolSetup final : public ToolSetup {
public:
    bool isInstalled() override { return installed; }
    bool isGloballySetUp() override { return globallySetUp; }
    bool firstSetupDone() override { return setupDone; }
    std::vector<std::string> detectedAgentIDs() override { return agents; }
    bool installGloballyInto(const std::vector<std::string>& ids) override;
    bool installIntoProject(const std::vector<std::string>& ids) override;
    bool engineUpdateAvailable() override;
    void autoUpdateIfNeeded() override { ++autoUpdates; }

    bool installed = false, globallySetUp = false, setupDone = false;
    std::vector<std::string> agents;
    // What an install answers and what it leaves on disk when it succeeds.
    bool globalSucceeds = true, projectSucceeds = true;
    bool updateAvailable = false;
    std::function<void()> duringInstall;  // runs inside the install call
    std::vector<std::vector<std::string>> globalInstalls, projectInstalls;
    int engineChecks = 0, autoUpdates = 0;
};

// Turns the event loop until `done` holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace klipo::testing
