#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Another process holding `path` as a writer of ours does, until `release`
// is written to its pipe; or dying without letting go (kill -9).
struct OtherProcess {
    explicit OtherProcess(const fs::path& path) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ::flock(fd, LOCK_EX);
            char byte = 1;
            [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
            n = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(release[0]);
        releaseEnd = release[1];
    }
    ~OtherProcess() { kill(); }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(releaseEnd);
        pid = -1;
    }
    pid_t pid = -1;
    int releaseEnd = -1;
};

class HeldFiles : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   ("klipo-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(HeldFiles, OnlyHiddenFilesOfOursThatNobodyHoldsAreCleanedUp) {
    // What killed writers left: temporaries, export claims, a mix.
    // One name is too long to have a record beside it.
    for (const std::string& name : {std::string(".klipo-tmp-0123456789abcdef-composition.json"),
                                    std::string(".klipo-visual-demo.mp4"), std::string(".klipo-muxed-demo.mp4"),
                                    std::string(".klipo-audio-mix-X.m4a"), ".klipo-visual-" + std::string(236, 'x')})
        write(dir / name, "left by a killed writer");
    // Held by live writers: this process's own, and another process's.
    const HeldFile mine = HeldFile::create(dir / ".klipo-muxed-live.mp4");
    write(dir / ".klipo-visual-other.mp4", "another editor's frames");
    OtherProcess other(dir / ".klipo-visual-other.mp4");
    // Not ours, or not plain files.
    for (const char* name : {".composition.json.tmp-123", "demo.mp4", ".klipo"}) write(dir / name, "user's");
    fs::create_directory(dir / ".klipo-folder");
    write(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / ".klipo-tmp-link");
    ASSERT_EQ(::mkfifo((dir / ".klipo-tmp-fifo").c_str(), 0600), 0);

    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{".klipo-muxed-live.mp4", ".klipo-visual-other.mp4",
                                                  ".composition.json.tmp-123", "demo.mp4", ".klipo", ".klipo-folder",
                                                  "victim", ".klipo-tmp-link", ".klipo-tmp-fifo"}));
    EXPECT_EQ(read(dir / "victim"), "keep");

    // The other process dies without letting go: its claim is stale now.
    other.kill();
    removeStaleHiddenFiles(dir);
    EXPECT_FALSE(fs::exists(dir / ".klipo-visual-other.mp4"));
    EXPECT_TRUE(fs::exists(mine.path()));
}

TEST_F(HeldFiles, AClaimIsRefusedWhileHeldAndTakenOverOnceItsHolderDied) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    write(claim, "frames");
    {
        OtherProcess holder(claim);
        try {
            HeldFile::create(claim, true);
            ADD_FAILURE() << "taken while held";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
        EXPECT_EQ(read(claim), "frames");
    }
    HeldFile taken = HeldFile::create(claim, true);
    EXPECT_EQ(read(claim), "");
    // Without reclaiming, a name that exists is never taken.
    EXPECT_THROW(HeldFile::create(claim), fs::filesystem_error);
}

