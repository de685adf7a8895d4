#include "editor/toolchain/installer/CLIInstaller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/InstallerPrompts.hpp"
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"
#include "editor/toolchain/installer/TemporaryFolder.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Far above what these files hold; they stop a runaway file from being read
// whole into memory. Claude Code keeps its history in its configuration, so
// that one gets room to grow.
constexpr std::size_t registryCap = std::size_t{4} << 20;
constexpr std::size_t claudeConfigurationCap = std::size_t{64} << 20;
constexpr std::size_t ignoreFileCap = std::size_t{16} << 20;

constexpr std::string_view ignoreLine = ".klipo/";

fs::path projectToolFolder(const fs::path& project) { return project / ".klipo" / "bin"; }
fs::path projectTool(const fs::path& project) { return projectToolFolder(project) / "klipo"; }

// The picked folder as one absolute path without a trailing separator, the
// form the registry and "--repo" receive.
fs::path normalisedFolder(const fs::path& folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Creates `name` in `folder` when missing and opens it, refusing a link: a
// cloned repository could make ".klipo" or its "bin" point anywhere.
FileDescriptor openOwnFolder(int folder, const char* name) {
    if (::mkdirat(folder, name, 0755) != 0 && errno != EEXIST) return FileDescriptor{};
    return FileDescriptor{::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
}

// Adds the ignore line unless the file already mentions it anywhere. A file
// that isn't UTF-8 is extended byte-wise, so its content survives; a linked,
// unreadable or oversized file is left alone, as is a write that fails.
void addIgnoreLine(const fs::path& project) {
    fs::path file = project / ".gitignore";
    std::error_code error;
    if (fs::is_symlink(file, error)) return;
    std::string text;
    try {
        text = readFile(file, ignoreFileCap);
    } catch (const fs::filesystem_error& failure) {
        if (failure.code() != std::errc::no_such_file_or_directory) return;
    }
    if (text.find(ignoreLine) != std::string::npos) return;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += ignoreLine;
    text += '\n';
    try {
        writeFileAtomically(file, text);
    } catch (const fs::filesystem_error&) {
    }
}

}  // namespace

CLIInstaller::CLIInstaller(Services services)
    : places_(std::move(services.places)),
      prompts_(services.prompts ? *services.prompts
                                : throw std::invalid_argument("the installer needs its prompts")),
      ownChildren_(services.children ? nullptr : std::make_unique<QtChildProcessRunner>()),
      ownPrivileged_(services.privileged ? nullptr
                                         : std::make_unique<PkexecEngineInstaller>(
                                               services.children ? *services.children : *ownChildren_)),
      ownSettings_(services.settings ? nullptr
                                     : std::make_unique<QSettings>(QStringLiteral("Klipo"), QStringLiteral("Klipo"))),
      children_(services.children ? *services.children : *ownChildren_),
      privileged_(services.privileged ? *services.privileged : *ownPrivileged_),
      settings_(services.settings ? *services.settings : *ownSettings_),
      versionTimeout_(services.versionTimeout) {}

CLIInstaller::~CLIInstaller() = default;

bool CLIInstaller::isInstalled() const { return isExecutableFile(installedPath()); }

bool CLIInstaller::globalConfigured() const {
    if (!places_.home.is_absolute()) return false;
    try {
        JsonNode root = JsonNode::parse(readFile(places_.claudeConfiguration(), claudeConfigurationCap));
        JsonReader configuration(root);
        if (!configuration.isObject() || !configuration.contains("mcpServers")) return false;
        JsonReader servers = configuration.member("mcpServers");
        return servers.isObject() && servers.contains("klipo");
    } catch (const std::exception&) {
        return false;
    }
}

bool CLIInstaller::isGloballySetUp() const { return isInstalled() && globalConfigured(); }

bool CLIInstaller::firstSetupDone() const {
    return settings_.value(QString::fromUtf8(firstSetupKey), false).toBool();
}

void CLIInstaller::setFirstSetupDone(bool done) {
    settings_.setValue(QString::fromUtf8(firstSetupKey), done);
    settings_.sync();
}

std::vector<fs::path> CLIInstaller::registeredProjects() const {
    if (!places_.home.is_absolute()) return {};
    try {
        auto paths = decode<std::vector<std::string>>(readFile(places_.registryFile(), registryCap));
        return std::vector<fs::path>(paths.begin(), paths.end());
    } catch (const std::exception&) {
        return {};
    }
}

// Replaced in one step: a crash mid-write must not leave a truncated file
// that reads as empty and is then written back empty.
void CLIInstaller::writeProjectRegistry(const std::vector<fs::path>& projects) const {
    if (!places_.home.is_absolute()) return;
    std::vector<std::string> paths;
    for (const auto& project : projects) paths.push_back(project.string());
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::error_code error;
    fs::create_directories(places_.registryFile().parent_path(), error);
    try {
        writeFileAtomically(places_.registryFile(), JsonEncoder{.escapeSlashes = false, .compact = true}.encode(paths));
    } catch (const std::exception&) {
    }
}

void CLIInstaller::warn(std::string_view text) {
    prompts_.showAlert({InstallerAlert::Style::warning, std::string(alertTitle), std::string(text), {}});
}

bool CLIInstaller::runKlipo(const fs::path& tool, std::vector<std::string> arguments) {
    return children_.run(ChildRun{tool, std::move(arguments)}).succeeded();
}

void CLIInstaller::wireGlobally(const fs::path& tool, const std::vector<std::string>& ids) {
    // A failed wiring neither stops the others nor changes the outcome.
    for (const auto& id : ids) runKlipo(tool, {"mcp", "install", "--host", id, "--global", "--command", "klipo"});
}

void CLIInstaller::wireProject(const fs::path& project, const std::vector<std::string>& ids) {
    fs::path tool = projectTool(project);
    for (const auto& id : ids)
        runKlipo(tool, {"mcp", "install", "--host", id, "--repo", project.string(), "--command", tool.string()});
}

bool CLIInstaller::installGloballyInto(const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    if (!installBinary()) return false;
    wireGlobally(installedPath(), ids);
    setFirstSetupDone(true);
    prompts_.showAlert({InstallerAlert::Style::informational, std::string(installedTitle),
                        std::string(globalInstalledText), "Done"});
    return true;
}

// The helper reads the shipped archive itself, from where only root can
// change it: nothing the user's processes can write reaches the system folder.
bool CLIInstaller::installBinary() {
    if (!places_.engineArchive) {
        warn(noToolText);
        return false;
    }
    PrivilegedInstall result = privileged_.install();
    if (!result.installed)
        warn(std::string(systemInstallFailedText) + (result.reason.empty() ? "" : "\n\n" + result.reason));
    return result.installed;
}

bool CLIInstaller::installIntoProject(const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    // Said before the folder is asked for: no folder would help.
    if (!places_.engineArchive) {
        warn(noToolText);
        return false;
    }
    auto chosen = prompts_.chooseFolder("Install Here", "Choose the project folder to wire Klipo into.");
    if (!chosen || chosen->empty()) return false;
    fs::path project = normalisedFolder(*chosen);
    if (!installBinaryLocal(project, false)) return false;
    wireProject(project, ids);
    auto projects = registeredProjects();
    projects.push_back(project);
    writeProjectRegistry(projects);
    setFirstSetupDone(true);
    prompts_.showAlert({InstallerAlert::Style::informational, std::string(installedTitle),
                        projectInstalledText(project), "Done"});
    return true;
}

bool CLIInstaller::installBinaryLocal(const fs::path& project, bool quiet) {
    if (!places_.engineArchive) {
        if (!quiet) warn(noToolText);
        return false;
    }
    bool ok = false;
    awaitOffMainThread([&] { ok = unpackIntoProject(project); });
    if (!ok && !quiet) warn(projectUnpackFailedText);
    return ok;
}

bool CLIInstaller::unpackIntoProject(const fs::path& project) const {
    FileDescriptor folder{::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return false;
    FileDescriptor klipoFolder = openOwnFolder(folder.fd, ".klipo");
    if (klipoFolder.fd < 0) return false;
    FileDescriptor toolFolder = openOwnFolder(klipoFolder.fd, "bin");
    if (toolFolder.fd < 0) return false;
    // Held until the install ends. Where the folder can't be locked, a
    // killed install's entries can't be told from a running one's: all stay.
    StagedEngine::holdAndRemoveLeftovers(toolFolder.fd, toolFolder.fd, StagedEngine::Hold::besideOthers);

    removeTemporaryLeftovers();
    TemporaryFolder staging(places_.temporaryFolder, stagingPrefix);
    if (!staging) return false;
    try {
        EngineArchive::unpack(*places_.engineArchive, staging.path());
        FileDescriptor staged{::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (staged.fd < 0) return false;
        StagedEngine::install(staged.fd, toolFolder.fd, ::geteuid());
    } catch (const Failure&) {
        return false;
    }
    addIgnoreLine(project);
    return true;
}

// An unpacked engine is some 200 MB: each killed run would keep its own.
void CLIInstaller::removeTemporaryLeftovers() const {
    TemporaryFolder::removeLeftovers(places_.temporaryFolder, {stagingPrefix, checkPrefix, updatePrefix});
}

std::string CLIInstaller::projectInstalledText(const fs::path& project) {
    return "Installed inside \u201C" + project.filename().string() + "\u201D (.klipo/bin) and wired" +
           " into Claude Code there.\n\n" + "Run /klipo in that project.";
}

}  // namespace klipo
