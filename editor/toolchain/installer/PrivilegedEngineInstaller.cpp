/*
 * Starts the install helper through pkexec and turns a failed run into one sentence for the user.
 * install() first checks that the helper and its archive exist, then runs the child with standard
 * error captured, and failureReason() picks the line worth showing from that text.
 */
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"

#include <string_view>
#include <system_error>

#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/ToolchainPlaces.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

constexpr const char* pkexec = "/usr/bin/pkexec";
// What the helper puts before each line it writes.
constexpr std::string_view helperPrefix = "klipo-install-engine: ";
// pkexec's status when the user dismissed its prompt.
constexpr int dismissed = 126;
// A reason is one line of an alert, not a log.
constexpr std::size_t reasonCap = 300;

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line.substr(0, reasonCap);
}

std::string notInstalled(const std::string& what) {
    return what + " is not installed: install Klipo with \u201Ccmake --install\u201D as root.";
}

}  // namespace

fs::path PkexecEngineInstaller::helperPath() { return KLIPO_INSTALL_ENGINE_HELPER; }

fs::path PkexecEngineInstaller::shippedArchive() { return KLIPO_SHIPPED_ENGINE_ARCHIVE; }

std::string PkexecEngineInstaller::failureReason(const ChildExit& exit) {
    if (!exit.started) return std::string(pkexec) + " could not be started.";
    std::string_view error = exit.error;
    std::string_view helperLine, firstLine;
    // Keeps the last line with the helper's prefix and the first non-empty line without it. The
    // cap applies before the 22-byte prefix is taken off, so a long helper line keeps at most 278
    // bytes.
    while (!error.empty()) {
        const std::size_t end = error.find('\n');
        std::string_view line = trimmed(error.substr(0, end));
        error.remove_prefix(end == std::string_view::npos ? error.size() : end + 1);
        if (line.starts_with(helperPrefix)) helperLine = trimmed(line.substr(helperPrefix.size()));
        else if (firstLine.empty()) firstLine = line;
    }
    if (!helperLine.empty()) return "The install helper stopped: " + std::string(helperLine);
    // Checked after the helper's line, so a reason the helper gave is shown even with status 126.
    if (exit.status == dismissed || firstLine.empty()) return {};
    return "pkexec stopped: " + std::string(firstLine);
}

PrivilegedInstall PkexecEngineInstaller::install() {
    if (!isExecutableFile(helper_)) return {false, notInstalled("The install helper " + helper_.string())};
    std::error_code error;
    // Only a missing archive ends here; one that can't be examined for another reason is left to
    // the helper.
    if (fs::status(archive_, error).type() == fs::file_type::not_found)
        return {false, notInstalled("The tool\u2019s archive " + archive_.string())};
    // The timeout stays zero, so the user may take any time over the password prompt.
    ChildRun run;
    run.program = pkexec;
    run.arguments = {helper_.string()};
    run.captureError = true;
    ChildExit exit = children_.run(run);
    if (exit.succeeded()) return {true, {}};
    return {false, failureReason(exit)};
}

}  // namespace klipo