TEST_F(HeldFiles, ALinkOrFifoAtAClaimIsNeverTakenNorFollowed) {
    write(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / ".klipo-visual-demo.mp4");
    ASSERT_EQ(::mkfifo((dir / ".klipo-muxed-demo.mp4").c_str(), 0600), 0);
    EXPECT_THROW(HeldFile::create(dir / ".klipo-visual-demo.mp4", true), fs::filesystem_error);
    EXPECT_THROW(HeldFile::create(dir / ".klipo-muxed-demo.mp4", true), fs::filesystem_error);
    EXPECT_EQ(read(dir / "victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / ".klipo-visual-demo.mp4"));
}

TEST_F(HeldFiles, ATemporaryGoesUnlessCommittedAndACommitKeepsTheOldPermissions) {
    write(dir / "demo.mp4", "old");
    fs::permissions(dir / "demo.mp4", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::path gone;
    {
        HeldFile temp = HeldFile::beside(dir / "demo.mp4");
        gone = temp.path();
        EXPECT_TRUE(gone.filename().string().starts_with(".klipo-tmp-"));
        EXPECT_TRUE(gone.filename().string().ends_with("-demo.mp4"));
    }
    EXPECT_FALSE(fs::exists(gone));

    HeldFile temp = HeldFile::beside(dir / "demo.mp4");
    write(temp.path(), "new");
    temp.commitTo(dir / "demo.mp4");
    EXPECT_EQ(read(dir / "demo.mp4"), "new");
    EXPECT_EQ(permissionsOf(dir / "demo.mp4"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"demo.mp4"});
}

TEST_F(HeldFiles, ACommitGivesTheOldPermissionsToTheFileAMoveLeftAtTheHeldName) {
    write(dir / "demo.mp4", "the user's movie");
    fs::permissions(dir / "demo.mp4", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    HeldFile held = HeldFile::create(dir / ".klipo-muxed-demo.mp4");
    write(dir / "frames.mp4", "frames");
    fs::permissions(dir / "frames.mp4", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    moveFileReplacing(dir / "frames.mp4", held.path());
    held.commitTo(dir / "demo.mp4");
    EXPECT_EQ(read(dir / "demo.mp4"), "frames");
    EXPECT_EQ(permissionsOf(dir / "demo.mp4"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"demo.mp4"});
}

TEST_F(HeldFiles, AtomicWritesRefuseReadOnlyFilesAndNameTheDocumentNotTheTemporary) {
    const fs::path document = dir / "composition.json";
    write(document, "{}");
    fs::permissions(document, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    try {
        writeFileAtomically(document, "{\"changed\": true}");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "\"composition.json\" is read-only.");
    }
    EXPECT_EQ(read(document), "{}");
    EXPECT_EQ(permissionsOf(document), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // A folder the temporary cannot be made in: the error names the document.
    const fs::path elsewhere = dir / "gone" / "composition.json";
    try {
        writeFileAtomically(elsewhere, "{}");
        ADD_FAILURE() << "written without a folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), elsewhere);
        EXPECT_EQ(std::string(error.what()).find(".tmp"), std::string::npos) << error.what();
    }
}

TEST_F(HeldFiles, AnAtomicWriteClearsWhatKilledWritesLeftBesideIt) {
    write(dir / ".klipo-tmp-00000000deadbeef-composition.json", "torn");
    write(dir / ".klipo-tmp-00000000deadbeef-other.json", "torn too");
    writeFileAtomically(dir / "composition.json", "{}");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
}

// A file system whose flock fails as NFS without a lock service does.
int noLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

// How the records name this machine: its id and its name.
std::string thisHost() {
    std::string id;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (!id.empty()) break;
        id = read(path);
        while (!id.empty() && id.back() == '\n') id.pop_back();
    }
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return (id.empty() ? "-" : id) + "@" + name;
}

std::string thisBoot() {
    std::string id = read("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

// The id of a process that has ended and been reaped.
pid_t goneProcess() {
    pid_t pid = -1;
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr), 0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class UnlockableFolder : public HeldFiles {
protected:
    void SetUp() override {
        HeldFiles::SetUp();
        setFileLockFunctionForTesting(noLocks);
    }
    void TearDown() override {
        setFileLockFunctionForTesting(nullptr);
        HeldFiles::TearDown();
    }
};

TEST_F(UnlockableFolder, SavesSucceedLeavingNoHiddenFileAndTheFolderIsNamedOnce) {
    const fs::path document = dir / "composition.json";
    ::testing::internal::CaptureStderr();
    writeFileAtomically(document, "{}");
    fs::permissions(document, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    writeFileAtomically(document, "{\"saved\": 2}");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(document), "{\"saved\": 2}");
    EXPECT_EQ(permissionsOf(document), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
    EXPECT_EQ(count(said, "cannot be locked"), 1u) << said;
    EXPECT_NE(said.find(dir.string()), std::string::npos) << said;

    // Held, it keeps a record of its writer that a clean-up respects; both
    // go with it.
    {
        const HeldFile temp = HeldFile::beside(document);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir).size(), 3u);
        EXPECT_TRUE(fs::exists(temp.path()));
    }
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
}

// How records name a writer's pid namespace: the inode of its namespace.
std::string thisPidNamespace() {
    struct stat info {};
    return ::stat("/proc/self/ns/pid", &info) == 0 ? std::to_string(info.st_ino) : "-";
}

// A folder where flock works, or one without locks (a share can be mounted
// both ways at once, so a clean-up on either side meets the other's files).
struct LockWorld {
    const char* name;
    FileLockFunction lock;  // nullptr: flock itself
};

void PrintTo(const LockWorld& world, std::ostream* out) { *out << world.name; }

class ClaimRecords : public HeldFiles, public ::testing::WithParamInterface<LockWorld> {
protected:
    void SetUp() override {
        HeldFiles::SetUp();
        setFileLockFunctionForTesting(GetParam().lock);
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        setFileLockFunctionForTesting(nullptr);
        HeldFiles::TearDown();
    }
    bool locksWork() const { return GetParam().lock == nullptr; }
};

INSTANTIATE_TEST_SUITE_P(Folders, ClaimRecords,
                         ::testing::Values(LockWorld{"WithLocks", nullptr}, LockWorld{"WithoutLocks", noLocks}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel's first pid namespace: from there every other one is seen, so a
// namespace with no process left is one that ended.
constexpr const char* kInitialPidNamespace = "4026531836";

// A record's writer never held its file's lock (its locks failed), so only
// its life speaks for it, whether or not the clean-up's locks work: a
// process id of its pid namespace that no longer exists there, or an
// earlier boot, tells it gone. Without a record, only the lock can judge.
TEST_P(ClaimRecords, AClaimIsTakenOverOnlyOnceTheWriterItsRecordNamesIsGone) {
    struct Case {
        const char* writer;
        std::string record;  // none: no record at all
        bool stale;
    };
    const std::string host = thisHost(), boot = thisBoot(), ns = thisPidNamespace();
    const std::string live = std::to_string(::getppid()), ended = std::to_string(goneProcess());
    ASSERT_NE(ns, "-");
    // Where no process of a namespace is seen, only the first namespace
    // knows it ended.
    const bool namespacesSeen = ns == kInitialPidNamespace;
    const Case cases[] = {
        {"a live process here", host + " " + boot + " " + live + " " + ns + "\n", false},
        {"a process that ended", host + " " + boot + " " + ended + " " + ns + "\n", true},
        // Written before records named the namespace.
        {"a live process, without a namespace", host + " " + boot + " " + live + "\n", false},
        {"a process that ended, without a namespace", host + " " + boot + " " + ended + "\n", true},
        {"a process of an earlier boot", host + " 00000000-0000-0000-0000-000000000000 " + live + " " + ns, true},
        {"a writer that could not tell its boot", host + " - " + ended + " " + ns + "\n", false},
        {"a writer that could not tell its boot, without a namespace", host + " - " + ended + "\n", false},
        {"a writer that could not tell its boot, naming a live process", host + " - " + live + " " + ns + "\n",
         false},
        // A sandbox gets a new pid namespace at each start; these have no
        // process left (the namespace was never there).
        {"another pid namespace, ended", host + " " + boot + " " + ended + " 1" + ns + "\n", namespacesSeen},
        {"another pid namespace, whose id a live process has here", host + " " + boot + " " + live + " 4026599999\n",
         namespacesSeen},
        {"a writer that could not tell its pid namespace", host + " " + boot + " " + ended + " -\n", false},
        {"another machine", "elsewhere.example " + boot + " " + ended + " " + ns, false},
        {"another container of this machine's image",
         host.substr(0, host.find('@')) + "@elsewhere " + boot + " " + ended + " " + ns, false},
        {"an unreadable record", "torn", false},
        // Only the lock can judge it: without locks it stays.
        {"no record", "", locksWork()},
    };
    ASSERT_NE(ns, "4026599999");
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        fs::remove(claim);
        fs::remove(record);
        write(claim, "frames");
        if (!c.record.empty()) write(record, c.record);
        const std::set<std::string> before = namesIn(dir);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir), c.stale ? std::set<std::string>{} : before);

        write(claim, "frames");
        if (!c.record.empty()) write(record, c.record);
        try {
            HeldFile taken = HeldFile::create(claim, true);
            EXPECT_TRUE(c.stale) << "taken from a live writer";
            EXPECT_EQ(read(claim), "");
            // Where locks work the lock speaks for the new writer; elsewhere
            // its record, naming its namespace.
            if (locksWork())
                EXPECT_EQ(namesIn(dir), std::set<std::string>{claim.filename().string()});
            else
                EXPECT_EQ(read(record), fmt::format("{} {} {} {}\n", host, boot, ::getpid(), ns));
        } catch (const fs::filesystem_error& error) {
            EXPECT_FALSE(c.stale) << error.what();
            EXPECT_EQ(error.code(), std::errc::file_exists);
            EXPECT_EQ(read(claim), "frames");
        }
        // A live writer holding the file keeps it, whatever its record says.
        if (!locksWork()) continue;
        fs::remove(claim);
        fs::remove(record);
        write(claim, "frames");
        if (!c.record.empty()) write(record, c.record);
        OtherProcess holder(claim);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir), before);
        EXPECT_THROW(HeldFile::create(claim, true), fs::filesystem_error);
        EXPECT_EQ(read(claim), "frames");
    }

    // A record whose file was never made goes once its writer is gone.
    fs::remove(claim);
    write(record, host + " " + boot + " " + live + " " + ns);
    removeStaleHiddenFiles(dir);
    EXPECT_TRUE(fs::exists(record));
    write(record, host + " " + boot + " " + ended + " 4026599999");
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(fs::exists(record), !namespacesSeen);
    write(record, host + " " + boot + " " + ended + " " + ns);
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{});
}

// A process alone in a pid namespace of its own (a sandbox), where it is
// process 1, until its pipe closes; none where namespaces cannot be made.
struct SandboxedProcess {
    SandboxedProcess() {
        int release[2];
        if (::pipe2(release, O_CLOEXEC) != 0) return;
        for (const long flags : {long(CLONE_NEWPID), long(CLONE_NEWPID | CLONE_NEWUSER)}) {
            pid = pid_t(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
            if (pid == 0) {
                char byte = 0;
                ::close(release[1]);
                [[maybe_unused]] const ssize_t n = ::read(release[0], &byte, 1);
                ::_exit(0);
            }
            if (pid > 0) break;
        }
        ::close(release[0]);
        releaseEnd = release[1];
        struct stat info {};
        if (pid > 0 && ::stat(fmt::format("/proc/{}/ns/pid", pid).c_str(), &info) == 0)
            pidNamespace = std::to_string(info.st_ino);
    }
    ~SandboxedProcess() { end(); }
    void end() {
        if (releaseEnd >= 0) ::close(releaseEnd);
        releaseEnd = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
    int releaseEnd = -1;
    std::string pidNamespace;
};

// A writer in a sandbox whose locks fail (a share mounted without locks
// there) keeps its claim from a clean-up outside whose locks work, which
// finds the file's lock free: its record names its namespace and its id
// there, and the process is still there. Once it died, the claim is free.
TEST_P(ClaimRecords, ASandboxedWritersClaimIsKeptWhileItLives) {
    SandboxedProcess writer;
    if (writer.pid <= 0 || writer.pidNamespace.empty()) GTEST_SKIP() << "no pid namespace can be made here";
    ASSERT_NE(writer.pidNamespace, thisPidNamespace());
    const fs::path claim = dir / ".klipo-visual-E.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-E.mp4";
    const std::string host = thisHost(), boot = thisBoot();
    // Its pid there is 1; no process 2 lives there.
    for (const auto& [id, alive] : {std::pair{"1", true}, std::pair{"2", false}}) {
        SCOPED_TRACE(id);
        write(claim, "frames");
        write(record, host + " " + boot + " " + id + " " + writer.pidNamespace + "\n");
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(fs::exists(claim), alive);
        EXPECT_EQ(fs::exists(record), alive);
        if (alive) {
            EXPECT_THROW(HeldFile::create(claim, true), fs::filesystem_error);
            EXPECT_EQ(read(claim), "frames");
        }
        fs::remove(claim);
        fs::remove(record);
    }
    const std::string gone = writer.pidNamespace;
    writer.end();
    if (thisPidNamespace() != kInitialPidNamespace) return;
    write(claim, "frames");
    write(record, host + " " + boot + " 1 " + gone + "\n");
    HeldFile taken = HeldFile::create(claim, true);
    EXPECT_EQ(read(claim), "");
}

// What a writer does between a clean-up's judgement and its removal: it
// takes the name (the stale file and record go, as another clean-up would
// remove them, and its own record and file are made).
fs::path replacedClaim;
void anotherWriterTakesTheName(const fs::path& path) {
    if (path != replacedClaim) return;
    setBeforeStaleRemovalForTesting(nullptr);
    const fs::path record = path.parent_path() / (".klipo-holder-" + path.filename().string());
    fs::remove(path);
    fs::remove(record);
    write(record, thisHost() + " " + thisBoot() + " " + std::to_string(::getppid()) + " " + thisPidNamespace() + "\n");
    write(path, "the new writer's frames");
}

TEST_P(ClaimRecords, AFileMadeUnderTheNameAfterTheJudgementSurvivesItsRemoval) {
    struct Situation {
        const char* what;
        bool fileLeft;   // the killed writer's file is there, not only its record
        bool reclaiming; // a writer takes the name over rather than a sweep
    };
    std::vector<Situation> situations{{"a sweep of the folder", true, false},
                                      {"a writer reclaiming the name", true, true}};
    // Only a writer without locks looks at a record when the name is free.
    if (!locksWork()) situations.push_back({"a writer meeting a record without its file", false, true});
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    const std::string goneWriter = thisHost() + " " + thisBoot() + " " + std::to_string(goneProcess()) + " " +
                                   thisPidNamespace() + "\n";
    replacedClaim = claim;
    for (const Situation& s : situations) {
        SCOPED_TRACE(s.what);
        fs::remove(claim);
        fs::remove(record);
        if (s.fileLeft) write(claim, "a killed writer's frames");
        write(record, goneWriter);
        setBeforeStaleRemovalForTesting(anotherWriterTakesTheName);
        if (s.reclaiming)
            EXPECT_THROW(HeldFile::create(claim, true), fs::filesystem_error);
        else
            removeStaleHiddenFiles(dir);
        setBeforeStaleRemovalForTesting(nullptr);
        EXPECT_EQ(read(claim), "the new writer's frames");
        EXPECT_TRUE(fs::exists(record));
    }
}

// NFS turns flock into a POSIX lock, and an exclusive one needs a
// descriptor open for writing.
int nfsLocks(int fd, int operation) {
    if ((operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, operation);
}

class NfsLikeFolder : public HeldFiles {
protected:
    void SetUp() override {
        HeldFiles::SetUp();
        setFileLockFunctionForTesting(nfsLocks);
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        setFileLockFunctionForTesting(nullptr);
        HeldFiles::TearDown();
    }
};

TEST_F(NfsLikeFolder, LeftoversAreSweptThoughExclusiveLocksNeedAWritableDescriptor) {
    write(dir / ".klipo-tmp-00000000deadbeef-composition.json", "torn");
    write(dir / ".klipo-visual-other.mp4", "another editor's frames");
    {
        OtherProcess other(dir / ".klipo-visual-other.mp4");
        writeFileAtomically(dir / "composition.json", "{}");
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"composition.json", ".klipo-visual-other.mp4"}));
        EXPECT_THROW(HeldFile::create(dir / ".klipo-visual-other.mp4", true), fs::filesystem_error);
    }
    HeldFile taken = HeldFile::create(dir / ".klipo-visual-other.mp4", true);
    EXPECT_EQ(read(taken.path()), "");
    // The writer's own lock works there: it keeps no record, and no folder
    // is said to be unlockable.
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"composition.json", ".klipo-visual-other.mp4"}));
}

