#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

struct HelperExit {
    int status = -1;  // -1: it could not start or did not exit
    std::string error;
};

// A helper with exactly these arguments and this environment.
HelperExit runHelper(const char* helper, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    std::vector<std::string> argv{helper};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string errorPath = (fs::temp_directory_path() / "klipo-helper-error-XXXXXX").string();
    FileDescriptor error{::mkstemp(errorPath.data())};
    if (error.fd < 0) return {};
    ::unlink(errorPath.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, error.fd, 2);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    HelperExit exit;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) exit.status = WEXITSTATUS(status);
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(error.fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        exit.error.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return exit;
}

// The test helper with these folders.
HelperExit runTestHelper(const fs::path& archive, const fs::path& destination) {
    return runHelper(KLIPO_INSTALL_ENGINE_BINARY, {},
                     {"KLIPO_INSTALL_ENGINE_TEST_ARCHIVE=" + archive.string(),
                      "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + destination.string()});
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

// The destination is reached as the archive is. A link on the way (or the
// destination itself a link) is never followed, and a folder others can
// change on the way, or a destination anyone but its owner can write into,
// gets nothing: the run says why and installs nowhere.
TEST(InstallEngineHelper, InstallsOnlyIntoADestinationNoOtherUserCanChange) {
    struct Case {
        const char* what;
        std::function<fs::path(Sandbox&)> destination;  // sets up and names the destination
        const char* reason;                             // empty: installed
    };
    const Case cases[] = {
        {"a fresh folder made below a sticky shared one",
         [](Sandbox& s) {
             fs::permissions(s.makeFolder("shared"), fs::perms(01777));
             return s.root.path() / "shared/mine/bin";
         },
         ""},
        {"the destination is a link",
         [](Sandbox& s) {
             fs::create_directory_symlink(s.makeFolder("real"), s.root.path() / "link");
             return s.root.path() / "link";
         },
         "/link is a link"},
        {"a link on the way",
         [](Sandbox& s) {
             s.makeFolder("real/bin");
             fs::create_directory_symlink(s.root.path() / "real", s.root.path() / "via");
             return s.root.path() / "via/bin";
         },
         "/via is a link"},
        {"a link on the way to a folder yet to be made",
         [](Sandbox& s) {
             fs::create_directory_symlink(s.makeFolder("real"), s.root.path() / "via");
             return s.root.path() / "via/new/bin";
         },
         "/via is a link"},
        {"a folder on the way others can write",
         [](Sandbox& s) {
             s.makeFolder("real/bin");
             fs::permissions(s.root.path() / "real", fs::perms(0777));
             return s.root.path() / "real/bin";
         },
         "/real can be changed by other users"},
        {"a folder on the way its group can write",
         [](Sandbox& s) {
             s.makeFolder("real/bin");
             fs::permissions(s.root.path() / "real", fs::perms(0775));
             return s.root.path() / "real/bin";
         },
         "/real can be changed by other users"},
        {"a destination others can write into, sticky or not",
         [](Sandbox& s) {
             fs::permissions(s.makeFolder("real"), fs::perms(01777));
             return s.root.path() / "real";
         },
         "/real can be changed by other users"},
        {"a parent reference", [](Sandbox& s) { return s.root.path() / "real/../real"; }, "is not a plain absolute path"},
        {"a relative path", [](Sandbox&) { return fs::path("real/bin"); }, "is not an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.writeEngine();
        fs::path destination = c.destination(sandbox);
        HelperExit exit = runTestHelper(*sandbox.places.engineArchive, destination);
        if (*c.reason == 0) {
            EXPECT_EQ(exit.status, 0) << exit.error;
            EXPECT_TRUE(isExecutableFile(destination / "klipo"));
            continue;
        }
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.error.find(c.reason), std::string::npos) << exit.error;
        EXPECT_EQ(std::count(exit.error.begin(), exit.error.end(), '\n'), 1) << exit.error;
        EXPECT_FALSE(fs::exists(sandbox.root.path() / "real/klipo"));
        EXPECT_FALSE(fs::exists(sandbox.root.path() / "real/bin/klipo"));
        EXPECT_FALSE(fs::exists(sandbox.root.path() / "real/new"));
    }
}

// Only root can make a folder another user's; CI runs as root.
TEST(InstallEngineHelper, ADestinationOfAnotherUserGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    for (const char* owned : {"system", "system/bin"}) {
        SCOPED_TRACE(owned);
        Sandbox sandbox;
        sandbox.writeEngine();
        ASSERT_EQ(::chown((sandbox.root.path() / owned).c_str(), 65534, 65534), 0);
        HelperExit exit = runTestHelper(*sandbox.places.engineArchive, sandbox.places.systemBin);
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.error.find(std::string(owned) + " belongs to another user"), std::string::npos) << exit.error;
        EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    }
}

// The test variant's folders give nothing away through pkexec (which sets
// PKEXEC_UID); and neither variant takes arguments.
TEST(InstallEngineHelper, TakesNoArgumentsAndNoTestFoldersThroughPkexec) {
    Sandbox sandbox;
    sandbox.writeEngine();
    const std::string archive = "KLIPO_INSTALL_ENGINE_TEST_ARCHIVE=" + sandbox.places.engineArchive->string();
    const std::string destination = "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + sandbox.places.systemBin.string();
    EXPECT_EQ(runHelper(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY, {sandbox.places.temporaryFolder.string()}, {}).status, 2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {sandbox.places.temporaryFolder.string()}, {archive, destination}).status,
              2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, destination, "PKEXEC_UID=1000"}).status, 2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, "PKEXEC_UID=0"}).status, 2);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, {archive, destination}).status, 0);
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
                         "KLIPO_INSTALL_ENGINE_TEST_DESTINATION=" + sandbox.places.systemBin.string()})
                  .status,
              1);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
}

}  // namespace klipo
