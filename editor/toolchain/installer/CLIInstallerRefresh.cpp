#include <fcntl.h>
#include <unistd.h>

#include <QStringDecoder>

#include <set>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/KlipoVersion.hpp"
#include "editor/toolchain/installer/CLIInstaller.hpp"
#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/installer/EngineDigest.hpp"
#include "editor/toolchain/installer/TemporaryFolder.hpp"
#include "editor/toolchain/staging/EngineArchive.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// What "--version" may print; a tool that prints more has no usable version.
constexpr std::size_t versionOutputCap = 4096;

// The folder of a project's tool, reached as the install made it: no link
// below the project is followed.
FileDescriptor openToolFolder(const fs::path& project) {
    FileDescriptor folder{::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (const char* name : {".klipo", "bin"}) {
        if (folder.fd < 0) break;
        folder = FileDescriptor{::openat(folder.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    }
    return folder;
}

}  // namespace

std::optional<std::string> CLIInstaller::engineVersion(const fs::path& tool) const {
    ChildRun run{tool, {"--version"}};
    run.captureOutput = true;
    run.outputCap = versionOutputCap;
    run.timeout = versionTimeout_;
    ChildExit exit = children_.run(run);
    if (!exit.succeeded()) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(exit.output.data(), static_cast<qsizetype>(exit.output.size())));
    if (utf8.hasError()) return std::nullopt;
    std::string version = text.trimmed().toStdString();
    if (version.empty() || version.find(' ') != std::string::npos) return std::nullopt;
    return version;
}

std::optional<std::string> CLIInstaller::installedEngineVersion() const {
    if (!isInstalled()) return std::nullopt;
    return engineVersion(installedPath());
}

bool CLIInstaller::engineUpdateAvailable() const {
    // A build without a tool of its own has nothing to update with.
    if (!places_.engineArchive || !isInstalled()) return false;
    auto version = installedEngineVersion();
    return !version || *version != KlipoVersion::current;
}

// A project's tool is asked its version only when it is byte for byte the
// archive's tool: anyone who can write the project could have put another
// program there, and the editor must not run it. The bytes are checked as
// they are copied into a private folder and the copy is what runs, so a file
// swapped in at the project's path after the check never does. The tool
// reads its bundles from beside itself, so the project's are copied next to
// it; a project whose bundles can't be copied is refreshed. Any other file
// counts as out of date and is replaced.
void CLIInstaller::refreshProjectInstalls() {
    // Read from the archive once, and only when some project has a tool.
    std::optional<std::optional<std::string>> archiveTool;
    auto isCurrent = [&](const fs::path& project, const fs::path& tool) {
        if (!places_.engineArchive) return false;
        TemporaryFolder folder(places_.temporaryFolder, checkPrefix);
        if (!folder) return false;
        const fs::path copy = folder.path() / "klipo";
        std::optional<std::string> digest;
        bool bundled = false;
        awaitOffMainThread([&] {
            if (!archiveTool) archiveTool.emplace(EngineDigest::ofArchiveTool(*places_.engineArchive));
            if (*archiveTool) digest = EngineDigest::copyOf(tool, copy);
            if (!digest || digest != *archiveTool) return;
            FileDescriptor from = openToolFolder(project);
            FileDescriptor into{::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (from.fd < 0 || into.fd < 0) return;
            try {
                StagedEngine::copyBundles(from.fd, into.fd, ::geteuid());
                bundled = true;
            } catch (const Failure&) {
            }
        });
        if (!*archiveTool || digest != *archiveTool || !bundled) return false;
        auto version = engineVersion(copy);
        return version && *version == KlipoVersion::current;
    };

    awaitOffMainThread([&] { removeTemporaryLeftovers(); });
    std::vector<fs::path> kept;
    std::set<fs::path> seen;
    for (const auto& project : registeredProjects()) {
        fs::path tool = project / ".klipo" / "bin" / "klipo";
        // A relative entry would name a tool below whatever the working folder is.
        if (!project.is_absolute() || !isExecutableFile(tool)) continue;
        kept.push_back(project);
        if (!seen.insert(project).second) continue;
        if (isCurrent(project, tool)) continue;
        if (!places_.engineArchive) continue;
        if (!installBinaryLocal(project, true)) continue;
        wireProject(project, detectedAgentIDs());
    }
    writeProjectRegistry(kept);
}

void CLIInstaller::refreshAgentWiringFromEmbedded() {
    if (!places_.engineArchive) return;
    TemporaryFolder folder(places_.temporaryFolder, updatePrefix);
    if (!folder) return;
    bool unpacked = false;
    awaitOffMainThread([&] {
        removeTemporaryLeftovers();
        try {
            EngineArchive::unpack(*places_.engineArchive, folder.path());
            unpacked = true;
        } catch (const Failure&) {
        }
    });
    fs::path tool = folder.path() / "klipo";
    if (!unpacked || !isExecutableFile(tool)) return;
    // The agents go on starting the system-wide tool by its bare name.
    wireGlobally(tool, detectedAgentIDs());
}

void CLIInstaller::autoUpdateIfNeeded() {
    // A build without a tool has nothing to refresh with, and says nothing.
    if (!places_.engineArchive) return;
    refreshProjectInstalls();
    // A system-wide install that isn't wired for Claude Code is left alone.
    if (!isInstalled() || !globalConfigured()) return;
    if (!engineUpdateAvailable()) return;
    refreshAgentWiringFromEmbedded();
    installGloballyInto(detectedAgentIDs());
}

}  // namespace klipo
