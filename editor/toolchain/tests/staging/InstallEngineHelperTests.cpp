#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "core/support/Files.hpp"
#include "editor/toolchain/installer/PrivilegedEngineInstaller.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

// A copy of the archive in a folder of this mode.
fs::path archiveInFolder(Sandbox& sandbox, fs::perms mode) {
    fs::path folder = sandbox.makeFolder("folder");
    fs::copy_file(*sandbox.places.engineArchive, folder / "engine.tar.gz");
    fs::permissions(folder, mode);
    return folder / "engine.tar.gz";
}

// A helper with exactly these arguments and this environment.
int runHelper(const char* helper, const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> argv{helper};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(InstallEngineHelper, InstallsTheArchiveItReadsAndLeavesNoPrivateFolder) {
    Sandbox sandbox;
    sandbox.writeEngine();
    writeFile(sandbox.places.systemBin / "other-tool", "keep", 0755);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin), 0);
    EXPECT_EQ(namesIn(sandbox.places.systemBin),
              (std::vector<std::string>{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle", "klipo", "other-tool"}));
    EXPECT_TRUE(isExecutableFile(sandbox.places.systemBin / "klipo"));
    // A destination that doesn't exist yet is made, as /usr/local/bin may be missing.
    fs::path fresh = sandbox.root.path() / "fresh/usr/local/bin";
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, fresh), 0);
    EXPECT_TRUE(isExecutableFile(fresh / "klipo"));
}

// Whatever could have been swapped by someone else is refused before the
// destination is touched.
TEST(InstallEngineHelper, ReadsOnlyAnArchiveNoOtherUserCanChange) {
    struct Case {
        const char* what;
        std::function<fs::path(Sandbox&)> archive;  // sets up and names the archive to read
        int status;
    };
    const Case cases[] = {
        {"private folders", [](Sandbox& s) { return *s.places.engineArchive; }, 0},
        {"a shared sticky folder on the way",
         [](Sandbox& s) {
             fs::path shared = s.makeFolder("shared");
             fs::permissions(shared, fs::perms(01777));
             fs::path mine = s.makeFolder("shared/mine");
             fs::copy_file(*s.places.engineArchive, mine / "engine.tar.gz");
             return mine / "engine.tar.gz";
         },
         0},
        {"a folder others can write", [](Sandbox& s) { return archiveInFolder(s, fs::perms(0777)); }, 1},
        {"a folder its group can write", [](Sandbox& s) { return archiveInFolder(s, fs::perms(0775)); }, 1},
        {"an archive others can write",
         [](Sandbox& s) {
             fs::permissions(*s.places.engineArchive, fs::perms(0666));
             return *s.places.engineArchive;
         },
         1},
        {"a sticky file is no sticky folder",
         [](Sandbox& s) {
             fs::permissions(*s.places.engineArchive, fs::perms(01666));
             return *s.places.engineArchive;
         },
         1},
        {"a link to the archive",
         [](Sandbox& s) {
             fs::create_symlink(*s.places.engineArchive, s.root.path() / "link.tar.gz");
             return s.root.path() / "link.tar.gz";
         },
         1},
        {"a link on the way",
         [](Sandbox& s) {
             fs::create_directory_symlink(s.root.path(), s.root.path() / "via");
             return s.root.path() / "via" / "engine.tar.gz";
         },
         1},
        {"a parent reference", [](Sandbox& s) { return s.root.path() / "tmp" / ".." / "engine.tar.gz"; }, 1},
        {"a relative path", [](Sandbox&) { return fs::path("engine.tar.gz"); }, 1},
        {"a folder", [](Sandbox& s) { return s.root.path(); }, 1},
        {"a missing archive", [](Sandbox& s) { return s.root.path() / "none.tar.gz"; }, 1},
        {"a FIFO",
         [](Sandbox& s) {
             ::mkfifo((s.root.path() / "fifo").c_str(), 0600);
             return s.root.path() / "fifo";
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.writeEngine();
        fs::path archive = c.archive(sandbox);
        EXPECT_EQ(UserHelper::run(archive, sandbox.places.systemBin), c.status);
        EXPECT_EQ(fs::is_empty(sandbox.places.systemBin), c.status != 0);
    }
}

TEST(InstallEngineHelper, AnArchiveOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Sandbox sandbox;
    sandbox.writeEngine();
    ASSERT_EQ(::chown(sandbox.places.engineArchive->c_str(), 4242, 4242), 0);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin), 1);
    ASSERT_EQ(::chown(sandbox.places.engineArchive->c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(sandbox.root.path().c_str(), 4242, 4242), 0);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin), 1);
    ASSERT_EQ(::chown(sandbox.root.path().c_str(), 0, 0), 0);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
}

// The test variant's folders give nothing away through pkexec (which sets
// PKEXEC_UID); and neither variant takes arguments.
TEST(InstallEngineHelper, TakesNoArgumentsAndNoTestFoldersThroughPkexec) {
    Sandbox sandbox;
    sandbox.writeEngine();
    const std::string archive = "KLIPO_INSTALL_ENGINE_TEST_ARCHIVE=" + sandbox.places.engineArchive->string();
    const std::string destination = "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + sandbox.places.systemBin.string();
    EXPECT_EQ(runHelper(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY, {sandbox.places.temporaryFolder.string()}, {}), 2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {sandbox.places.temporaryFolder.string()}, {archive, destination}),
              2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, destination, "PKEXEC_UID=1000"}), 2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, "PKEXEC_UID=0"}), 2);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, destination}), 0);
    EXPECT_TRUE(isExecutableFile(sandbox.places.installedPath()));
}

// A root script or `sudo -E` with the test variables set must not move what
// root reads or writes: the shipped helper has no code that reads them.
TEST(InstallEngineHelper, TheShippedHelperReadsNoTestVariables) {
    const std::string shipped = readFile(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY);
    const std::string testing = readFile(KLIPO_INSTALL_ENGINE_BINARY);
    for (const char* variable : {"KLIPO_INSTALL_ENGINE_TEST_", "PKEXEC_UID"}) {
        SCOPED_TRACE(variable);
        EXPECT_NE(testing.find(variable), std::string::npos);
        EXPECT_EQ(shipped.find(variable), std::string::npos);
    }

    // Run with them, it goes for the installed archive and installs nothing
    // into the scratch folders. Where that archive is installed a run as
    // root would replace the real tool, so it is left out there.
    Sandbox sandbox;
    sandbox.writeEngine();
    struct stat installed {};
    if (::geteuid() == 0 && ::lstat(PkexecEngineInstaller::shippedArchive().c_str(), &installed) == 0)
        GTEST_SKIP() << "the shipped helper would install the tool of " << PkexecEngineInstaller::shippedArchive();
    EXPECT_EQ(runHelper(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY, {},
                        {"KLIPO_INSTALL_ENGINE_TEST_ARCHIVE=" + sandbox.places.engineArchive->string(),
                         "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + sandbox.places.systemBin.string()}),
              1);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
}

}  // namespace klipo
