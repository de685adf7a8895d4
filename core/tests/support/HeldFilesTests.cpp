#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sched.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"
#include "core/tests/support/FileTesting.hpp"
#include "core/tests/support/LogLinesTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

using testing::namesIn;
using testing::permissionsOf;
using testing::read;
using testing::write;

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

// Runs `body` in a process forked from this one, which ends with the status
// `body` returns and runs no destructors, as a process ended at once does.
// That status, or -1 when the process did not end so.
int inChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class HeldFiles : public testing::FolderPerTest {
protected:
    HeldFiles() : FolderPerTest("klipo-held-files-") {}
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

// When the process `process` ("self", or an id) started, as its record
// tells it: field 22 of its stat, after its name in parentheses, which may
// hold any character. "-" where it cannot be read. The tests run in the
// kernel's own time namespace, where that is the kernel's count.
std::string startOf(const std::string& process) {
    const std::string stat = read("/proc/" + process + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return "-";
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int at = 3; at <= 22 && fields >> field; ++at) {
    }
    return fields ? field : "-";
}

// The record `text` of a writer, naming the process `pid` in its stead:
// where the record tells when its writer started, when that one did.
std::string withProcess(const std::string& text, const std::string& pid) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    words[2] = pid;
    if (words.size() >= 8) words[7] = startOf(pid);
    std::string out = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) out += " " + words[i];
    return out + "\n";
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The extended attribute in which a file made where locks fail carries the
// token its record names it by.
constexpr const char* kTokenAttribute = "user.klipo.holder";

// The token the file open at `fd` carries; "-" for none.
std::string tokenOf(int fd) {
    char token[64];
    const ssize_t length = ::fgetxattr(fd, kTokenAttribute, token, sizeof token);
    return length > 0 ? std::string(token, std::size_t(length)) : "-";
}

std::string tokenAt(const fs::path& path) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    return tokenOf(file.fd);
}

// Gives the file at `path` the token `token`, as its writer does where locks
// fail; whether the file system keeps it.
bool giveToken(const fs::path& path, const std::string& token) {
    return ::setxattr(path.c_str(), kTokenAttribute, token.data(), token.size(), 0) == 0;
}

// System calls refused, each with its error.
using Refusals = std::vector<std::pair<int, int>>;

// Refuses `calls` to this process from now on, as a file system or a
// sandbox without them does; whether it could.
bool refuse(const Refusals& calls) {
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const auto& [call, error] : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | unsigned(error)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The ways a record may name its file, strongest first.
constexpr FileIdentity kWays[] = {FileIdentity::token, FileIdentity::handle, FileIdentity::birth,
                                  FileIdentity::inode};

const char* nameOf(FileIdentity way) {
    switch (way) {
    case FileIdentity::token: return "token";
    case FileIdentity::handle: return "handle";
    case FileIdentity::birth: return "inode and birth time";
    case FileIdentity::inode: return "inode";
    case FileIdentity::none: break;
    }
    return "nothing";
}

// The word by which the record `text` names its file, its seventh; empty
// where it has none.
std::string namedIn(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    for (int at = 0; at < 7 && words >> word; ++at) {
    }
    return words ? word : std::string();
}

// The way the record `text` names its file.
FileIdentity wayNamedIn(const std::string& text) {
    const std::string word = namedIn(text);
    if (word.starts_with("handle:")) return FileIdentity::handle;
    if (word.starts_with("born:")) return FileIdentity::birth;
    if (word.size() == 32) return FileIdentity::token;
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) return FileIdentity::inode;
    return FileIdentity::none;
}

// A file system that offers no way stronger than `way` to name a file, while
// this lives.
struct OfferedWays {
    explicit OfferedWays(FileIdentity way) { setStrongestFileIdentityForTesting(way); }
    ~OfferedWays() { setStrongestFileIdentityForTesting(FileIdentity::token); }
    OfferedWays(const OfferedWays&) = delete;
    OfferedWays& operator=(const OfferedWays&) = delete;
};

// Leaves what a writer whose locks fail leaves when it is killed while it
// holds `claim`: its file and its record. It runs in a process of its own,
// refused `refusals`. 0, 2 where it could not be refused them, or 1.
int leaveKilledWriter(const fs::path& claim, const Refusals& refusals = {}) {
    return inChild([&] {
        setFileLockFunctionForTesting(noLocks);
        if (!refusals.empty() && !refuse(refusals)) return 2;
        try {
            const HeldFile held = HeldFile::create(claim);
            write(held.path(), "frames");
            ::_exit(0);
        } catch (const fs::filesystem_error&) {
            return 1;
        }
    });
}

// The strongest way a writer names its file in `folder`, offered no way
// stronger than `limit`: the file system may offer fewer.
FileIdentity wayOfferedIn(const fs::path& folder, FileIdentity limit) {
    const fs::path claim = folder / ".klipo-visual-probe.mp4";
    const fs::path record = folder / ".klipo-holder-.klipo-visual-probe.mp4";
    const OfferedWays offered(limit);
    const FileIdentity way = leaveKilledWriter(claim) == 0 ? wayNamedIn(read(record)) : FileIdentity::none;
    fs::remove(claim);
    fs::remove(record);
    return way;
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
    testing::captureStandardError();
    writeFileAtomically(document, "{}");
    fs::permissions(document, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    writeFileAtomically(document, "{\"saved\": 2}");
    const std::string said = testing::capturedStandardError();
    EXPECT_EQ(read(document), "{\"saved\": 2}");
    EXPECT_EQ(permissionsOf(document), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});
    EXPECT_EQ(count(said, "cannot be locked"), 1u) << said;
    EXPECT_NE(said.find(dir.string()), std::string::npos) << said;
    EXPECT_EQ(tokenAt(document), "-");

    // Held, it keeps a record of its writer that a clean-up respects, naming
    // it by the token it carries (where files carry none, otherwise); both go
    // with it.
    {
        const HeldFile temp = HeldFile::beside(document);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir).size(), 3u);
        EXPECT_TRUE(fs::exists(temp.path()));
        const std::string record = read(dir / (".klipo-holder-" + temp.path().filename().string()));
        if (tokenOf(temp.fd()) != "-") {
            EXPECT_EQ(namedIn(record), tokenOf(temp.fd())) << record;
        } else {
            EXPECT_NE(wayNamedIn(record), FileIdentity::none) << record;
        }
    }
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"});

    // A file let go of, committed as above or released, carries no token.
    HeldFile released = HeldFile::create(dir / ".klipo-carrier-clip.mov");
    released.release();
    EXPECT_EQ(tokenAt(dir / ".klipo-carrier-clip.mov"), "-");
}

// The line naming the folder keeps no save waiting on a standard error
// nobody reads, and comes once it is read again.
TEST_F(UnlockableFolder, ASaveSaysTheFolderWithoutWaitingOnAStalledStandardError) {
    const fs::path document = dir / "composition.json";
    testing::StalledStream stderrStalled(STDERR_FILENO);
    const bool returned = stderrStalled.returns([&] { writeFileAtomically(document, "{}"); });
    const std::string said = stderrStalled.resume();
    EXPECT_TRUE(returned) << "the save waited";
    EXPECT_EQ(read(document), "{}");
    EXPECT_EQ(count(said, "cannot be locked"), 1u) << said;
    EXPECT_NE(said.find(dir.string()), std::string::npos) << said;
}

// Where locks fail: what a record names, and what is left of a writer killed.
class RecordedFiles : public UnlockableFolder {
protected:
    void SetUp() override {
        UnlockableFolder::SetUp();
        testing::captureStandardError();
    }
    void TearDown() override {
        testing::capturedStandardError();
        UnlockableFolder::TearDown();
    }
};

// A gone writer's record speaks for the file at its name only as the
// clean-up can tell that file: in the way the record names it, where the
// clean-up's file system offers that way (a sandbox may be refused what its
// host is not), and by its inode alone, as records of earlier versions name
// files too, only where it offers no stronger way. What it cannot tell
// stays, as a file without a record does.
TEST_F(RecordedFiles, ARecordSpeaksForItsFileOnlyAsTheCleanUpCanTellThatFile) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    std::map<FileIdentity, FileIdentity> strongestOffered;
    for (const FileIdentity way : kWays) strongestOffered[way] = wayOfferedIn(dir, way);
    for (const FileIdentity writer : kWays)
        for (const FileIdentity cleanUp : kWays) {
            SCOPED_TRACE(fmt::format("named by {}, judged by {} at best", nameOf(writer), nameOf(cleanUp)));
            std::optional<OfferedWays> offered(std::in_place, writer);
            ASSERT_EQ(leaveKilledWriter(claim), 0);
            const FileIdentity named = wayNamedIn(read(record));
            offered.reset();
            offered.emplace(cleanUp);
            removeStaleHiddenFiles(dir);
            const bool told =
                named >= cleanUp && (named != FileIdentity::inode || strongestOffered[cleanUp] == FileIdentity::inode);
            EXPECT_EQ(namesIn(dir).empty(), told) << read(record);
            fs::remove(claim);
            fs::remove(record);
        }
}

