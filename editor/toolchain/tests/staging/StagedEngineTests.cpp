/*
 * Runs StagedEngine::install and removeTree on real folders under the system's temporary directory
 * and judges them by what is left on disk. The fixture lays out a good staging folder, an older
 * engine and an outside folder whose secret shows whether a link or mount was entered. A test then
 * rearranges or spoils part of this, makes the call and compares names, bytes and modes. The mount
 * test needs the right to make mounts and skips itself otherwise.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/toolchain/staging/StagedEngine.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

namespace fs = std::filesystem;
using testing::namesIn;

namespace {

// The temporary stream closes at the end of its statement, so the bytes are out before the mode is
// set. The explicit call gives exactly `mode`, whatever the umask.
void put(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, mode);
}

std::string contents(const fs::path& path) { return readFile(path); }

// A staging folder as the editor leaves it, a destination with an older
// engine and an unrelated file, and a folder outside both.
class StagedEngineTest : public ::testing::Test {
public:
    fs::path root, staging, destination, outside;

    void SetUp() override {
        std::random_device entropy;
        root = fs::temp_directory_path() / ("klipo-staged-" + std::to_string(entropy()));
        staging = root / "staging";
        destination = root / "bin";
        outside = root / "outside";
        fs::create_directories(staging);
        // The install refuses a staging folder with mode 0755, so 0700 is set here instead of
        // leaving the mode to the umask.
        fs::permissions(staging, fs::perms::owner_all);
        put(staging / "klipo", "new tool", fs::perms(0755));
        put(staging / "Klipo_klipo.bundle/skill.md", "new skill");
        put(staging / "KlipoRender_KlipoRender.bundle/looks/deep/a.json", "{}");
        put(destination / "klipo", "old tool", fs::perms(0755));
        put(destination / "Klipo_klipo.bundle/stale.md", "stale");
        put(destination / "other-tool", "untouched", fs::perms(0755));
        put(outside / "secret", "secret");
    }
    void TearDown() override { fs::remove_all(root); }

    // `owner` is the user the staging folder is expected to belong to; the default fits because
    // the test itself made the folder. A failed ASSERT leaves only this helper, not the calling
    // test.
    void install(uid_t owner = ::geteuid()) {
        FileDescriptor from{::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        FileDescriptor to{::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        ASSERT_GE(from.fd, 0);
        ASSERT_GE(to.fd, 0);
        StagedEngine::install(from.fd, to.fd, owner);
    }

    void expectDestinationUnchanged() {
        EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"Klipo_klipo.bundle", "klipo", "other-tool"}));
        EXPECT_EQ(contents(destination / "klipo"), "old tool");
        EXPECT_EQ(namesIn(destination / "Klipo_klipo.bundle"), std::vector<std::string>{"stale.md"});
        EXPECT_EQ(contents(outside / "secret"), "secret");
    }
};

}  // namespace

TEST_F(StagedEngineTest, ReplacesTheEngineAndLeavesNothingElseBehind) {
    fs::permissions(staging / "klipo", fs::perms(04777));
    install();
    // namesIn sorts by byte value: 'R' comes before '_', and capitals before small letters.
    // Comparing the full list also catches a temporary name left in the destination.
    EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"KlipoRender_KlipoRender.bundle", "Klipo_klipo.bundle",
                                                            "klipo", "other-tool"}));
    EXPECT_EQ(contents(destination / "klipo"), "new tool");
    // Set-id and group or other write bits never survive the copy.
    EXPECT_EQ(fs::status(destination / "klipo").permissions(), fs::perms(0755));
    EXPECT_EQ(namesIn(destination / "Klipo_klipo.bundle"), std::vector<std::string>{"skill.md"});
    EXPECT_EQ(contents(destination / "KlipoRender_KlipoRender.bundle/looks/deep/a.json"), "{}");
    EXPECT_EQ(fs::status(destination / "KlipoRender_KlipoRender.bundle/looks").permissions(), fs::perms(0755));
    EXPECT_EQ(contents(destination / "other-tool"), "untouched");
}

TEST_F(StagedEngineTest, ReplacesEntriesOfAnotherKindAndLinksWithoutFollowingThem) {
    fs::remove(destination / "klipo");
    fs::create_directories(destination / "klipo" / "inner");
    fs::remove_all(destination / "Klipo_klipo.bundle");
    put(destination / "Klipo_klipo.bundle", "a file where a folder belongs");
    fs::create_symlink(outside / "secret", destination / "KlipoRender_KlipoRender.bundle");
    install();
    EXPECT_EQ(contents(destination / "klipo"), "new tool");
    // symlink_status looks at the entry itself; status would also accept a link that leads to a
    // folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(destination / "Klipo_klipo.bundle")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(destination / "KlipoRender_KlipoRender.bundle")));
    EXPECT_EQ(contents(outside / "secret"), "secret");
}

TEST_F(StagedEngineTest, RefusesAStagingFolderThatBreaksTheRules) {
    struct Case {
        const char* what;
        std::function<void(StagedEngineTest&)> spoil;
        // Added to the effective user ID to give the owner install must expect. With 1, user 1000
        // asks for a folder of user 1001, so this case needs no chown.
        int ownerOffset = 0;
    };
    // Each entry departs from a good install in one way. The hard link leaves the tool's name,
    // bytes and mode alone and raises its link count from 1 to 2, so the check has to look at that
    // count.
    const Case cases[] = {
        {"staging folder readable by others", [](auto& t) { fs::permissions(t.staging, fs::perms(0755)); }},
        {"staging folder of another user", [](auto&) {}, 1},
        {"a fourth entry", [](auto& t) { put(t.staging / "README", "hi"); }},
        {"a missing bundle", [](auto& t) { fs::remove_all(t.staging / "Klipo_klipo.bundle"); }},
        {"the tool as a link out",
         [](auto& t) {
             fs::remove(t.staging / "klipo");
             fs::create_symlink(t.outside / "secret", t.staging / "klipo");
         }},
        {"a link inside a bundle",
         [](auto& t) { fs::create_symlink(t.outside, t.staging / "Klipo_klipo.bundle" / "escape"); }},
        {"a second name for the tool",
         [](auto& t) { fs::create_hard_link(t.staging / "klipo", t.outside / "alias"); }},
        {"a FIFO in a bundle",
         [](auto& t) { ASSERT_EQ(::mkfifo((t.staging / "Klipo_klipo.bundle" / "pipe").c_str(), 0644), 0); }},
        {"the tool as a folder",
         [](auto& t) {
             fs::remove(t.staging / "klipo");
             fs::create_directory(t.staging / "klipo");
         }},
        {"a bundle as a file",
         [](auto& t) {
             // put does not report a stream that fails to open, so with the folder still there the
             // bundle would stay a folder.
             fs::remove_all(t.staging / "Klipo_klipo.bundle");
             put(t.staging / "Klipo_klipo.bundle", "file");
         }},
        {"folders nested too deeply",
         [](auto& t) {
             fs::path deep = t.staging / "Klipo_klipo.bundle";
             // The two levels of looks/deep install in the first test and forty must be refused;
             // the exact limit in between is not fixed here.
             for (int i = 0; i < 40; ++i) deep /= "d";
             fs::create_directories(deep);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp once, so that tree is removed first. The new one gets
        // another random root, and no case sees what an earlier one spoiled.
        TearDown();
        SetUp();
        c.spoil(*this);
        EXPECT_THROW(install(::geteuid() + static_cast<uid_t>(c.ownerOffset)), Failure);
        // A refusal has to leave the old engine whole, so install may not swap in entries it
        // accepted before it met the bad one.
        expectDestinationUnchanged();
    }
}

TEST_F(StagedEngineTest, RemovingATreeNeverFollowsItsLinks) {
    // The link points to a folder, so a removal that followed it would descend and delete
    // `secret`.
    fs::create_symlink(outside, destination / "Klipo_klipo.bundle" / "escape");
    FileDescriptor folder{::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    StagedEngine::removeTree(folder.fd, "Klipo_klipo.bundle");
    EXPECT_FALSE(fs::exists(destination / "Klipo_klipo.bundle"));
    EXPECT_EQ(contents(outside / "secret"), "secret");
}

// Mounts made from here on stay in this process: a mount namespace of its
// own whose mounts reach no other. False where mounts cannot be made.
bool privateMounts() {
    // The order matters: if unshare fails, && skips the remount, which would otherwise change
    // propagation in the namespace shared with other processes. MS_PRIVATE is needed because the
    // new namespace starts with copies of mounts that may still be shared. The static keeps the
    // first answer, so later calls do not unshare again.
    static const bool made =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

// A sweep run as root meets whatever was mounted inside a leftover: it
// empties none of it, a bind mount of its own file system included, and
// leaves the mount point.
TEST_F(StagedEngineTest, RemovingATreeNeverEntersAnotherMount) {
    if (!privateMounts()) GTEST_SKIP() << "mounts cannot be made here";
    struct Case {
        const char* what;
        const char* type;  // nullptr: a bind mount of `outside`
    };
    // A bind mount keeps the device number of its source, so comparing device numbers would tell
    // only the tmpfs apart from the tree around it.
    const Case cases[] = {{"a bind mount of the same file system", nullptr}, {"another file system", "tmpfs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path point = destination / "Klipo_klipo.bundle" / "deep" / "mounted";
        fs::create_directories(point);
        const bool bind = c.type == nullptr;
        ASSERT_EQ(::mount(bind ? outside.c_str() : "klipo-test", point.c_str(), bind ? nullptr : c.type,
                          bind ? MS_BIND : 0, nullptr),
                  0)
            << std::strerror(errno);
        // A new tmpfs is empty and needs a file to lose; through the bind mount, `outside/secret`
        // already shows up as `point/secret`.
        if (!bind) put(point / "secret", "on another file system");
        FileDescriptor folder{::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        StagedEngine::removeTree(folder.fd, "Klipo_klipo.bundle");
        EXPECT_EQ(contents(point / "secret"), bind ? "secret" : "on another file system");
        EXPECT_FALSE(fs::exists(destination / "Klipo_klipo.bundle" / "stale.md"));
        // Has to come before the second sweep and before TearDown, whose remove_all does not stop
        // at mounts. MNT_DETACH unhooks the mount even while something still uses it.
        ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        EXPECT_EQ(contents(outside / "secret"), "secret");
        // Unmounted, the rest goes.
        StagedEngine::removeTree(folder.fd, "Klipo_klipo.bundle");
        EXPECT_FALSE(fs::exists(destination / "Klipo_klipo.bundle"));
    }
}

}  // namespace klipo
