/*
 * Implements the fake installer's calls and the event-loop wait that the application tests share.
 */
#include "editor/app/tests/support/AppTesting.hpp"

#include <QTest>

namespace klipo::testing {

bool FakeToolSetup::installGloballyInto(const std::vector<std::string>& ids) {
    globalInstalls.push_back(ids);
    // Runs after the request is recorded and before the flags change, so the hook sees an install
    // that has not taken effect yet.
    if (duringInstall) duringInstall();
    if (globalSucceeds) installed = globallySetUp = setupDone = true;
    return globalSucceeds;
}

bool FakeToolSetup::installIntoProject(const std::vector<std::string>& ids) {
    projectInstalls.push_back(ids);
    if (duringInstall) duringInstall();
    if (projectSucceeds) setupDone = true;
    return projectSucceeds;
}

bool FakeToolSetup::engineUpdateAvailable() {
    ++engineChecks;
    return updateAvailable;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

}  // namespace klipo::testing