// A file system may refuse what the stronger ways need, and a sandbox may be
// refused it where its host is not: a writer refused attributes names its
// file by its handle, which a clean-up outside tells; one refused
// attributes, handles and birth times names it by its inode, which a
// clean-up refused the same tells, and one offered more does not.
TEST_F(RecordedFiles, AKilledWritersFileGoesThoughAttributesHandlesAndBirthTimesAreRefused) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    const Refusals noAttributes{{__NR_fsetxattr, EOPNOTSUPP}, {__NR_fgetxattr, EOPNOTSUPP},
                                {__NR_fremovexattr, EOPNOTSUPP}};
    Refusals nothing = noAttributes;
    // Without statx the C library stats the file, which tells no birth time.
    nothing.insert(nothing.end(), {{__NR_name_to_handle_at, EOPNOTSUPP}, {__NR_statx, ENOSYS}});
    // Unless this file system offers none but the inode either.
    const bool moreThanTheInode = wayOfferedIn(dir, FileIdentity::token) != FileIdentity::inode;
    const int status = leaveKilledWriter(claim, noAttributes);
    if (status == 2) GTEST_SKIP() << "system calls cannot be refused here";
    ASSERT_EQ(status, 0);
    const FileIdentity named = wayNamedIn(read(record));
    EXPECT_NE(named, FileIdentity::token);
    EXPECT_NE(named, FileIdentity::none);
    EXPECT_EQ(tokenAt(claim), "-");
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir).empty(), named != FileIdentity::inode || !moreThanTheInode);
    fs::remove(claim);
    fs::remove(record);

    ASSERT_EQ(leaveKilledWriter(claim, nothing), 0);
    EXPECT_EQ(wayNamedIn(read(record)), FileIdentity::inode) << read(record);
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir).empty(), !moreThanTheInode);
    EXPECT_EQ(inChild([&] {
                  if (!refuse(nothing)) return 1;
                  removeStaleHiddenFiles(dir);
                  return 0;
              }),
              0);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{});
}

// A commit whose rename fails leaves the file held and named by its record
// as before: killed then, its writer leaves nothing that a clean-up keeps;
// going on, it commits the file, which carries no token then.
TEST_F(RecordedFiles, AFileWhoseCommitFailedIsStillNamedByItsRecord) {
    const fs::path claim = dir / ".klipo-muxed-E.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-muxed-E.mp4";
    const fs::path nowhere = dir / "gone" / "E.mp4";
    const int status = inChild([&] {
        HeldFile held = HeldFile::create(claim);
        write(held.path(), "frames");
        try {
            held.commitTo(nowhere);
            return 1;
        } catch (const fs::filesystem_error&) {
            // Killed: nothing of its own goes.
            ::_exit(0);
        }
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(namesIn(dir), (std::set<std::string>{claim.filename().string(), record.filename().string()}));
    if (wayNamedIn(read(record)) == FileIdentity::token) {
        EXPECT_EQ(namedIn(read(record)), tokenAt(claim)) << read(record);
    }
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{});

    HeldFile held = HeldFile::create(claim);
    write(held.path(), "frames");
    EXPECT_THROW(held.commitTo(nowhere), fs::filesystem_error);
    held.commitTo(dir / "E.mp4");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"E.mp4"});
    EXPECT_EQ(read(dir / "E.mp4"), "frames");
    EXPECT_EQ(tokenAt(dir / "E.mp4"), "-");
}

