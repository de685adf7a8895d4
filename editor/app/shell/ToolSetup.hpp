#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace klipo {

class CLIInstaller;

// What the shell uses of the command-line tool's installer. Install calls
// block the caller but keep the event loop turning (the installer runs its
// children off the main thread); tests pass a fake.
class ToolSetup {
public:
    virtual ~ToolSetup() = default;
    virtual bool isInstalled() = 0;
    virtual bool isGloballySetUp() = 0;
    virtual bool firstSetupDone() = 0;
    virtual std::vector<std::string> detectedAgentIDs() = 0;
    virtual bool installGloballyInto(const std::vector<std::string>& ids) = 0;
    virtual bool installIntoProject(const std::vector<std::string>& ids) = 0;
    // Runs the installed tool; called off the main thread.
    virtual bool engineUpdateAvailable() = 0;
    virtual void autoUpdateIfNeeded() = 0;
};

// The real installer behind the interface.
class InstallerToolSetup final : public ToolSetup {
public:
    explicit InstallerToolSetup(std::shared_ptr<CLIInstaller> installer) : installer_(std::move(installer)) {}
    bool isInstalled() override;
    bool isGloballySetUp() override;
    bool firstSetupDone() override;
    std::vector<std::string> detectedAgentIDs() override;
    bool installGloballyInto(const std::vector<std::string>& ids) override;
    bool installIntoProject(const std::vector<std::string>& ids) override;
    bool engineUpdateAvailable() override;
    void autoUpdateIfNeeded() override;

private:
    std::shared_ptr<CLIInstaller> installer_;
};

// The application's three tool flags, shared by the welcome screen and the
// agent setup sheet. Setters notify only on a change.
class ToolFlags : public QObject {
    Q_OBJECT
public:
    explicit ToolFlags(QObject* parent = nullptr) : QObject(parent) {}

    bool cliInstalled() const { return cliInstalled_; }
    bool installedGlobally() const { return installedGlobally_; }
    bool firstSetupDone() const { return firstSetupDone_; }
    void setCliInstalled(bool value) { set(cliInstalled_, value); }
    void setInstalledGlobally(bool value) { set(installedGlobally_, value); }
    void setFirstSetupDone(bool value) { set(firstSetupDone_, value); }
    // All three as the installer sees them now.
    void readFrom(ToolSetup& setup);

signals:
    void changed();

private:
    void set(bool& field, bool value) {
        if (field == value) return;
        field = value;
        emit changed();
    }
    bool cliInstalled_ = false;
    bool installedGlobally_ = false;
    bool firstSetupDone_ = false;
};

}  // namespace klipo
