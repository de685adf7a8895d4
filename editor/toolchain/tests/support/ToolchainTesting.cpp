/*
 * Builds the surroundings of the installer tests: archives written with libarchive, a shell script
 * in place of the tool, prompts answered from a list, and real child processes whose requests are
 * recorded. Sandbox ties these together: its constructor makes the folders, writeEngine sets the
 * archive, and installer() hands over `places` as they then stand, with plain pointers to the
 * sandbox's own fakes. A test that wants an engine therefore calls writeEngine first, and the
 * sandbox has to outlive the installers it makes.
 */
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"

namespace klipo::testing {

void writeArchive(const fs::path& path, const std::vector<ArchiveMember>& members) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(member.mode));
        // Only a regular file carries data, so the size starts at 0. A link's `content` is its
        // target and goes into the header instead.
        archive_entry_set_size(entry, 0);
        using Kind = ArchiveMember::Kind;
        switch (member.kind) {
            case Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
                break;
            case Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, member.content.c_str());
                break;
            case Kind::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                // A hard link is a regular entry that names another member; to unpack, that member
                // has to come earlier in `members`.
                archive_entry_set_hardlink(entry, member.content.c_str());
                break;
            case Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
            case Kind::device:
                archive_entry_set_filetype(entry, AE_IFCHR);
                // Only a header field: no device node is made here, so writing the archive needs
                // no root.
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
        }
        archive_write_header(out, entry);
        if (member.kind == ArchiveMember::Kind::file && !member.content.empty())
            archive_write_data(out, member.content.data(), member.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

// Both strings land between single quotes in the script, so neither may contain one.
// `versionOutput` is also printf's format, where % and backslashes have a meaning. Arguments go
// through '%s', so one that starts with a dash is logged as it is.
std::string fakeToolScript(const fs::path& log, const std::string& versionOutput, int status) {
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string() << "'\n"
           << "printf '%s\\n' ---- >> '" << log.string() << "'\n"
           << "if [ \"$1\" = --version ]; then printf '" << versionOutput << "'; fi\n"
           << "exit " << status << "\n";
    return script.str();
}

std::vector<ArchiveMember> engineMembers(const std::string& toolScript) {
    using Kind = ArchiveMember::Kind;
    return {
        {"klipo", Kind::file, toolScript, 0755},
        {"Klipo_klipo.bundle/", Kind::folder, "", 0755},
        {"Klipo_klipo.bundle/skill.md", Kind::file, "# skill\n", 0644},
        {"KlipoRender_KlipoRender.bundle/", Kind::folder, "", 0755},
        {"KlipoRender_KlipoRender.bundle/looks/default.json", Kind::file, "{}", 0644},
    };
}

void writeFile(const fs::path& path, const std::string& bytes, int mode) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string readText(const fs::path& path) { return readFile(path); }

// A directory iterator gives no fixed order, hence the sort. It does list dot files, so hidden
// leftovers show up too.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A run counts once its ---- line is read; arguments after the last one are dropped. The lines
// --version, ----, install, /tmp, ---- give {{--version}, {install, /tmp}}, and a run without
// arguments gives an empty list.
std::vector<std::vector<std::string>> loggedRuns(const fs::path& log) {
    std::vector<std::vector<std::string>> runs;
    std::error_code error;
    if (!fs::exists(log, error)) return runs;
    std::istringstream lines(readFile(log));
    std::vector<std::string> current;
    for (std::string line; std::getline(lines, line);) {
        if (line == "----") {
            runs.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return runs;
}

void FakePrompts::showAlert(const InstallerAlert& alert) {
    alerts.push_back(alert);
    if (duringPrompt) duringPrompt();
}

// The hook runs before the answers are read, so it can still add one. With {A, nullopt} the first
// call gives A and later ones count as cancelled.
std::optional<fs::path> FakePrompts::chooseFolder(const std::string& confirmButton, const std::string& message) {
    EXPECT_EQ(confirmButton, "Install Here");
    EXPECT_EQ(message, "Choose the project folder to wire Klipo into.");
    ++folderRequests;
    if (duringPrompt) duringPrompt();
    if (folderAnswers.empty()) return std::nullopt;
    auto answer = folderAnswers.front();
    folderAnswers.erase(folderAnswers.begin());
    return answer;
}

// The run is counted and the hook called before `declines` is read, so a declined prompt counts
// too and the hook can still set it. The empty result stands for that refusal; otherwise the
// helper's exit decides between success and a reason.
PrivilegedInstall UserHelper::install() {
    ++runs;
    if (beforeRun) beforeRun();
    if (declines) return {};
    ChildExit exit = runExit(places_.engineArchive.value_or(places_.systemRoot / "no-engine.tar.gz"),
                             places_.systemBin, stagingFolder(places_));
    if (exit.succeeded()) return {true, {}};
    return {false, PkexecEngineInstaller::failureReason(exit)};
}

std::vector<std::string> UserHelper::environment(const fs::path& archive, const fs::path& destination,
                                                 const fs::path& staging) {
    return {"KLIPO_INSTALL_ENGINE_TEST_ARCHIVE=" + archive.string(),
            "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + destination.string(),
            "KLIPO_INSTALL_ENGINE_TEST_STAGING=" + staging.string()};
}

ChildExit UserHelper::runExit(const fs::path& archive, const fs::path& destination, const fs::path& staging) {
    // Through env, as the helper reads its test folders from its environment.
    ChildRun request{"/usr/bin/env", environment(archive, destination, staging)};
    // env takes the leading NAME=value arguments as variables and the first other one as the
    // program, so the binary has to follow them.
    request.arguments.push_back(KLIPO_INSTALL_ENGINE_BINARY);
    request.captureError = true;
    return QtChildProcessRunner().run(request);
}

int UserHelper::run(const fs::path& archive, const fs::path& destination, const fs::path& staging) {
    ChildExit exit = runExit(archive, destination, staging);
    // A status counts only after a normal exit; -1 lies outside the 0 to 255 a process can return.
    return exit.started && !exit.crashed ? exit.status : -1;
}

ChildExit RecordingRunner::run(const ChildRun& request) {
    runs.push_back(request);
    if (beforeRun) beforeRun(request);
    return real_.run(request);
}

Sandbox::Sandbox() : root(fs::temp_directory_path(), "klipo-toolchain-test-") {
    if (!root) throw std::runtime_error("no scratch folder");
    places.home = makeFolder("home");
    places.searchPath = {makeFolder("path")};
    places.systemRoot = makeFolder("root");
    places.systemBin = makeFolder("system/bin");
    places.temporaryFolder = makeFolder("tmp");
    toolLog = root.path() / "tool.log";
    // The helper keeps a reference to `places`, so it sees an archive that writeEngine sets later.
    privileged = std::make_unique<UserHelper>(places);
    settings = std::make_unique<QSettings>(QString::fromStdString((root.path() / "settings.ini").string()),
                                           QSettings::IniFormat);
}

void Sandbox::writeEngine(const std::string& versionOutput) {
    writeEngine(engineMembers(fakeToolScript(toolLog, versionOutput)));
}

void Sandbox::writeEngine(const std::vector<ArchiveMember>& members) {
    places.engineArchive = root.path() / "engine.tar.gz";
    writeArchive(*places.engineArchive, members);
}

std::unique_ptr<CLIInstaller> Sandbox::installer(std::chrono::milliseconds versionTimeout) {
    CLIInstaller::Services services;
    services.places = places;
    services.prompts = &prompts;
    services.children = &children;
    services.privileged = privileged.get();
    services.settings = settings.get();
    services.versionTimeout = versionTimeout;
    return std::make_unique<CLIInstaller>(services);
}

// Forks a child that makes and fills the folder, and reads its path back through a pipe. The path
// is sent last, so once the constructor returns the partial engine is in place.
OtherRun::OtherRun(const fs::path& parent, const std::string& prefix) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("no fork");
    if (pid_ == 0) {
        ::close(ready[0]);
        // The child stays in the loop below until it is killed, so this object's destructor does
        // not run and the folder outlasts the child.
        TemporaryFolder folder(parent, prefix);
        std::string said = folder.path().string();
        if (folder) {
            std::ofstream(folder.path() / "klipo", std::ios::binary) << "half an engine";
            fs::create_directory(folder.path() / "Klipo_klipo.bundle");
        }
        said += '\n';
        [[maybe_unused]] auto n = ::write(ready[1], said.data(), said.size());
        for (;;) ::pause();
    }
    ::close(ready[1]);
    std::string said;
    char buffer[512];
    // One read may bring only part of the path, so pieces are joined up to the newline. A 0 means
    // the child is gone; the read can end that way because the parent has closed its own write
    // end.
    for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(ready[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) said.append(buffer, std::size_t(n));
        else if (errno != EINTR) break;
    ::close(ready[0]);
    // An empty path arrives as a lone newline, size 1. The destructor does not run when a
    // constructor throws, so the child has to be ended here.
    if (said.size() < 2 || said.back() != '\n') {
        kill();
        throw std::runtime_error("the other run made no folder");
    }
    said.pop_back();
    folder_ = said;
}

// The guard makes a second call do nothing, as when the destructor follows an explicit kill(). It
// also keeps -1 from reaching ::kill, where it would mean every process the user may signal.
// waitpid returns once the child is gone and reaps it.
void OtherRun::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

fs::path Sandbox::makeFolder(const fs::path& relative) {
    // `relative` must not be an absolute path, as the / operator would then drop the root.
    fs::path folder = root.path() / relative;
    fs::create_directories(folder);
    return folder;
}

}  // namespace klipo::testing