// A record names its file by its inode and birth time only once the file
// system's clock, which may stamp only every few milliseconds, has passed
// that birth time: a file made later, as one given its inode once it went,
// is born later, however soon.
TEST_F(RecordedFiles, AFileNamedByItsBirthTimeIsBornBeforeAnyFileMadeOnceItIsHeld) {
    const fs::path claim = dir / ".klipo-visual-E.mp4";
    if (wayOfferedIn(dir, FileIdentity::birth) != FileIdentity::birth) GTEST_SKIP() << "no birth times here";
    const OfferedWays offered(FileIdentity::birth);
    for (int run = 0; run < 20; ++run) {
        const HeldFile held = HeldFile::create(claim);
        const std::string text = read(dir / ".klipo-holder-.klipo-visual-E.mp4");
        ASSERT_EQ(wayNamedIn(text), FileIdentity::birth) << text;
        const FileDescriptor next{::open((dir / "next").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        struct statx later {};
        ASSERT_EQ(::statx(next.fd, "", AT_EMPTY_PATH, STATX_BTIME, &later), 0);
        const std::string word = namedIn(text);
        const std::string named = word.substr(word.find_last_of(':') + 1);
        using Time = std::pair<long long, long long>;
        const Time born{std::stoll(named.substr(0, named.find('.'))), std::stoll(named.substr(named.find('.') + 1))};
        EXPECT_GT(Time(later.stx_btime.tv_sec, later.stx_btime.tv_nsec), born) << named;
        fs::remove(dir / "next");
    }
}

// A file no record could name would stand for good once its writer died,
// where locks fail: it is not made, and nothing is left.
TEST_F(RecordedFiles, AFileItsRecordCannotNameIsNotMade) {
    {
        const OfferedWays offered(FileIdentity::none);
        EXPECT_THROW(HeldFile::create(dir / ".klipo-visual-E.mp4"), fs::filesystem_error);
        EXPECT_EQ(namesIn(dir), std::set<std::string>{});
    }
    EXPECT_NO_THROW(HeldFile::create(dir / ".klipo-visual-E.mp4"));
}

// How records name a writer's pid namespace: the inode of its namespace.
std::string thisPidNamespace() {
    struct stat info {};
    return ::stat("/proc/self/ns/pid", &info) == 0 ? std::to_string(info.st_ino) : "-";
}

std::string thisUserNamespace() {
    struct stat info {};
    return ::stat("/proc/self/ns/user", &info) == 0 ? std::to_string(info.st_ino) : "-";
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
        testing::captureStandardError();
    }
    void TearDown() override {
        testing::capturedStandardError();
        setFileLockFunctionForTesting(nullptr);
        HeldFiles::TearDown();
    }
    bool locksWork() const { return GetParam().lock == nullptr; }
    // Whether files here carry the token a record names them by: where they
    // cannot, no record speaks for a file.
    bool tokensKept() const {
        write(dir / "scratch", "");
        const bool kept = giveToken(dir / "scratch", std::string(32, '0'));
        fs::remove(dir / "scratch");
        return kept;
    }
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
// earlier boot, tells it gone. It speaks only for the file that carries the
// token it names; any other, as one without a record, only the lock can
// judge.
TEST_P(ClaimRecords, AClaimIsTakenOverOnlyOnceTheWriterItsRecordNamesIsGone) {
    struct Case {
        const char* writer;
        std::string record;  // none: no record at all; "{inode}" stands for the claim's
        bool gone;           // its writer is surely gone
        bool namesClaim;     // by the token the claim carries, or its inode
    };
    const std::string host = thisHost(), boot = thisBoot(), ns = thisPidNamespace();
    const std::string live = std::to_string(::getppid()), ended = std::to_string(goneProcess());
    ASSERT_NE(ns, "-");
    const std::string token = "0123456789abcdef0123456789abcdef";
    // As a writer of this version records `writer`, naming the file by
    // `file`, and when it started, `start`; one of the version before tells
    // no start.
    const auto recordedSince = [&](const std::string& writer, const std::string& file, const std::string& start) {
        return writer + " " + std::to_string(::getuid()) + " " + thisUserNamespace() + " " + file +
               (start.empty() ? "" : " " + start) + "\n";
    };
    const auto recorded = [&](const std::string& writer, const std::string& file) {
        return recordedSince(writer, file, "");
    };
    const auto naming = [&](const std::string& writer) { return recorded(writer, token); };
    const auto since = [&](const std::string& writer, const std::string& start) {
        return recordedSince(writer, token, start);
    };
    const std::string liveStart = startOf(live);
    ASSERT_GT(std::stoll(liveStart), 0);
    const std::string before = std::to_string(std::stoll(liveStart) - 1);
    // Where no process of a namespace is seen, only the first namespace
    // knows it ended.
    const bool namespacesSeen = ns == kInitialPidNamespace;
    // A file system offering nothing but the inode (ramfs) is told by it.
    const bool byInode = wayOfferedIn(dir, FileIdentity::token) == FileIdentity::inode;
    const Case cases[] = {
        // A record telling when its writer started does not take a process
        // given the writer's id since for it.
        {"a live process here, started when the record says",
         since(host + " " + boot + " " + live + " " + ns, liveStart), false, true},
        {"a process whose id a live one was given since",
         since(host + " " + boot + " " + live + " " + ns, before), true, true},
        {"a process that ended, telling when it started", since(host + " " + boot + " " + ended + " " + ns, liveStart),
         true, true},
        {"a live process that could not tell when it started", since(host + " " + boot + " " + live + " " + ns, "-"),
         false, true},
        {"a process that ended, telling when it started in no form we know",
         since(host + " " + boot + " " + ended + " " + ns, "soon"), false, true},
        // Records of the version before tell no start: a process with the
        // writer's id stands for it.
        {"a live process here", naming(host + " " + boot + " " + live + " " + ns), false, true},
        {"a process that ended", naming(host + " " + boot + " " + ended + " " + ns), true, true},
        {"a process that ended, naming another file",
         recorded(host + " " + boot + " " + ended + " " + ns, "fedcba9876543210fedcba9876543210"), true, false},
        {"a process that ended before it named its file", recorded(host + " " + boot + " " + ended + " " + ns, "-"),
         true, false},
        // Written before records named the file by a token: by its inode,
        // or not at all, nor the user or the namespace.
        {"a process that ended, naming the file by its inode",
         recorded(host + " " + boot + " " + ended + " " + ns, "{inode}"), true, byInode},
        {"a process that ended, naming no file", host + " " + boot + " " + ended + " " + ns + "\n", true, false},
        {"a live process, without a namespace", host + " " + boot + " " + live + "\n", false, false},
        {"a process that ended, without a namespace", host + " " + boot + " " + ended + "\n", true, false},
        {"a process of an earlier boot", naming(host + " 00000000-0000-0000-0000-000000000000 " + live + " " + ns),
         true, true},
        {"a writer that could not tell its boot", naming(host + " - " + ended + " " + ns), false, true},
        {"a writer that could not tell its boot, without a namespace", host + " - " + ended + "\n", false, false},
        {"a writer that could not tell its boot, naming a live process", naming(host + " - " + live + " " + ns),
         false, true},
        // A sandbox gets a new pid namespace at each start; these have no
        // process left (the namespace was never there).
        {"another pid namespace, ended", naming(host + " " + boot + " " + ended + " 1" + ns), namespacesSeen, true},
        {"another pid namespace, whose id a live process has here",
         naming(host + " " + boot + " " + live + " 4026599999"), namespacesSeen, true},
        {"a writer that could not tell its pid namespace", naming(host + " " + boot + " " + ended + " -"), false,
         true},
        {"another machine", naming("elsewhere.example " + boot + " " + ended + " " + ns), false, true},
        {"another container of this machine's image",
         naming(host.substr(0, host.find('@')) + "@elsewhere " + boot + " " + ended + " " + ns), false, true},
        {"an unreadable record", "torn", false, false},
        {"no record", "", true, false},
    };
    ASSERT_NE(ns, "4026599999");
    const bool tokens = tokensKept();
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // Only the lock can judge a file no record speaks for: without
        // locks it stays.
        const bool byToken = c.record.find("{inode}") == std::string::npos;
        const bool stale = c.gone && (locksWork() || (c.namesClaim && (tokens || !byToken)));
        const auto leave = [&] {
            write(claim, "frames");
            giveToken(claim, token);
            struct stat file {};
            ASSERT_EQ(::stat(claim.c_str(), &file), 0);
            std::string text = c.record;
            if (const std::size_t at = text.find("{inode}"); at != std::string::npos)
                text.replace(at, 7, std::to_string(file.st_ino));
            if (!text.empty()) write(record, text);
        };
        fs::remove(claim);
        fs::remove(record);
        leave();
        const std::set<std::string> before = namesIn(dir);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir), stale ? std::set<std::string>{} : before);

        leave();
        try {
            HeldFile taken = HeldFile::create(claim, true);
            EXPECT_TRUE(stale) << "taken from a live writer";
            EXPECT_EQ(read(claim), "");
            // Where locks work the lock speaks for the new writer; elsewhere
            // its record, naming its namespaces, its user and the token its
            // file carries, one of its own.
            const std::string own = tokenOf(taken.fd());
            if (locksWork()) {
                EXPECT_EQ(namesIn(dir), std::set<std::string>{claim.filename().string()});
            } else {
                // Where files carry no token, it names its file in another way.
                const std::string text = read(record);
                const std::string named = namedIn(text);
                const std::string writer = fmt::format("{} {} {} {}", host, boot, ::getpid(), ns);
                EXPECT_EQ(text, recordedSince(writer, tokens ? own : named, startOf("self")));
                EXPECT_EQ(wayNamedIn(text) == FileIdentity::token, tokens) << text;
                EXPECT_NE(own, token);
            }
        } catch (const fs::filesystem_error& error) {
            EXPECT_FALSE(stale) << error.what();
            EXPECT_EQ(error.code(), std::errc::file_exists);
            EXPECT_EQ(read(claim), "frames");
        }
        // A live writer holding the file keeps it, whatever its record says.
        if (!locksWork()) continue;
        fs::remove(claim);
        fs::remove(record);
        leave();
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

// A writer whose locks fail, killed while it holds its file: its record
// names that file in the strongest way the file system offers, and the file
// goes with the record, whether or not the clean-up's locks work, so that an
// export to its name runs.
TEST_P(ClaimRecords, WhatAWriterWithoutLocksKilledWhileHoldingItsFileLeftGoesWhereItsRecordNamesIt) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    const std::set<std::string> left{claim.filename().string(), record.filename().string()};
    for (const FileIdentity way : kWays) {
        SCOPED_TRACE(nameOf(way));
        const OfferedWays offered(way);
        ASSERT_EQ(leaveKilledWriter(claim), 0);
        ASSERT_EQ(namesIn(dir), left);
        // The file system may offer fewer ways than acted out.
        const FileIdentity named = wayNamedIn(read(record));
        EXPECT_TRUE(named >= way && named != FileIdentity::none) << read(record);
        if (named == FileIdentity::token) {
            EXPECT_EQ(namedIn(read(record)), tokenAt(claim)) << read(record);
        }
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(namesIn(dir), std::set<std::string>{});

        ASSERT_EQ(leaveKilledWriter(claim), 0);
        {
            const HeldFile taken = HeldFile::create(claim, true);
            EXPECT_EQ(read(claim), "");
            EXPECT_EQ(namesIn(dir).size(), locksWork() ? 1u : 2u);
        }
        EXPECT_EQ(namesIn(dir), std::set<std::string>{});
    }
}

// A process alone in a pid namespace of its own (a sandbox), where it is
// process 1, until `end`; none where namespaces cannot be made. Given
// `user` (by root), it runs as the user `user->outer`, in a user namespace of
// its own where it is `user->inner`. It tells what a writer there records:
// its user id, its pid and user namespaces, and when it started.
struct SandboxUser {
    uid_t outer, inner;
};

