#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

fs::path staging(const Sandbox& sandbox) { return UserHelper::stagingFolder(sandbox.places); }

// The test helper with these folders and the sandbox's staging folder.
HelperExit runTestHelper(const Sandbox& sandbox, const fs::path& archive, const fs::path& destination) {
    return runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, UserHelper::environment(archive, destination, staging(sandbox)));
}

}  // namespace

TEST(InstallEngineHelper, InstallsTheArchiveItReadsAndLeavesNoPrivateFolder) {
    Sandbox sandbox;
    sandbox.writeEngine();
    writeFile(sandbox.places.systemBin / "other-tool", "keep", 0755);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin, staging(sandbox)), 0);
    EXPECT_EQ(namesIn(sandbox.places.systemBin),
              (std::vector<std::string>{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle", "klipo", "other-tool"}));
    EXPECT_TRUE(isExecutableFile(sandbox.places.systemBin / "klipo"));
    // A destination that doesn't exist yet is made, as /usr/local/bin may be missing.
    fs::path fresh = sandbox.root.path() / "fresh/usr/local/bin";
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, fresh, staging(sandbox)), 0);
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
        EXPECT_EQ(UserHelper::run(archive, sandbox.places.systemBin, staging(sandbox)), c.status);
        EXPECT_EQ(fs::is_empty(sandbox.places.systemBin), c.status != 0);
    }
}

TEST(InstallEngineHelper, AnArchiveOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Sandbox sandbox;
    sandbox.writeEngine();
    ASSERT_EQ(::chown(sandbox.places.engineArchive->c_str(), 4242, 4242), 0);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin, staging(sandbox)), 1);
    ASSERT_EQ(::chown(sandbox.places.engineArchive->c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(sandbox.root.path().c_str(), 4242, 4242), 0);
    EXPECT_EQ(UserHelper::run(*sandbox.places.engineArchive, sandbox.places.systemBin, staging(sandbox)), 1);
    ASSERT_EQ(::chown(sandbox.root.path().c_str(), 0, 0), 0);
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
}

// What a killed run leaves (an unpacked archive in the staging folder, the
// temporary entries beside the tool and its bundles, an entry moved aside,
// and the private folders older helpers made inside the destination) is
// removed before the next run installs; anything else stays.
TEST(InstallEngineHelper, RemovesWhatAKilledRunLeftBeforeItInstalls) {
    Sandbox sandbox;
    sandbox.writeEngine();
    const fs::path bin = sandbox.places.systemBin;
    writeFile(bin / ".klipo.new-0123456789abcdef", "half a tool", 0600);
    writeFile(bin / ".Klipo_klipo.bundle.new-0123456789abcdef/skill.md", "half a bundle");
    writeFile(bin / ".KlipoRender_KlipoRender.bundle.old-0123456789abcdef/looks.json", "{}");
    writeFile(bin / ".klipo-engine-Ab12Cd/klipo", "an earlier helper's unpacking");
    writeFile(bin / ".klipo-engine-Ab12Cd/Klipo_klipo.bundle/skill.md", "skill");
    writeFile(bin / ".keep", "not ours");
    writeFile(bin / "klipo-other", "not ours", 0755);
    fs::create_directories(staging(sandbox));
    fs::permissions(staging(sandbox), fs::perms::owner_all);
    writeFile(staging(sandbox) / "unpacked/klipo", "half unpacked", 0600);

    HelperExit exit = runTestHelper(sandbox, *sandbox.places.engineArchive, bin);
    ASSERT_EQ(exit.status, 0) << exit.error;
    EXPECT_EQ(namesIn(bin), (std::vector<std::string>{".keep", "KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle",
                                                      "klipo", "klipo-other"}));
    EXPECT_TRUE(fs::is_empty(staging(sandbox)));
}