// A file put in another's place passes for it on size and modification time
// alone: replaced within one tick at the same size, or copied over with its
// time kept (`cp -p`, which writes into the file there). Its stamp tells.
TEST(FileStamps, AFileReplacedAtTheSameSizeAndTimeIsAnotherStamp) {
    const fs::path dir = fs::temp_directory_path() / ("klipo-file-stamps-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path photo = dir / "photo.jpg", copy = dir / "copy.jpg";
    struct Case {
        const char* what;
        void (*replace)(const fs::path& photo, const fs::path& copy);
    };
    const Case cases[] = {
        {"renamed over it",
         [](const fs::path& photo, const fs::path& copy) {
             write(copy, "new!");
             fs::last_write_time(copy, fs::last_write_time(photo));
             fs::rename(copy, photo);
         }},
        {"copied into it, its time kept",
         [](const fs::path& photo, const fs::path& copy) {
             write(copy, "new!");
             const auto time = fs::last_write_time(photo);
             fs::copy_file(copy, photo, fs::copy_options::overwrite_existing);
             fs::last_write_time(photo, time);
         }},
    };
    for (const Case& c : cases) {
        write(photo, "old!");
        const FileStamp before = FileStamp::of(photo);
        EXPECT_TRUE(before.modified) << c.what;
        EXPECT_TRUE(before.unchanged()) << c.what;
        // The status change time counts in the clock's coarse ticks: the
        // change comes a tick after the stamp, as any later save does.
        timespec now{};
        do ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        while (std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec <= before.changedNs);
        c.replace(photo, copy);
        const FileStamp after = FileStamp::of(photo);
        EXPECT_EQ(after.size, before.size) << c.what;
        EXPECT_EQ(after.modified, before.modified) << c.what;
        EXPECT_NE(after, before) << c.what;
        EXPECT_FALSE(before.unchanged()) << c.what;
    }
    EXPECT_FALSE(FileStamp::of(dir).modified) << "a folder is no file";
    EXPECT_EQ(FileStamp::of(dir / "missing.jpg"), (FileStamp{dir / "missing.jpg", std::nullopt, 0}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