struct SandboxedProcess {
    explicit SandboxedProcess(std::optional<SandboxUser> user = std::nullopt) {
        int report[2], release[2], unshared[2], mapped[2];
        for (int* ends : {report, release, unshared, mapped})
            if (::pipe2(ends, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            for (int end : {report[0], release[1], unshared[0], mapped[1]}) ::close(end);
            char byte = 0;
            if (user) {
                if (::setresgid(user->outer, user->outer, user->outer) != 0 ||
                    ::setresuid(user->outer, user->outer, user->outer) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0 ||
                    ::unshare(CLONE_NEWUSER) != 0 || ::write(unshared[1], &byte, 1) != 1 ||
                    ::read(mapped[0], &byte, 1) != 1 || ::unshare(CLONE_NEWPID) != 0)
                    ::_exit(1);
            } else if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
                ::_exit(1);
            }
            if (::fork() == 0) {
                struct stat pidSpace {}, userSpace {};
                ::stat("/proc/self/ns/pid", &pidSpace);
                ::stat("/proc/self/ns/user", &userSpace);
                char text[96];
                const int n = std::snprintf(text, sizeof text, "%u %lu %lu %s", unsigned(::getuid()),
                                            (unsigned long)pidSpace.st_ino, (unsigned long)userSpace.st_ino,
                                            startOf("self").c_str());
                [[maybe_unused]] ssize_t done = ::write(report[1], text, std::size_t(n));
                ::close(report[1]);
                done = ::read(release[0], &byte, 1);
                ::_exit(0);
            }
            ::close(report[1]);
            ::wait(nullptr);
            ::_exit(0);
        }
        for (int end : {report[1], release[0], unshared[1], mapped[0]}) ::close(end);
        releaseEnd = release[1];
        char byte = 0;
        if (pid > 0 && user && ::read(unshared[0], &byte, 1) == 1) {
            std::ofstream(fmt::format("/proc/{}/uid_map", pid)) << user->inner << " " << user->outer << " 1\n";
            [[maybe_unused]] const ssize_t n = ::write(mapped[1], &byte, 1);
        }
        ::close(unshared[0]);
        ::close(mapped[1]);
        std::string said;
        char text[96];
        for (ssize_t n; pid > 0 && (n = ::read(report[0], text, sizeof text)) > 0;) said.append(text, std::size_t(n));
        ::close(report[0]);
        std::istringstream(said) >> uid >> pidNamespace >> userNamespace >> start;
        if (pid > 0) heldSpace = FileDescriptor{::open(fmt::format("/proc/{}/ns/pid_for_children", pid).c_str(),
                                                       O_RDONLY | O_CLOEXEC)};
    }
    ~SandboxedProcess() { end(); }
    explicit operator bool() const { return !pidNamespace.empty(); }
    void end() {
        if (releaseEnd >= 0) ::close(releaseEnd);
        releaseEnd = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // What a writer there records of itself after its process id.
    std::string recorded(const std::string& id) const {
        return id + " " + pidNamespace + " " + uid + " " + userNamespace;
    }
    pid_t pid = -1;
    int releaseEnd = -1;
    std::string uid, pidNamespace, userNamespace, start;
    // Its pid namespace, held open so that once it ends its inode number
    // stays its own: the kernel gives a free one to the next namespace made,
    // maybe by a test beside this one, whose process 1 would be taken for
    // the writer.
    FileDescriptor heldSpace;
};

// A writer in a sandbox whose locks fail (a share mounted without locks
// there) keeps its claim from a clean-up outside whose locks work, which
// finds the file's lock free: its record names its namespace and its id
// there, and the process is still there. Once it died, the claim is free.
TEST_P(ClaimRecords, ASandboxedWritersClaimIsKeptWhileItLives) {
    SandboxedProcess writer;
    if (!writer) GTEST_SKIP() << "no pid namespace can be made here";
    ASSERT_NE(writer.pidNamespace, thisPidNamespace());
    const fs::path claim = dir / ".klipo-visual-E.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-E.mp4";
    const std::string host = thisHost(), boot = thisBoot(), token(32, 'e');
    // A gone writer's record speaks for its file where the file carries its
    // token; elsewhere only a lock judges.
    const bool goneTakenOver = locksWork() || tokensKept();
    // A record of the version before tells no start.
    const auto leave = [&](const std::string& id, const std::string& start = "") {
        write(claim, "frames");
        giveToken(claim, token);
        write(record, host + " " + boot + " " + writer.recorded(id) + " " + token + (start.empty() ? "" : " " + start) +
                          "\n");
    };
    ASSERT_GT(std::stoll(writer.start), 0);
    const std::string before = std::to_string(std::stoll(writer.start) - 1);
    // Its pid there is 1; no process 2 lives there. Process 1 there, started
    // after the writer the record names, is another given the namespace's
    // inode once the writer's ended.
    struct Case {
        std::string id, start;
        bool alive;
    };
    for (const Case& c : {Case{"1", "", true}, Case{"2", "", false}, Case{"1", writer.start, true},
                          Case{"1", before, false}}) {
        SCOPED_TRACE(c.id + " started " + c.start);
        const bool alive = c.alive;
        leave(c.id, c.start);
        removeStaleHiddenFiles(dir);
        EXPECT_EQ(fs::exists(claim), alive || !goneTakenOver);
        EXPECT_EQ(fs::exists(record), alive || !goneTakenOver);
        if (alive) {
            EXPECT_THROW(HeldFile::create(claim, true), fs::filesystem_error);
            EXPECT_EQ(read(claim), "frames");
        }
        fs::remove(claim);
        fs::remove(record);
    }
    writer.end();
    if (thisPidNamespace() != kInitialPidNamespace || !goneTakenOver) return;
    leave("1");
    HeldFile taken = HeldFile::create(claim, true);
    EXPECT_EQ(read(claim), "");
}

// Where ownership does not show a writer's user (a share that squashes
// owners to nobody, an idmapped mount), its record names it: a live
// sandboxed writer's claim is kept whoever seems to own its record. So is a
// record of an earlier version, naming no user, where the writer's
// namespace can be looked into.
TEST_P(ClaimRecords, ALiveSandboxedWritersClaimIsKeptWhoeverSeemsToOwnItsRecord) {
    SandboxedProcess writer;
    if (!writer) GTEST_SKIP() << "no pid namespace can be made here";
    const fs::path claim = dir / ".klipo-visual-E.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-E.mp4";
    const std::string host = thisHost(), boot = thisBoot(), token(32, 'e');
    const std::string withUser = host + " " + boot + " " + writer.recorded("1") + " " + token + "\n";
    const std::string withoutUser = host + " " + boot + " 1 " + writer.pidNamespace + "\n";
    for (const std::string& text : {withUser, withoutUser}) {
        for (const uid_t owner : {uid_t(65534), uid_t(4242)}) {
            SCOPED_TRACE(text + " owned by " + std::to_string(owner));
            write(claim, "frames");
            giveToken(claim, token);
            write(record, text);
            if (::chown(record.c_str(), owner, owner) != 0) GTEST_SKIP() << "owners cannot be changed here";
            removeStaleHiddenFiles(dir);
            EXPECT_TRUE(fs::exists(claim));
            EXPECT_TRUE(fs::exists(record));
            EXPECT_THROW(HeldFile::create(claim, true), fs::filesystem_error);
            EXPECT_EQ(read(claim), "frames");
        }
    }
    writer.end();
    if (thisPidNamespace() != kInitialPidNamespace) return;
    write(claim, "frames");
    const bool named = giveToken(claim, token);
    write(record, withUser);
    ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);
    const std::set<std::string> left = namesIn(dir);
    removeStaleHiddenFiles(dir);
    EXPECT_EQ(namesIn(dir), named || locksWork() ? std::set<std::string>{} : left);
}

// Runs `work` in a process of the user `uid`; whether it ran to its end.
bool asUser(uid_t uid, const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
        work();
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A clean-up kept out of other users' sandboxes (their namespaces are closed
// to it) tells their processes from a record's writer by the user the record
// names, as the writer's own user namespace knows it: a process that may be
// the writer keeps the claim, one surely of another user does not.
TEST_F(HeldFiles, AJudgeKeptOutOfSandboxesTellsTheirProcessesFromTheWriterByTheRecordedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act out other users";
    SandboxedProcess rootOwn;                          // root's, in our user namespace
    SandboxedProcess mapped(SandboxUser{4242, 1000});  // user 4242, 1000 in a namespace of its own
    if (!rootOwn || !mapped) GTEST_SKIP() << "no sandboxes can be made here";
    ASSERT_EQ(rootOwn.uid, "0");
    ASSERT_EQ(mapped.uid, "1000");
    ASSERT_NE(mapped.userNamespace, rootOwn.userNamespace);
    const std::string ours = rootOwn.userNamespace, ended = "4026599999";
    const uid_t judge = 12345;
    // Where no process of a namespace is seen, only the first namespace
    // knows it ended.
    const bool namespacesSeen = thisPidNamespace() == kInitialPidNamespace;
    struct Case {
        const char* writer;
        std::string pidNamespace, user;
        bool stale;
    };
    const Case cases[] = {
        {"root's live sandbox", rootOwn.pidNamespace, "0 " + ours, false},
        {"a live sandbox of its own user namespace", mapped.pidNamespace, "1000 " + mapped.userNamespace, false},
        {"an ended sandbox of the judge's user", ended, "12345 " + ours, namespacesSeen},
        {"an ended sandbox of the user a live one has there", ended, "1000 " + mapped.userNamespace, false},
        {"an ended sandbox of another user there", ended, "1001 " + mapped.userNamespace, namespacesSeen},
        {"a writer that could not tell its user namespace", ended, "12345 -", false},
    };
    fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
    const fs::path claim = dir / ".klipo-visual-E.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-E.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        write(claim, "frames");
        write(record, thisHost() + " " + thisBoot() + " 1 " + c.pidNamespace + " " + c.user + "\n");
        ASSERT_TRUE(asUser(judge, [&] { removeStaleHiddenFiles(dir); }));
        EXPECT_EQ(fs::exists(claim), !c.stale);
        EXPECT_EQ(fs::exists(record), !c.stale);
        fs::remove(claim);
        fs::remove(record);
    }
}

// A writer whose locks work takes a free name beside a record that a writer
// whose locks failed left as it died: the record goes first, since a
// clean-up of an earlier version, where locks fail, would take it to speak
// for the file made here. A record whose writer may live stays.
TEST_F(HeldFiles, AWriterWhoseLocksWorkDropsAGoneWritersRecordBeforeTakingAFreeName) {
    struct Case {
        const char* writer;
        std::string record;
        bool dropped;
    };
    const std::string here = thisHost() + " " + thisBoot(), ns = thisPidNamespace();
    const std::string ended = std::to_string(goneProcess()), live = std::to_string(::getppid());
    // As a writer of this version records the process `pid`, naming `file`.
    const auto recorded = [&](const std::string& pid, const std::string& file) {
        return fmt::format("{} {} {} {} {} {}\n", here, pid, ns, ::getuid(), thisUserNamespace(), file);
    };
    const Case cases[] = {
        {"a writer that ended, naming its file", recorded(ended, std::string(32, 'c')), true},
        {"a writer that ended before naming its file", recorded(ended, "-"), true},
        {"a writer of an earlier version that ended", here + " " + ended + " " + ns + "\n", true},
        {"a live writer making its file", recorded(live, "-"), false},
        {"another machine's writer", "elsewhere.example " + thisBoot() + " " + ended + " " + ns + "\n", false},
    };
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        write(record, c.record);
        std::optional<HeldFile> held(HeldFile::create(claim));
        EXPECT_EQ(fs::exists(record), !c.dropped);
        held.reset();
        fs::remove(record);
    }
}

