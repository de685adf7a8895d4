#pragma once

#include <filesystem>
#include <string>

namespace klipo {

class ChildProcessRunner;
struct ChildExit;

// The outcome of a system-wide install.
struct PrivilegedInstall {
    bool installed = false;
    // Why it failed, as one sentence for the user; empty when the user
    // dismissed the prompt or nothing said why.
    std::string reason;

    bool operator==(const PrivilegedInstall&) const = default;
};

// Places the engine the application ships under the system folder, with
// administrator rights. It takes nothing from the caller: what is installed
// is read by the privileged side from where only root can change it.
class PrivilegedEngineInstaller {
public:
    virtual ~PrivilegedEngineInstaller() = default;
    // Not installed when the user declined, authentication failed or the
    // shipped engine was refused.
    virtual PrivilegedInstall install() = 0;
};

// pkexec, asking polkit for an administrator, then the fixed installer helper
// without arguments. A build tree run without `cmake --install` has neither
// the helper nor the archive it reads: that is said without asking for a
// password.
class PkexecEngineInstaller : public PrivilegedEngineInstaller {
public:
    explicit PkexecEngineInstaller(ChildProcessRunner& children, std::filesystem::path helper = helperPath(),
                                   std::filesystem::path archive = shippedArchive())
        : children_(children), helper_(std::move(helper)), archive_(std::move(archive)) {}
    PrivilegedInstall install() override;

    static std::filesystem::path helperPath();
    // The archive the helper reads: the installed resources', never the build tree's.
    static std::filesystem::path shippedArchive();

    // The reason in a failed run of pkexec or of the helper itself: the
    // helper's own line on standard error, else pkexec's; none when the
    // prompt was dismissed.
    static std::string failureReason(const ChildExit& exit);

private:
    ChildProcessRunner& children_;
    std::filesystem::path helper_;
    std::filesystem::path archive_;
};

}  // namespace klipo
