#pragma once

#include <filesystem>

namespace klipo {

class ChildProcessRunner;

// Places an engine staged in a private folder under the system folder, with
// administrator rights.
class PrivilegedEngineInstaller {
public:
    virtual ~PrivilegedEngineInstaller() = default;
    // False when the user declined, authentication failed or the staged
    // engine was refused.
    virtual bool install(const std::filesystem::path& stagingFolder) = 0;
};

// pkexec, asking polkit for an administrator, then the fixed installer helper
// with the staging folder as its one argument.
class PkexecEngineInstaller : public PrivilegedEngineInstaller {
public:
    explicit PkexecEngineInstaller(ChildProcessRunner& children) : children_(children) {}
    bool install(const std::filesystem::path& stagingFolder) override;

    static std::filesystem::path helperPath();

private:
    ChildProcessRunner& children_;
};

}  // namespace klipo