// A writer whose locks work takes a free name beside a record it cannot
// drop: the process id of the record's writer, which was killed once its
// file went, is another live process's now. Once that process ends too, a
// clean-up whose locks fail judges the record gone, and never takes it to
// speak for the file made under the name, even one the file system gave the
// inode of the record's own file: that file is committed. So in every way a
// record names its file but by the inode alone.
TEST_F(HeldFiles, ARecordNeverSpeaksForAFileMadeUnderItsNameOnceItsOwnWent) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    write(dir / "stand-in", "");
    testing::captureStandardError();
    for (const FileIdentity way : {FileIdentity::token, FileIdentity::handle, FileIdentity::birth}) {
        SCOPED_TRACE(nameOf(way));
        const OfferedWays offered(way);
        int lost = 0;
        for (int run = 0; run < 100; ++run) {
            SCOPED_TRACE(run);
            OtherProcess later(dir / "stand-in");
            setFileLockFunctionForTesting(noLocks);
            std::optional<HeldFile> killed(HeldFile::create(claim));
            setFileLockFunctionForTesting(nullptr);
            const std::string text = read(record);
            // Not offered by this file system.
            if (wayNamedIn(text) != way) break;
            killed->release();
            write(record, withProcess(text, std::to_string(later.pid)));
            fs::remove(claim);

            HeldFile taken = HeldFile::create(claim, true);
            later.kill();
            setFileLockFunctionForTesting(noLocks);
            removeStaleHiddenFiles(dir);
            setFileLockFunctionForTesting(nullptr);
            try {
                taken.commitTo(dir / "demo.mp4");
            } catch (const fs::filesystem_error& error) {
                if (lost++ == 0) ADD_FAILURE() << error.what();
            }
            fs::remove(record);
        }
        EXPECT_EQ(lost, 0);
    }
    testing::capturedStandardError();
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
    // A writer meets a record beside a free name too: where its locks fail
    // it cannot make its own, and where they work it drops a gone writer's.
    std::vector<Situation> situations{{"a writer meeting a record without its file", false, true}};
    // Where locks fail, only a record naming the killed writer's file by the
    // token it carries has it judged.
    if (locksWork() || tokensKept()) {
        situations.push_back({"a sweep of the folder", true, false});
        situations.push_back({"a writer reclaiming the name", true, true});
    }
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    const std::string token(32, 'd');
    const std::string goneWriter = fmt::format("{} {} {} {} {} {} {}\n", thisHost(), thisBoot(), goneProcess(),
                                               thisPidNamespace(), ::getuid(), thisUserNamespace(), token);
    replacedClaim = claim;
    for (const Situation& s : situations) {
        SCOPED_TRACE(s.what);
        fs::remove(claim);
        fs::remove(record);
        if (s.fileLeft) {
            write(claim, "a killed writer's frames");
            giveToken(claim, token);
        }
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

// Runs threads one at a time: at each step of the claim code the running
// one hands over to one a seeded random picks, so each seed is one
// interleaving of their steps, the same on every run.
class Interleaving {
public:
    explicit Interleaving(unsigned seed) : random_(seed) {}

    void run(const std::vector<std::function<void()>>& roles) {
        ended_.assign(roles.size(), false);
        turn_ = pick();
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < roles.size(); ++i)
            threads.emplace_back([this, i, &roles] {
                current = this;
                role = int(i);
                {
                    std::unique_lock lock(mutex_);
                    waitForTurn(lock);
                }
                roles[i]();
                std::lock_guard lock(mutex_);
                ended_[i] = true;
                turn_ = pick();
                turned_.notify_all();
            });
        for (std::thread& thread : threads) thread.join();
    }

    static void atStep(const fs::path&) {
        if (current) current->handOver();
    }

private:
    void handOver() {
        std::unique_lock lock(mutex_);
        turn_ = pick();
        turned_.notify_all();
        waitForTurn(lock);
    }
    int pick() {
        std::vector<int> left;
        for (std::size_t i = 0; i < ended_.size(); ++i)
            if (!ended_[i]) left.push_back(int(i));
        return left.empty() ? -1 : left[random_() % left.size()];
    }
    // The others wait only on each other's steps, which take no time, so a
    // turn that never comes is a hang of the code under test.
    void waitForTurn(std::unique_lock<std::mutex>& lock) {
        if (!turned_.wait_for(lock, std::chrono::seconds(60), [this] { return turn_ == role; })) {
            ADD_FAILURE() << "a step never handed over";
            turn_ = role;
        }
    }

    std::mt19937 random_;
    std::mutex mutex_;
    std::condition_variable turned_;
    std::vector<bool> ended_;
    int turn_ = -1;
    static thread_local Interleaving* current;
    static thread_local int role;
};

thread_local Interleaving* Interleaving::current = nullptr;
thread_local int Interleaving::role = -1;

// Locks fail on the threads that set this (a sandbox on a share mounted
// without locks) and work on the others (its host).
thread_local bool withoutLocks = false;
int locksOfThisThread(int fd, int operation) {
    if (!withoutLocks) return ::flock(fd, operation);
    errno = ENOLCK;
    return -1;
}

class ClaimRaces : public HeldFiles {
protected:
    void SetUp() override {
        HeldFiles::SetUp();
        setFileLockFunctionForTesting(locksOfThisThread);
        setFileStepForTesting(Interleaving::atStep);
        testing::captureStandardError();
    }
    void TearDown() override {
        testing::capturedStandardError();
        setFileStepForTesting(nullptr);
        setFileLockFunctionForTesting(nullptr);
        HeldFiles::TearDown();
    }
};

// A writer whose locks fail makes its file while a clean-up whose locks work
// sweeps the folder, their steps interleaved every way the seeds pick: what
// the writer holds once made is never removed, whatever the clean-up judged
// on the way (it may take a file the writer tried its locks on).
TEST_F(ClaimRaces, AWriterWithoutLocksNeverLosesItsFileToACleanUpJudgingItMeanwhile) {
    const fs::path name = dir / ".klipo-tmp-00000000c0ffee00-composition.json";
    int lost = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        std::optional<HeldFile> held;
        std::string failed;
        Interleaving(seed).run({[&] {
                                    withoutLocks = true;
                                    try {
                                        held.emplace(HeldFile::create(name));
                                    } catch (const fs::filesystem_error& error) {
                                        failed = error.what();
                                    }
                                },
                                [&] {
                                    for (int sweep = 0; sweep < 3; ++sweep) removeStaleHiddenFiles(dir);
                                }});
        ASSERT_EQ(failed, "") << "seed " << seed;
        struct stat made {}, named {};
        ASSERT_EQ(::fstat(held->fd(), &made), 0);
        if (::lstat(name.c_str(), &named) != 0 || made.st_ino != named.st_ino) {
            if (lost++ == 0) ADD_FAILURE() << "the writer's file was removed, seed " << seed;
            continue;
        }
        // It stays its writer's to the end.
        held->commitTo(dir / "composition.json");
        EXPECT_EQ(namesIn(dir), std::set<std::string>{"composition.json"}) << "seed " << seed;
    }
    EXPECT_EQ(lost, 0);
}

// What a writer killed while it held a name without locks left: its file
// and its record, naming a process that is gone. Two clean-ups meet it at
// once, one whose locks work and one whose locks fail, while a writer (with
// locks or without) takes the name over: whatever each judged, the writer's
// file and record, once it holds the name, are never removed.
TEST_F(ClaimRaces, ANameTakenOverWhileTwoCleanUpsRemoveWhatADeadWriterLeftStaysItsWriters) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path record = dir / ".klipo-holder-.klipo-visual-demo.mp4";
    const std::string token(32, 'd');
    const std::string dead = fmt::format("{} {} {} {} {} {} {}\n", thisHost(), thisBoot(), goneProcess(),
                                         thisPidNamespace(), ::getuid(), thisUserNamespace(), token);
    int lost = 0;
    for (const bool writerLocks : {false, true}) {
        for (unsigned seed = 1; seed <= 800; ++seed) {
            SCOPED_TRACE(fmt::format("{}, seed {}", writerLocks ? "a writer with locks" : "one without", seed));
            for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
            write(claim, "a killed writer's frames");
            giveToken(claim, token);
            write(record, dead);
            std::optional<HeldFile> held;
            auto sweep = [&](bool locks) {
                return [&, locks] {
                    withoutLocks = !locks;
                    removeStaleHiddenFiles(dir);
                };
            };
            Interleaving(seed).run({sweep(true), sweep(false), [&] {
                                        withoutLocks = !writerLocks;
                                        try {
                                            held.emplace(HeldFile::create(claim, true));
                                        } catch (const fs::filesystem_error&) {
                                            // Refused while a clean-up was at it: nothing held, nothing lost.
                                        }
                                    }});
            if (!held) continue;
            struct stat made {}, named {};
            ASSERT_EQ(::fstat(held->fd(), &made), 0);
            const bool fileKept = ::lstat(claim.c_str(), &named) == 0 && made.st_ino == named.st_ino;
            const bool recordKept = writerLocks || (fs::exists(record) && read(record) != dead);
            if ((!fileKept || !recordKept) && lost++ == 0)
                ADD_FAILURE() << (fileKept ? "the writer's record was removed" : "its file was removed");
        }
    }
    EXPECT_EQ(lost, 0);
}

