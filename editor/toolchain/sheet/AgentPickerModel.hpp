#pragma once

#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "editor/toolchain/installer/AgentDetect.hpp"

namespace klipo {

class CLIInstaller;

// The state of the agent setup sheet, without its widgets: the checklist of
// the eight agents, the ticks, and the two install actions. The view draws
// from it and forwards clicks; the host owns the three install flags and
// removes the sheet when asked to close.
class AgentPickerModel : public QObject {
    Q_OBJECT

public:
    struct Bindings {
        std::function<void(bool)> setCliInstalled;
        std::function<void(bool)> setInstalledGlobally;
        std::function<void(bool)> setFirstSetupDone;
        std::function<void()> close;
    };

    static constexpr std::string_view title = "Set up Klipo in your agents";
    static constexpr std::string_view subtitle =
        "Klipo wires its MCP tool + authoring skill into each agent you pick. Detected agents are pre-selected.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view installForProjectTitle = "Install for a Project\u2026";
    static constexpr std::string_view installGloballyTitle = "Install Globally";

    AgentPickerModel(CLIInstaller& installer, Bindings bindings, QObject* parent = nullptr);

    const std::vector<DetectedAgent>& agents() const { return agents_; }
    bool isSelected(std::string_view id) const;
    bool isInstalling() const { return installing_; }

    // An absent agent's row is disabled (and drawn faded), so it can never
    // be ticked.
    static bool canToggle(const DetectedAgent& agent) { return agent.installed; }
    static std::string_view statusText(const DetectedAgent& agent) {
        return agent.installed ? "detected" : "not found";
    }
    bool canCancel() const { return !installing_; }
    bool canInstall() const { return !selected_.empty() && !installing_; }

    // Each time the sheet is shown: detect afresh and tick every present
    // agent, dropping earlier choices.
    void show();
    void toggle(const std::string& id);
    void cancel();
    void installForProject();
    void installGlobally();

signals:
    void agentsChanged();
    void selectionChanged();
    void installingChanged();

private:
    enum class Scope { project, global };

    CLIInstaller& installer_;
    Bindings bindings_;
    std::vector<DetectedAgent> agents_;
    std::set<std::string, std::less<>> selected_;
    bool installing_ = false;

    void install(Scope scope);
    void setInstalling(bool installing);
};

}  // namespace klipo
