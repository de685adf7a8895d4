#pragma once

#include <QSettings>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/InstallerPrompts.hpp"
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"
#include "editor/toolchain/installer/TemporaryFolder.hpp"

namespace klipo::testing {

namespace fs = std::filesystem;

// One member of a test archive.
struct ArchiveMember {
    enum class Kind { file, folder, symlink, hardlink, fifo, device };
    std::string path;
    Kind kind = Kind::file;
    std::string content;  // a file's bytes, or a link's target
    int mode = 0644;
};

void writeArchive(const fs::path& archive, const std::vector<ArchiveMember>& members);

// A stand-in `klipo`: appends its arguments to `log`, one per line and a
// "----" line after each run, prints `versionOutput` for "--version" and
// exits with `status`.
std::string fakeToolScript(const fs::path& log, const std::string& versionOutput, int status = 0);
// The tool and a file in each bundle.
std::vector<ArchiveMember> engineMembers(const std::string& toolScript);

void writeFile(const fs::path& path, const std::string& bytes, int mode = 0644);
std::string readText(const fs::path& path);
// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder);
// The runs a fake tool logged; empty when it never ran.
std::vector<std::vector<std::string>> loggedRuns(const fs::path& log);

class FakePrompts : public InstallerPrompts {
public:
    std::vector<InstallerAlert> alerts;
    std::vector<std::optional<fs::path>> folderAnswers;  // taken in order; none left: cancelled
    int folderRequests = 0;
    std::function<void()> duringPrompt;

    void showAlert(const InstallerAlert& alert) override;
    std::optional<fs::path> chooseFolder(const std::string& confirmButton, const std::string& message) override;
};

// The real installer helper's test variant, run as the test's own user
// without pkexec, against the sandbox's archive, system folder and staging
// folder (absent archive: a path that doesn't exist). `declines` stands for
// a dismissed password prompt.
class UserHelper : public PrivilegedEngineInstaller {
public:
    explicit UserHelper(const ToolchainPlaces& places) : places_(places) {}
    bool declines = false;
    int runs = 0;
    std::function<void()> beforeRun;

    // The helper's reason is read from its standard error as pkexec's is.
    PrivilegedInstall install() override;
    // One run of the helper with these folders; its exit status (-1: it
    // could not start or crashed).
    static int run(const fs::path& archive, const fs::path& destination, const fs::path& staging);
    static ChildExit runExit(const fs::path& archive, const fs::path& destination, const fs::path& staging);
    // The variables that point the test variant at these folders.
    static std::vector<std::string> environment(const fs::path& archive, const fs::path& destination,
                                                const fs::path& staging);
    // Where the sandbox's helper unpacks, in place of the system's private folder.
    static fs::path stagingFolder(const ToolchainPlaces& places) { return places.systemRoot / "var/lib/klipo"; }

private:
    const ToolchainPlaces& places_;
};

// Real children, with every request recorded and a hook before each.
class RecordingRunner : public ChildProcessRunner {
public:
    std::vector<ChildRun> runs;
    std::function<void(const ChildRun&)> beforeRun;
    ChildExit run(const ChildRun& request) override;

private:
    QtChildProcessRunner real_;
};

// Another process's project install or launch refresh, holding the private
// folder it made in `parent` as they make theirs (`prefix` and a random
// suffix) with part of an engine in it, until `kill()` ends it as a kill -9
// would: then the folder is left behind.
class OtherRun {
public:
    OtherRun(const fs::path& parent, const std::string& prefix);
    ~OtherRun() { kill(); }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;
    const fs::path& folder() const { return folder_; }
    void kill();

private:
    int pid_ = -1;
    fs::path folder_;
};

// A home, PATH folders, a system root and folder, a temporary folder and an
// engine archive, all inside one scratch folder; the installer built over
// them, installing system-wide through the real helper.
struct Sandbox {
    TemporaryFolder root;
    ToolchainPlaces places;
    fs::path toolLog;
    FakePrompts prompts;
    RecordingRunner children;
    std::unique_ptr<UserHelper> privileged;
    std::unique_ptr<QSettings> settings;

    Sandbox();
    // The archive with a fake tool that prints `versionOutput`.
    void writeEngine(const std::string& versionOutput = "0.5.4\n");
    void writeEngine(const std::vector<ArchiveMember>& members);
    std::unique_ptr<CLIInstaller> installer(std::chrono::milliseconds versionTimeout = std::chrono::seconds(10));
    fs::path makeFolder(const fs::path& relative);
};

}  // namespace klipo::testing
