#pragma once

#include <filesystem>

namespace klipo {

class ChildProcessRunner;

// Places the engine the application ships under the system folder, with
// administrator rights. It takes nothing from the caller: what is installed
// is read by the privileged side from where only root can change it.
class PrivilegedEngineInstaller {
public:
    virtual ~PrivilegedEngineInstaller() = default;
    // False when the user declined, authentication failed or the shipped
    // engine was refused.
    virtual bool install() = 0;
};

// pkexec, asking polkit for an administrator, then the fixed installer helper
// without arguments.
class PkexecEngineInstaller : public PrivilegedEngineInstaller {
public:
    explicit PkexecEngineInstaller(ChildProcessRunner& children) : children_(children) {}
    bool install() override;

    static std::filesystem::path helperPath();
    // The archive the helper reads: the installed resources', never the build tree's.
    static std::filesystem::path shippedArchive();

private:
    ChildProcessRunner& children_;
};

}  // namespace klipo