// The staging folder lies outside the destination, made private to the
// helper's user; a linked one, or one others can write, is refused.
TEST(InstallEngineHelper, UnpacksOnlyIntoAPrivateStagingFolder) {
    {
        Sandbox sandbox;
        sandbox.writeEngine();
        ASSERT_EQ(runTestHelper(sandbox, *sandbox.places.engineArchive, sandbox.places.systemBin).status, 0);
        struct stat status {};
        ASSERT_EQ(::lstat(staging(sandbox).c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_TRUE(fs::is_empty(staging(sandbox)));
    }
    struct Case {
        const char* what;
        std::function<void(const fs::path& staging)> setUp;
        const char* reason;
    };
    const Case cases[] = {
        {"a link",
         [](const fs::path& at) {
             fs::create_directories(at.parent_path() / "elsewhere");
             fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
         },
         "/var/lib/klipo is a link"},
        {"a folder others can write",
         [](const fs::path& at) {
             fs::create_directories(at);
             fs::permissions(at, fs::perms(0777));
         },
         "/var/lib/klipo can be changed by other users"},
        {"a folder on the way others can write",
         [](const fs::path& at) {
             fs::create_directories(at);
             fs::permissions(at.parent_path(), fs::perms(0777));
         },
         "/var/lib can be changed by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.writeEngine();
        c.setUp(staging(sandbox));
        HelperExit exit = runTestHelper(sandbox, *sandbox.places.engineArchive, sandbox.places.systemBin);
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.error.find(c.reason), std::string::npos) << exit.error;
        EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
        EXPECT_FALSE(fs::exists(sandbox.root.path() / "root/var/lib/elsewhere/unpacked"));
    }
}

// Killed with SIGKILL at any point, 30 times, and run once more: nothing
// hidden is left in the destination, a folder on PATH, nor in the staging
// folder. Each run is killed as soon as it has made its first entry in the
// staging folder or in the destination (or has ended by itself).
TEST(InstallEngineHelper, ARunAfterThirtyKilledOnesLeavesNothingHidden) {
    Sandbox sandbox;
    // A bundle large enough that unpacking and copying take a while; zeros
    // keep the archive small.
    auto members = engineMembers("#!/bin/sh\n");
    members.push_back({"Klipo_klipo.bundle/large", ArchiveMember::Kind::file, std::string(std::size_t{32} << 20, '\0')});
    sandbox.writeEngine(members);
    const fs::path bin = sandbox.places.systemBin;
    fs::create_directories(staging(sandbox));
    fs::permissions(staging(sandbox), fs::perms::owner_all);

    FileDescriptor watch{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
    ASSERT_GE(watch.fd, 0);
    const int stagingWatch = ::inotify_add_watch(watch.fd, staging(sandbox).c_str(), IN_CREATE);
    const int binWatch = ::inotify_add_watch(watch.fd, bin.c_str(), IN_CREATE);
    ASSERT_GE(stagingWatch, 0);
    ASSERT_GE(binWatch, 0);
    auto environment = UserHelper::environment(*sandbox.places.engineArchive, bin, staging(sandbox));
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int killedMidway = 0;
    for (int run = 0; run < 30; ++run) {
        // Alternately while it unpacks and while it copies into the destination.
        const int awaited = run % 2 == 0 ? stagingWatch : binWatch;
        char buffer[4096];
        while (::read(watch.fd, buffer, sizeof buffer) > 0) {
        }
        char* argv[] = {const_cast<char*>(KLIPO_INSTALL_ENGINE_BINARY), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        FileDescriptor exited{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
        ASSERT_GE(exited.fd, 0);
        bool created = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!created && std::chrono::steady_clock::now() < deadline) {
            pollfd fds[] = {{watch.fd, POLLIN, 0}, {exited.fd, POLLIN, 0}};
            if (::poll(fds, 2, 1000) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                ssize_t n = ::read(watch.fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                    if (event->wd == awaited) created = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (!created && (fds[1].revents & POLLIN)) break;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++killedMidway;
    }
    auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& name : namesIn(bin))
            if (name.starts_with('.')) names.push_back(name);
        return names;
    };
    // The kills did leave something for the last run to remove.
    EXPECT_GT(killedMidway, 0);
    EXPECT_FALSE(hidden().empty() && fs::is_empty(staging(sandbox)));

    HelperExit exit = runTestHelper(sandbox, *sandbox.places.engineArchive, bin);
    ASSERT_EQ(exit.status, 0) << exit.error;
    EXPECT_EQ(hidden(), std::vector<std::string>{});
    EXPECT_EQ(namesIn(bin), (std::vector<std::string>{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle", "klipo"}));
    EXPECT_TRUE(fs::is_empty(staging(sandbox)));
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
        HelperExit exit = runTestHelper(sandbox, *sandbox.places.engineArchive, destination);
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
        HelperExit exit = runTestHelper(sandbox, *sandbox.places.engineArchive, sandbox.places.systemBin);
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.error.find(std::string(owned) + " belongs to another user"), std::string::npos) << exit.error;
        EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    }
}

// The test variant's folders give nothing away through pkexec (which sets
// PKEXEC_UID), it takes none of them unless it has all three, and neither
// variant takes arguments.
TEST(InstallEngineHelper, TakesNoArgumentsAndNoTestFoldersThroughPkexec) {
    Sandbox sandbox;
    sandbox.writeEngine();
    const auto all = UserHelper::environment(*sandbox.places.engineArchive, sandbox.places.systemBin, staging(sandbox));
    const std::string argument = sandbox.places.temporaryFolder.string();
    EXPECT_EQ(runHelper(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY, {argument}, {}).status, 2);
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {argument}, all).status, 2);
    auto throughPkexec = all;
    throughPkexec.push_back("PKEXEC_UID=1000");
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, throughPkexec).status, 2);
    // With an archive that isn't there, a helper that fell back on a system
    // folder for the missing one would still stop (status 1) before writing.
    const auto noArchive = UserHelper::environment(sandbox.root.path() / "none.tar.gz", sandbox.places.systemBin,
                                                   staging(sandbox));
    for (std::size_t left = 0; left < noArchive.size(); ++left) {
        auto partial = noArchive;
        partial.erase(partial.begin() + static_cast<std::ptrdiff_t>(left));
        EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, partial).status, 2) << noArchive[left];
    }
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    EXPECT_EQ(runHelper(KLIPO_INSTALL_ENGINE_BINARY, {}, all).status, 0);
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
    HelperExit exit = runHelper(KLIPO_SHIPPED_INSTALL_ENGINE_BINARY, {},
                                UserHelper::environment(*sandbox.places.engineArchive, sandbox.places.systemBin,
                                                        staging(sandbox)));
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.error.find(sandbox.root.path().string()), std::string::npos) << exit.error;
    EXPECT_TRUE(fs::is_empty(sandbox.places.systemBin));
    EXPECT_FALSE(fs::exists(staging(sandbox)));
}

}  // namespace klipo