// Where a writer whose locks fail is killed: its record stands as it was,
// naming a process that is gone.
fs::path killedAt;

// What a writer whose locks fail leaves of its claim `claim` when it is
// killed once it has made its record, before it makes its file: the record's
// text (the record itself is removed); empty when it could not be acted out.
std::string recordLeftBeforeItsFile(const fs::path& claim) {
    killedAt = claim.parent_path() / (".klipo-holder-" + claim.filename().string());
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        withoutLocks = true;
        setFileStepForTesting([](const fs::path& path) {
            if (path == killedAt) ::_exit(0);
        });
        try {
            HeldFile::create(claim);
        } catch (const fs::filesystem_error&) {
        }
        ::_exit(1);
    }
    int status = 0;
    if (writer < 0 || ::waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const std::string text = read(killedAt);
    fs::remove(killedAt);
    return fs::exists(claim) ? std::string() : text;
}

// Where a writer whose locks fail is killed, beside its record.
enum class Killed {
    beforeItsFile,     // once it made its record, before it made its file
    afterItsFileWent,  // once it removed its file, before it removed its record
};

void PrintTo(Killed killed, std::ostream* out) {
    *out << (killed == Killed::beforeItsFile ? "BeforeItsFile" : "AfterItsFileWent");
}

class ClaimRacesBesideARecordLeft : public ClaimRaces, public ::testing::WithParamInterface<Killed> {
protected:
    // Leaves what a writer whose locks fail, claiming `claim`, leaves when it
    // is killed as the test's parameter says: its record, naming a process
    // that is gone, and no file. A file it removed leaves its inode free for
    // the next file made in the folder, which a file system may give it.
    void leaveRecordOfAKilledWriter(const fs::path& claim) {
        const fs::path record = claim.parent_path() / (".klipo-holder-" + claim.filename().string());
        if (GetParam() == Killed::beforeItsFile) {
            if (leftBeforeItsFile.empty()) leftBeforeItsFile = recordLeftBeforeItsFile(claim);
            ASSERT_NE(leftBeforeItsFile, "") << "no writer could be killed there";
            write(record, leftBeforeItsFile);
            return;
        }
        // Acted out here, as a process per case costs too much: the record
        // its writer made, naming a process that is gone; its file goes last.
        withoutLocks = true;
        HeldFile held = HeldFile::create(claim);
        withoutLocks = false;
        const std::string text = read(record);
        held.release();
        write(record, withProcess(text, gone));
        fs::remove(claim);
    }

    const std::string gone = std::to_string(goneProcess());
    std::string leftBeforeItsFile;
};

INSTANTIATE_TEST_SUITE_P(Writers, ClaimRacesBesideARecordLeft,
                         ::testing::Values(Killed::beforeItsFile, Killed::afterItsFileWent),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A writer whose locks fail was killed with its record standing and its
// file not. A writer whose locks work then takes the name, as an export
// claims it, while a clean-up whose locks fail sweeps the folder, their
// steps interleaved every way the seeds pick: the dead writer's record never
// speaks for the live writer's file, even one given the inode of the dead
// writer's file, and the export commits it.
TEST_P(ClaimRacesBesideARecordLeft, ARecordLeftWithoutItsFileNeverSpeaksForAFileMadeUnderItsNameSince) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    int lost = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        leaveRecordOfAKilledWriter(claim);
        if (HasFatalFailure()) return;
        std::optional<HeldFile> held;
        std::string failed;
        Interleaving(seed).run({[&] {
                                    try {
                                        held.emplace(HeldFile::create(claim, true));
                                    } catch (const fs::filesystem_error& error) {
                                        failed = error.what();
                                    }
                                },
                                [&] {
                                    withoutLocks = true;
                                    for (int sweep = 0; sweep < 3; ++sweep) removeStaleHiddenFiles(dir);
                                }});
        ASSERT_EQ(failed, "") << "seed " << seed;
        try {
            held->commitTo(dir / "demo.mp4");
        } catch (const fs::filesystem_error& error) {
            if (lost++ == 0) ADD_FAILURE() << "seed " << seed << ": " << error.what();
        }
    }
    EXPECT_EQ(lost, 0);
}

// Whether `work` failed as an end of the process refuses it.
bool refusedByTheEnd(const std::function<void()>& work) {
    try {
        work();
        return false;
    } catch (const fs::filesystem_error& error) {
        return error.code() == std::errc::operation_canceled;
    }
}

// What an end of the process that runs no destructors leaves: none of the
// hidden files this process holds, where locks work or fail, but a file it
// committed or released, and whatever another put at a name it held. From
// then on no file is held, and one it removed is not committed.
TEST_F(HeldFiles, AnEndRemovesWhatThisProcessHoldsAndNothingElse) {
    const fs::path replacedName = dir / ".klipo-tmp-00000000deadbeef-other.json";
    testing::captureStandardError();
    const int status = inChild([&] {
        HeldFile committed = HeldFile::beside(dir / "composition.json");
        write(committed.path(), "saved");
        committed.commitTo(dir / "composition.json");
        HeldFile cutShort = HeldFile::beside(dir / "demo.mp4");
        const HeldFile locked = HeldFile::create(dir / ".klipo-visual-demo.mp4");
        setFileLockFunctionForTesting(noLocks);
        const HeldFile recorded = HeldFile::create(dir / ".klipo-muxed-demo.mp4");
        setFileLockFunctionForTesting(nullptr);
        HeldFile released = HeldFile::create(dir / ".klipo-carrier-clip.mov");
        released.release();
        const HeldFile replaced = HeldFile::create(replacedName);
        write(dir / "other.json", "another's");
        fs::rename(dir / "other.json", replacedName);

        HeldFile::removeAllForEnd();
        if (!refusedByTheEnd([&] { cutShort.commitTo(dir / "demo.mp4"); })) return 2;
        if (!refusedByTheEnd([&] { HeldFile::create(dir / ".klipo-visual-late.mp4"); })) return 3;
        return 0;
    });
    testing::capturedStandardError();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"composition.json", ".klipo-carrier-clip.mov",
                                                  replacedName.filename().string()}));
    EXPECT_EQ(read(replacedName), "another's");
}

