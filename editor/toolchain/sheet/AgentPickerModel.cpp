/*
 * Keeps the checklist and its ticks in step with what the installer detects, and runs one install
 * at a time. `show` has to come first, since the list starts empty and `toggle` accepts only ids
 * found in it. Both install actions end in `install`, which blocks a second install and cancelling
 * through `installing_`, calls the installer, reports the flags through the bindings and closes
 * the sheet.
 */
#include "editor/toolchain/sheet/AgentPickerModel.hpp"

#include <algorithm>

#include "editor/toolchain/installer/CLIInstaller.hpp"

namespace klipo {

AgentPickerModel::AgentPickerModel(CLIInstaller& installer, Bindings bindings, QObject* parent)
    : QObject(parent), installer_(installer), bindings_(std::move(bindings)) {}

bool AgentPickerModel::isSelected(std::string_view id) const { return selected_.contains(id); }

// Each signal goes out only on a real change. `agentsChanged` comes first, while the ticks are
// still the old ones.
void AgentPickerModel::show() {
    auto agents = installer_.agents();
    std::set<std::string, std::less<>> selected;
    for (const auto& agent : agents)
        if (agent.installed) selected.insert(agent.id);
    if (agents != agents_) {
        agents_ = std::move(agents);
        emit agentsChanged();
    }
    if (selected != selected_) {
        selected_ = std::move(selected);
        emit selectionChanged();
    }
}

void AgentPickerModel::toggle(const std::string& id) {
    auto agent = std::find_if(agents_.begin(), agents_.end(), [&](const auto& a) { return a.id == id; });
    if (agent == agents_.end() || !canToggle(*agent)) return;
    if (!selected_.erase(id)) selected_.insert(id);
    emit selectionChanged();
}

void AgentPickerModel::cancel() {
    if (canCancel() && bindings_.close) bindings_.close();
}

void AgentPickerModel::installForProject() { install(Scope::project); }
void AgentPickerModel::installGlobally() { install(Scope::global); }

void AgentPickerModel::setInstalling(bool installing) {
    if (installing_ == installing) return;
    installing_ = installing;
    emit installingChanged();
}

void AgentPickerModel::install(Scope scope) {
    if (!canInstall()) return;
    // Wired in the checklist's order; ticks changed from here on don't count.
    std::vector<std::string> ids;
    for (const auto& agent : agents_)
        if (selected_.contains(agent.id)) ids.push_back(agent.id);
    // Raised before the installer is called, so whatever runs meanwhile finds `canInstall` and
    // `canCancel` false.
    setInstalling(true);
    bool installed = scope == Scope::project ? installer_.installIntoProject(ids) : installer_.installGloballyInto(ids);
    // A project install or a failed global one leaves these two flags as the host has them.
    if (scope == Scope::global && installed) {
        bool tool = installer_.isInstalled();
        if (bindings_.setCliInstalled) bindings_.setCliInstalled(tool);
        if (bindings_.setInstalledGlobally) bindings_.setInstalledGlobally(tool && installer_.globalConfigured());
    }
    if (bindings_.setFirstSetupDone) bindings_.setFirstSetupDone(installer_.firstSetupDone());
    setInstalling(false);
    // Comes last, after a failure as well, because the host removes the sheet here.
    if (bindings_.close) bindings_.close();
}

}  // namespace klipo
