#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/toolchain/installer/AgentDetect.hpp"
#include "editor/toolchain/installer/ToolchainPlaces.hpp"

class QSettings;

namespace klipo {

class ChildProcessRunner;
class InstallerPrompts;
class PrivilegedEngineInstaller;

// Installs the command-line tool `klipo` from the engine archive, either
// system-wide (with administrator rights) or into one project's ".klipo/bin",
// has it wire each chosen agent, keeps the registry of projects it installed
// into, and at launch refreshes installs whose version differs from the
// editor's.
//
// Keeps nothing in memory: what lasts is on disk and in the settings. Call it
// from the main thread; each child process runs on a worker thread while the
// event loop keeps turning, so one install's steps still happen strictly one
// after another. Install failures end in a warning alert, which for the
// system-wide install carries the helper's own reason; failures of the
// launch refresh and of single agent wirings are silent; no other child's
// output is ever shown.
class CLIInstaller {
public:
    struct Services {
        ToolchainPlaces places;
        InstallerPrompts* prompts = nullptr;  // required
        // Absent ones are made here: QProcess children, pkexec with the
        // installer helper, the settings of organisation "Klipo".
        ChildProcessRunner* children = nullptr;
        PrivilegedEngineInstaller* privileged = nullptr;
        QSettings* settings = nullptr;
        std::chrono::milliseconds versionTimeout = std::chrono::seconds(10);
    };

    static constexpr std::string_view alertTitle = "Install Klipo";
    static constexpr std::string_view noToolText = "This build of Klipo carries no command-line tool.";
    // Followed by an empty line and the reason, when one is known.
    static constexpr std::string_view systemInstallFailedText = "CLI install was cancelled or failed.";
    static constexpr std::string_view projectUnpackFailedText = "Couldn\u2019t unpack the engine into the project.";
    static constexpr std::string_view installedTitle = "Klipo installed";
    static constexpr std::string_view globalInstalledText = "Set up for all projects.\nRun /klipo in any project.";
    static constexpr std::string_view firstSetupKey = "klipoFirstSetupDone";

    explicit CLIInstaller(Services services);
    ~CLIInstaller();
    CLIInstaller(const CLIInstaller&) = delete;
    CLIInstaller& operator=(const CLIInstaller&) = delete;

    const ToolchainPlaces& places() const { return places_; }

    std::filesystem::path installedPath() const { return places_.installedPath(); }
    std::optional<std::filesystem::path> engineArchive() const { return places_.engineArchive; }
    bool isInstalled() const;
    // Claude Code's configuration has a "klipo" member in "mcpServers".
    bool globalConfigured() const;
    // The configuration is read only when the tool is installed.
    bool isGloballySetUp() const;
    bool firstSetupDone() const;
    void setFirstSetupDone(bool done);

    std::vector<DetectedAgent> agents() const { return AgentDetect::all(places_); }
    std::vector<std::string> detectedAgentIDs() const { return AgentDetect::detectedAgentIDs(places_); }
    // The registry's folders in file order; empty on any failure.
    std::vector<std::filesystem::path> registeredProjects() const;

    // True when the tool was placed under the system folder (each agent's
    // wiring was then attempted, in order); false when `ids` is empty or the
    // install failed or was cancelled.
    bool installGloballyInto(const std::vector<std::string>& ids);
    // True when a folder was chosen and the tool unpacked into it.
    bool installIntoProject(const std::vector<std::string>& ids);

    // The system-wide tool's version; absent when it is not installed or
    // prints no usable version.
    std::optional<std::string> installedEngineVersion() const;
    // The system-wide tool is installed, its version is unusable or differs
    // from the editor's, and this build carries a tool to replace it.
    bool engineUpdateAvailable() const;
    void refreshProjectInstalls();
    // Re-wires the present agents for all projects with the archive's tool,
    // unpacked into a private temporary folder; the system folder is left alone.
    void refreshAgentWiringFromEmbedded();
    // The launch refresh: outdated project installs, then an outdated
    // system-wide install that is wired for Claude Code. Does nothing in a
    // build without a tool.
    void autoUpdateIfNeeded();

    static std::string projectInstalledText(const std::filesystem::path& project);

private:
    ToolchainPlaces places_;
    InstallerPrompts& prompts_;
    std::unique_ptr<ChildProcessRunner> ownChildren_;
    std::unique_ptr<PrivilegedEngineInstaller> ownPrivileged_;
    std::unique_ptr<QSettings> ownSettings_;
    ChildProcessRunner& children_;
    PrivilegedEngineInstaller& privileged_;
    QSettings& settings_;
    std::chrono::milliseconds versionTimeout_;

    // The private folders installs and the launch refresh make in the
    // temporary folder; those of killed runs are removed before each makes one.
    static constexpr std::string_view stagingPrefix = "klipo-engine-";
    static constexpr std::string_view checkPrefix = "klipo-check-";
    static constexpr std::string_view updatePrefix = "klipo-update-";
    void removeTemporaryLeftovers() const;

    bool installBinary();
    bool installBinaryLocal(const std::filesystem::path& project, bool quiet);
    bool unpackIntoProject(const std::filesystem::path& project) const;
    bool runKlipo(const std::filesystem::path& tool, std::vector<std::string> arguments);
    void wireGlobally(const std::filesystem::path& tool, const std::vector<std::string>& ids);
    void wireProject(const std::filesystem::path& project, const std::vector<std::string>& ids);
    void writeProjectRegistry(const std::vector<std::filesystem::path>& projects) const;
    std::optional<std::string> engineVersion(const std::filesystem::path& tool) const;
    void warn(std::string_view text);
};

}  // namespace klipo