// An end of the process removes what a writer holds while the writer
// commits or discards it, their steps interleaved every way the seeds pick,
// the writer's locks working or failing: a commit the end refused leaves
// nothing, one it let through stays whole, and a file another writer puts
// at the name once the writer is done with it is never removed.
TEST_F(ClaimRaces, AnEndBesideAWriterRemovesOnlyWhatTheWriterStillHolds) {
    const fs::path claim = dir / ".klipo-visual-demo.mp4";
    const fs::path movie = dir / "demo.mp4";
    std::map<int, unsigned> failed;  // the child's status, and the first seed that ended so
    for (unsigned seed = 1; seed <= 400; ++seed) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        const bool commits = seed % 2 == 0, locks = seed % 4 < 2;
        const int status = inChild([&] {
            bool made = false, committed = false;
            // Another writer's file, taken under the name once it is free
            // and held open to the end (its descriptor may have the number
            // the writer's had).
            FileDescriptor another;
            Interleaving(seed).run({[&] {
                                        withoutLocks = !locks;
                                        std::optional<HeldFile> held;
                                        try {
                                            held.emplace(HeldFile::create(claim));
                                        } catch (const fs::filesystem_error&) {
                                            return;
                                        }
                                        made = true;
                                        if (::write(held->fd(), "frames", 6) != 6) return;
                                        if (!commits)
                                            held->discard();
                                        else if (!refusedByTheEnd([&] { held->commitTo(movie); }))
                                            committed = true;
                                        another = FileDescriptor(
                                            ::open(claim.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                                        if (::write(another.fd, "another's", 9) != 9) return;
                                    },
                                    [] { HeldFile::removeAllForEnd(); }});
            if (::testing::Test::HasFailure()) return 1;
            std::set<std::string> left;
            if (made) left.insert(claim.filename().string());
            if (committed) left.insert(movie.filename().string());
            if (namesIn(dir) != left) return 2;
            if (made && read(claim) != "another's") return 3;
            if (committed && read(movie) != "frames") return 4;
            return 0;
        });
        if (status != 0) failed.try_emplace(status, seed);
    }
    for (const auto& [status, seed] : failed) ADD_FAILURE() << "status " << status << " first at seed " << seed;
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
        testing::captureStandardError();
    }
    void TearDown() override {
        EXPECT_EQ(testing::capturedStandardError(), "");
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

// What a save and an export do with their files where locks work or fail,
// on the disk, tmpfs and ramfs (which offers no way to name a file but its
// inode), killed between any two of their steps.
struct KillFolder {
    const char* name;
    const char* type;  // what to mount; nullptr: the test's own folder on disk
};

enum class KillLocks { working, failing, failingWithoutAttributes };

void PrintTo(KillLocks locks, std::ostream* out) {
    *out << (locks == KillLocks::working   ? "WithLocks"
             : locks == KillLocks::failing ? "WithoutLocks"
                                           : "WithoutLocksOrAttributes");
}

// The steps left before this process kills itself.
int stepsBeforeKill = 0;
void killAtStep(const fs::path&) {
    if (--stepsBeforeKill == 0) ::kill(::getpid(), SIGKILL);
}

// Puts this process, one of its own, in a world where locks are as `locks`
// says; false where it cannot be acted out.
bool enterWorld(KillLocks locks) {
    if (locks == KillLocks::working) return true;
    setFileLockFunctionForTesting(noLocks);
    return locks == KillLocks::failing ||
           refuse({{__NR_fsetxattr, EOPNOTSUPP}, {__NR_fgetxattr, EOPNOTSUPP}, {__NR_fremovexattr, EOPNOTSUPP}});
}

void writeAll(int fd, std::string_view text) {
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        throw fs::filesystem_error("cannot write", std::error_code(errno, std::generic_category()));
}

// A save of the document, then an export of the movie E.mp4 with sound, as
// the editor makes and holds their files: the hidden files of killed
// exports go first, the visual and muxed claims are taken over from a dead
// export, the sound is mixed in a file of its own, and the muxed movie
// replaces the old one.
void saveAndExport(const fs::path& folder) {
    writeFileAtomically(folder / "composition.json", "{\"saved\": true}");
    removeStaleHiddenFiles(folder);
    const HeldFile visual = HeldFile::create(folder / ".klipo-visual-E.mp4", true);
    HeldFile muxed = HeldFile::create(folder / ".klipo-muxed-E.mp4", true);
    writeAll(visual.fd(), "frames");
    {
        std::random_device entropy;
        const HeldFile mix = HeldFile::create(folder / fmt::format(".klipo-audio-mix-{:08x}.m4a", entropy()));
        writeAll(mix.fd(), "sound");
    }
    writeAll(muxed.fd(), "frames and sound");
    muxed.commitTo(folder / "E.mp4");
}

// How a process forked to run `body` ended: its exit status, or 128 and the
// signal that ended it; what it threw, it says in `said`.
int runForked(const std::function<void()>& body, std::string& said) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Where locks fail each process names the folder on standard error.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(quiet, STDERR_FILENO);
        try {
            body();
        } catch (const std::exception& error) {
            [[maybe_unused]] const ssize_t n = ::write(pipe[1], error.what(), std::strlen(error.what()));
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    said.clear();
    char text[512];
    for (ssize_t n; (n = ::read(pipe[0], text, sizeof text)) > 0;) said.append(text, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class KilledWriters : public HeldFiles,
                      public ::testing::WithParamInterface<std::tuple<KillFolder, KillLocks>> {
protected:
    void SetUp() override {
        HeldFiles::SetUp();
        folder = dir;
        if (const char* type = std::get<0>(GetParam()).type) {
            folder = dir / type;
            fs::create_directory(folder);
            if (::mount("none", folder.c_str(), type, 0, nullptr) != 0)
                GTEST_SKIP() << type << " cannot be mounted here: " << std::strerror(errno);
            mounted = true;
        }
    }
    void TearDown() override {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
        HeldFiles::TearDown();
    }

    fs::path folder;
    bool mounted = false;
};

INSTANTIATE_TEST_SUITE_P(
    Folders, KilledWriters,
    ::testing::Combine(::testing::Values(KillFolder{"Disk", nullptr}, KillFolder{"Tmpfs", "tmpfs"},
                                         KillFolder{"Ramfs", "ramfs"}),
                       ::testing::Values(KillLocks::working, KillLocks::failing, KillLocks::failingWithoutAttributes)),
    [](const auto& info) {
        std::ostringstream name;
        PrintTo(std::get<1>(info.param), &name);
        return std::string(std::get<0>(info.param).name) + name.str();
    });

// A save and an export killed between any two of their steps leave nothing
// that keeps the next save and export from the same names, nor anything
// once those ran, nor the token of a held file on the user's document or
// movie, whether the next ones' locks work as the killed ones' did or work
// where theirs failed (a share mounted both ways).
TEST_P(KilledWriters, TheNextSaveAndExportSucceedAndLeaveNothingWhereverTheLastWasKilled) {
    const KillLocks locks = std::get<1>(GetParam());
    write(folder / "composition.json", "{}");
    write(folder / "E.mp4", "an older movie");
    const std::set<std::string> usersFiles{"composition.json", "E.mp4"};
    std::string said;
    if (runForked([&] { enterWorld(locks) ? saveAndExport(folder) : ::_exit(2); }, said) == 2)
        GTEST_SKIP() << "system calls cannot be refused here";
    std::vector<KillLocks> nextWorlds{locks};
    if (locks != KillLocks::working) nextWorlds.push_back(KillLocks::working);
    int kills = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 1000) << "the save and export never ended";
        bool ended = false;
        for (const KillLocks next : nextWorlds) {
            std::ostringstream nextName;
            PrintTo(next, &nextName);
            SCOPED_TRACE(fmt::format("killed at step {}, then {}", step, nextName.str()));
            const int status = runForked(
                [&] {
                    enterWorld(locks);
                    stepsBeforeKill = step;
                    setFileStepForTesting(killAtStep);
                    saveAndExport(folder);
                },
                said);
            ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status << " " << said;
            for (const std::string& name : usersFiles) EXPECT_EQ(tokenAt(folder / name), "-") << name;
            EXPECT_EQ(runForked([&] { enterWorld(next) ? saveAndExport(folder) : ::_exit(2); }, said), 0) << said;
            EXPECT_EQ(namesIn(folder), usersFiles);
            EXPECT_EQ(read(folder / "composition.json"), "{\"saved\": true}");
            EXPECT_EQ(read(folder / "E.mp4"), "frames and sound");
            // What one run left must not hide what the next leaves.
            for (const std::string& name : namesIn(folder))
                if (!usersFiles.contains(name)) fs::remove(folder / name);
            ended = status == 0;
            if (!ended) ++kills;
        }
        if (ended) break;
    }
    EXPECT_GT(kills, 10);
    std::printf("[ kills    ] %d\n", kills);
}

// Puts the processes this one makes from now on in a pid namespace of their
// own, as a sandbox does; false where none can be made. Without privileges a
// user namespace comes with it, where our ids are our own.
bool unsharePids() {
    if (::unshare(CLONE_NEWPID) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
    return true;
}

// Mounts a /proc of this process's pid namespace, seen by it alone (its
// mounts stay in a mount namespace of its own); whether it could.
bool mountOwnProc() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// Closes every descriptor of this process but the standard ones and `kept`:
// a process forked from the test holds no end of another's pipes open.
void closeAllBut(std::vector<int> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned from = 3;
    for (const int fd : kept) {
        if (unsigned(fd) > from) ::close_range(from, unsigned(fd) - 1, 0);
        from = std::max(from, unsigned(fd) + 1);
    }
    ::close_range(from, ~0U, 0);
}

// A program run as process 1 of a pid namespace of its own, in a process
// forked from this one, as `unshare -p -f` runs one. `body` is given a
// descriptor to say it is ready on.
class Sandbox {
public:
    explicit Sandbox(const std::function<void(int ready)>& body) {
        int report[2], ready[2], said[2], hold[2];
        for (int* ends : {report, ready, said, hold})
            if (::pipe2(ends, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        maker_ = ::fork();
        if (maker_ == 0) {
            closeAllBut({report[1], ready[1], said[1], hold[0]});
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(quiet, STDERR_FILENO);
            if (!unsharePids()) ::_exit(100);
            const pid_t init = ::fork();
            if (init == 0) {
                try {
                    body(ready[1]);
                } catch (const std::exception& error) {
                    [[maybe_unused]] const ssize_t n = ::write(said[1], error.what(), std::strlen(error.what()));
                    ::_exit(1);
                }
                ::_exit(0);
            }
            ::close(ready[1]);
            // The namespace shows only once its first process is made.
            struct stat made {};
            ::stat("/proc/self/ns/pid_for_children", &made);
            const std::string line = fmt::format("{} {}\n", made.st_ino, init);
            [[maybe_unused]] ssize_t n = ::write(report[1], line.data(), line.size());
            // Not reaped before this one lets go, so that its id names it as
            // long as this one may kill it.
            char byte = 0;
            n = ::read(hold[0], &byte, 1);
            int status = 0;
            if (init < 0 || ::waitpid(init, &status, 0) != init) ::_exit(101);
            ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        for (int end : {report[1], ready[1], said[1], hold[0]}) ::close(end);
        ready_ = ready[0];
        said_ = said[0];
        hold_ = hold[1];
        // A line, which its maker writes once whole; it keeps its end open.
        std::string line;
        char text[64];
        for (ssize_t n; maker_ > 0 && line.find('\n') == std::string::npos &&
                        (n = ::read(report[0], text, sizeof text)) > 0;)
            line.append(text, std::size_t(n));
        ::close(report[0]);
        std::istringstream(line) >> space >> init_;
    }
    ~Sandbox() {
        kill();
        std::string said;
        end(said);
        ::close(ready_);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Whether it was made; where not, no pid namespace can be made here.
    explicit operator bool() const { return init_ > 0; }
    // Waits until the program said it is ready (true) or ended (false).
    bool ready() {
        char byte = 0;
        return ::read(ready_, &byte, 1) == 1;
    }
    // Kills it, as `kill -9` from outside its namespace does (its process 1
    // cannot kill itself).
    void kill() {
        if (init_ > 0 && hold_ >= 0) ::kill(init_, SIGKILL);
    }
    // Waits for it to end: its exit status, or 128 and the signal that ended
    // it; what it threw, it says in `said`.
    int end(std::string& said) {
        if (hold_ >= 0) ::close(hold_);
        hold_ = -1;
        int status = 0;
        if (maker_ > 0 && ::waitpid(maker_, &status, 0) == maker_) status_ = WEXITSTATUS(status);
        maker_ = -1;
        init_ = -1;
        char text[512];
        for (ssize_t n; said_ >= 0 && (n = ::read(said_, text, sizeof text)) > 0;)
            saidText_.append(text, std::size_t(n));
        if (said_ >= 0) ::close(said_);
        said_ = -1;
        said = saidText_;
        return status_;
    }

    // Its pid namespace, by its inode.
    std::string space;

private:
    pid_t maker_ = -1, init_ = -1;
    int ready_ = -1, said_ = -1, hold_ = -1, status_ = -1;
    std::string saidText_;
};

// Holds the program until it is killed, once it said it is ready.
[[noreturn]] void awaitKill(int ready) {
    [[maybe_unused]] const ssize_t n = ::write(ready, "k", 1);
    for (;;) ::pause();
}

// Returns once the boot clock, in the ticks by which /proc tells when a
// process started, has passed the tick it is in now: a process started
// since started in a later tick than any started before.
void awaitNextTick() {
    const long long nanosecondsPerTick = 1'000'000'000LL / ::sysconf(_SC_CLK_TCK);
    const auto tick = [&] {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return (now.tv_sec * 1'000'000'000LL + now.tv_nsec) / nanosecondsPerTick;
    };
    const long long start = tick();
    while (tick() == start) {
        const long long next = (start + 1) * nanosecondsPerTick;
        const timespec at{time_t(next / 1'000'000'000LL), long(next % 1'000'000'000LL)};
        ::clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &at, nullptr);
    }
}

// An export in a sandbox, where it is process 1 of a fresh pid namespace,
// killed once its claims stand where locks fail: a later sandboxed export to
// that name is process 1 too, of a namespace the kernel gives the inode
// number of the dead one's, and must not take the dead writer for itself.
// Either /proc: the sandbox's own, or the host's, where its processes have
// other ids.
TEST_F(HeldFiles, ASandboxedExportTakesOverWhatAKilledSandboxedExportLeft) {
    const std::set<std::string> usersFiles{"composition.json", "E.mp4"};
    write(dir / "composition.json", "{}");
    write(dir / "E.mp4", "an older movie");
    constexpr int noProc = 100;
    for (const bool ownProc : {true, false}) {
        SCOPED_TRACE(ownProc ? "its own /proc" : "the host's /proc");
        std::string said, dead;
        {
            Sandbox killed([&](int ready) {
                if (ownProc && !mountOwnProc()) ::_exit(noProc);
                enterWorld(KillLocks::failing);
                const HeldFile visual = HeldFile::create(dir / ".klipo-visual-E.mp4", true);
                const HeldFile muxed = HeldFile::create(dir / ".klipo-muxed-E.mp4", true);
                writeAll(visual.fd(), "frames");
                awaitKill(ready);
            });
            if (!killed) GTEST_SKIP() << "no pid namespace can be made here";
            const bool ready = killed.ready();
            killed.kill();
            const int status = killed.end(said);
            if (status == noProc) GTEST_SKIP() << "no /proc can be mounted here";
            ASSERT_TRUE(ready) << status << " " << said;
            ASSERT_EQ(status, 128 + SIGKILL) << said;
            dead = killed.space;
        }
        const std::string record = read(dir / ".klipo-holder-.klipo-visual-E.mp4");
        awaitNextTick();
        // The kernel frees a namespace's inode some time after its last
        // process, and gives the lowest free one to the next namespace:
        // sandboxes are made until one is given the dead one's, those given
        // a lower one held meanwhile. One given another cannot look into the
        // dead one's, and would keep its claims.
        std::vector<std::unique_ptr<Sandbox>> lower;
        std::unique_ptr<Sandbox> next;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int attempts = 0;
        while (!next && std::chrono::steady_clock::now() < giveUp) {
            ++attempts;
            auto made = std::make_unique<Sandbox>([&](int ready) {
                if (thisPidNamespace() != dead) awaitKill(ready);
                if (ownProc && !mountOwnProc()) ::_exit(noProc);
                enterWorld(KillLocks::failing);
                saveAndExport(dir);
            });
            ASSERT_TRUE(*made);
            if (made->space == dead)
                next = std::move(made);
            else if (std::stoull(made->space) < std::stoull(dead))
                lower.push_back(std::move(made));
            else
                awaitNextTick();
        }
        lower.clear();
        std::printf("[ attempts ] %d\n", attempts);
        if (!next) GTEST_SKIP() << "no later pid namespace was given the dead one's inode";
        EXPECT_EQ(next->end(said), 0) << said << "\nleft by the killed export: " << record;
        EXPECT_EQ(namesIn(dir), usersFiles);
        for (const std::string& name : namesIn(dir))
            if (!usersFiles.contains(name)) fs::remove(dir / name);
    }
}

// What a writer killed at its first step leaves: the part it tried the
// folder's locks on, whose name tells its writer. A clean-up, whose locks
// work or fail, removes such a part once the writer it names is surely
// gone, as it judges a record's, and keeps it otherwise.
TEST_F(HeldFiles, APartGoesOnceTheWriterItsNameTellsIsGone) {
    std::string said;
    ASSERT_EQ(runForked(
                  [&] {
                      stepsBeforeKill = 1;
                      setFileStepForTesting(killAtStep);
                      writeFileAtomically(dir / "composition.json", "{}");
                  },
                  said),
              128 + SIGKILL);
    const std::set<std::string> left = namesIn(dir);
    ASSERT_EQ(left.size(), 1u);
    const std::string part = *left.begin();
    ASSERT_TRUE(part.starts_with(".klipo-part-")) << part;
    // Its words by '_': machine, boot, process, pid namespace, user, user
    // namespace, random bits, when the process started.
    std::vector<std::string> words;
    std::istringstream name(part.substr(std::string(".klipo-part-").size()));
    for (std::string word; std::getline(name, word, '_');) words.push_back(word);
    ASSERT_EQ(words.size(), 8u) << part;
    ASSERT_EQ(words[1], thisBoot());
    ASSERT_EQ(words[3], thisPidNamespace());
    // Its words changed as `changes` say, where an empty word goes.
    const auto with = [&](const std::map<std::size_t, std::string>& changes) {
        std::vector<std::string> changed = words;
        for (const auto& [at, word] : changes) changed[at] = word;
        std::string text = ".klipo-part-" + changed[0];
        for (std::size_t i = 1; i < changed.size(); ++i)
            if (!changed[i].empty()) text += "_" + changed[i];
        return text;
    };
    const std::string live = std::to_string(::getppid()), liveStart = startOf(live);
    ASSERT_GT(std::stoll(liveStart), 0);
    const std::string before = std::to_string(std::stoll(liveStart) - 1);
    struct Case {
        const char* writer;
        std::string name;
        bool gone;
    };
    const Case cases[] = {
        {"a writer killed", part, true},
        {"a live writer", with({{2, live}, {7, liveStart}}), false},
        {"a writer whose id a live process was given since", with({{2, live}, {7, before}}), true},
        {"a live writer that could not tell when it started", with({{2, live}, {7, "-"}}), false},
        // Named by the version before, which told no start.
        {"a writer of the version before, killed", with({{7, ""}}), true},
        {"a live writer of the version before", with({{2, live}, {7, ""}}), false},
        {"a writer of an earlier boot", with({{1, "00000000-0000-0000-0000-000000000000"}}), true},
        {"another machine's writer", with({{0, std::string(16, '0')}}), false},
        {"a writer that could not tell its boot", with({{1, "-"}}), false},
        {"a name of another form", with({{6, "x_y"}}), false},
        {"a writer killed, telling when it started in no form we know", with({{7, "soon"}}), false},
    };
    fs::remove(dir / part);
    for (const LockWorld world : {LockWorld{"with locks", nullptr}, LockWorld{"without locks", noLocks}}) {
        setFileLockFunctionForTesting(world.lock);
        testing::captureStandardError();
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", c.writer, world.name));
            write(dir / c.name, "");
            removeStaleHiddenFiles(dir);
            EXPECT_EQ(fs::exists(dir / c.name), !c.gone);
            fs::remove(dir / c.name);
        }
        testing::capturedStandardError();
        setFileLockFunctionForTesting(nullptr);
    }
}

}  // namespace
}  // namespace klipo
