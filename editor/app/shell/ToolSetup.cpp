/*
 * Forwards each installer question and request unchanged to the shared CLIInstaller, and copies
 * three of its answers into the flags.
 */
#include "editor/app/shell/ToolSetup.hpp"

#include "editor/toolchain/installer/CLIInstaller.hpp"

namespace klipo {

bool InstallerToolSetup::isInstalled() { return installer_->isInstalled(); }
bool InstallerToolSetup::isGloballySetUp() { return installer_->isGloballySetUp(); }
bool InstallerToolSetup::firstSetupDone() { return installer_->firstSetupDone(); }
std::vector<std::string> InstallerToolSetup::detectedAgentIDs() { return installer_->detectedAgentIDs(); }
bool InstallerToolSetup::installGloballyInto(const std::vector<std::string>& ids) {
    return installer_->installGloballyInto(ids);
}
bool InstallerToolSetup::installIntoProject(const std::vector<std::string>& ids) {
    return installer_->installIntoProject(ids);
}
bool InstallerToolSetup::engineUpdateAvailable() { return installer_->engineUpdateAvailable(); }
void InstallerToolSetup::autoUpdateIfNeeded() { installer_->autoUpdateIfNeeded(); }

// Each setter emits changed() by itself, so a read that alters all three flags emits three times,
// and a listener called by the first still sees the old values of the other two.
void ToolFlags::readFrom(ToolSetup& setup) {
    setCliInstalled(setup.isInstalled());
    setInstalledGlobally(setup.isGloballySetUp());
    setFirstSetupDone(setup.firstSetupDone());
}

}  // namespace klipo
