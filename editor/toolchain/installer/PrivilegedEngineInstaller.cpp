#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"

#include "editor/toolchain/installer/ChildProcess.hpp"

namespace klipo {

std::filesystem::path PkexecEngineInstaller::helperPath() { return KLIPO_INSTALL_ENGINE_HELPER; }

std::filesystem::path PkexecEngineInstaller::shippedArchive() { return KLIPO_SHIPPED_ENGINE_ARCHIVE; }

bool PkexecEngineInstaller::install() {
    ChildRun run;
    run.program = "/usr/bin/pkexec";
    run.arguments = {helperPath().string()};
    return children_.run(run).succeeded();
}

}  // namespace klipo
