#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <limits>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace klipo {

// Owns a POSIX file descriptor and closes it on every path out of a scope.
struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
};

// Whether two looks at files (stat, fstat) saw the same one: its device and
// inode.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether the entry `name` of the folder open at `folder` (AT_FDCWD: the
// working folder), a link not followed, is still the file or folder open at
// `fd`: no one removed or replaced it since it was opened.
bool stillAt(int fd, int folder, const char* name);
bool stillAt(int fd, const std::filesystem::path& path);

// Reads a whole regular file (a link is followed to its file). Document paths
// come from outside tools, so a folder, FIFO or device fails at once instead
// of hanging (error code EISDIR or ENODEV), and a file over `maxBytes` fails
// with EFBIG, even one that grows while it is read.
// Throws std::filesystem::filesystem_error.
std::string readFile(const std::filesystem::path& path,
                     std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Our own hidden files begin with this: temporaries, export claims, sound
// mixes. A clean-up removes such a file only when no live process holds it.
inline constexpr std::string_view hiddenFilePrefix = ".klipo-";

// A hidden file this process made and holds: created exclusively (never
// through a link) and locked (flock) at once. The kernel drops the lock when
// the process ends, however it ends, so a file nobody holds was left by a
// writer that died. Where the file system has no locks (NFS without a lock
// service, some FUSE file systems) the exclusive create alone keeps the name,
// and a record beside it (".klipo-holder-" + its name: machine, boot,
// process, pid namespace, and user as its user namespace knows it) tells a
// clean-up when its writer is gone; standard error says so once per folder.
// A clean-up whose locks work respects such a record too, since a share may
// be mounted with locks on one machine and without them on another, and a
// sandbox may have no locks where its host has them: the record's writer
// never held the lock, so only its life speaks for it. Whether locks work is
// learnt on a fresh file of its own first, so that where they fail the file
// is made once, after its record, and never again under a name a clean-up
// may just have judged. Destroying it removes the file, unless it was
// committed or released, and only while the name still leads to it.
class HeldFile {
public:
    // Creates `path` and holds it. With `reclaimStale`, a regular file
    // already there that nobody holds is removed and the name taken.
    // Throws std::filesystem::filesystem_error; EEXIST while someone holds
    // the name or a link or anything but a regular file sits there.
    static HeldFile create(const std::filesystem::path& path, bool reclaimStale = false);
    // A fresh ".klipo-tmp-<random>-<name>" beside `destination`, once the
    // stale hidden files of that folder are gone. Its failures name
    // `destination`, never the temporary.
    static HeldFile beside(const std::filesystem::path& destination);

    HeldFile(HeldFile&& other) noexcept = default;
    HeldFile& operator=(HeldFile&& other) noexcept;
    ~HeldFile();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return file_.fd; }
    // Renames the file over `destination`, still held; a regular file it
    // replaces passes on its permissions to what stands at the held name,
    // even a file another writer moved there. Afterwards it is
    // `destination`'s and never removed. Throws
    // std::filesystem::filesystem_error naming `destination`.
    void commitTo(const std::filesystem::path& destination);
    // Leaves the file where it is and lets go of it.
    void release();
    // Removes the file now, only while its name still leads to it, and lets
    // go of it.
    void discard() { removeIfStillOurs(); }

private:
    HeldFile(std::filesystem::path path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {}
    static HeldFile createRecorded(const std::filesystem::path& path, bool reclaimStale);
    void removeIfStillOurs();
    void dropRecord();

    std::filesystem::path path_;
    FileDescriptor file_;
    // Where locks fail: the record of this process beside the file.
    std::filesystem::path recordPath_;
    FileDescriptor record_;
};

// The lock HeldFile takes (flock's signature), flock itself unless a test
// puts a stand-in here to act out a file system without locks; nullptr
// restores flock.
using FileLockFunction = int (*)(int fd, int operation);
void setFileLockFunctionForTesting(FileLockFunction lock);

// Called, while a test puts one here, once a clean-up has judged the file at
// `path` stale and before it removes it, so that a test can act out a writer
// taking the name in between; nullptr removes it.
using StaleFileHook = void (*)(const std::filesystem::path& path);
void setBeforeStaleRemovalForTesting(StaleFileHook hook);

// Called, while a test puts one here, between the steps by which a writer
// makes a held file and a clean-up judges and removes one, with the path the
// step is about, so that a test can run them in an order of its choosing;
// nullptr removes it.
using FileStepHook = void (*)(const std::filesystem::path& path);
void setFileStepForTesting(FileStepHook hook);

// Removes the regular files of `folder` whose names begin with
// hiddenFilePrefix and that no live process holds. Links are never
// followed; what cannot be read or removed stays. A file with a record goes
// once the record names an earlier boot of this machine, or a process of
// this boot that no longer exists in the pid namespace the record names
// (told by /proc, where a process whose namespace is closed to us is passed
// over only when its user is surely not the one the record names, or for a
// record naming none, its owner; what it cannot tell counts as alive);
// without locks, one without a record stays.
void removeStaleHiddenFiles(const std::filesystem::path& folder);

// Removes the regular file at `path` when no live process holds it: by its
// lock (flock) and by a HeldFile's record beside it, which goes with it, or
// where there are no locks by the record alone. Only the file that was
// judged is removed, never one made under its name since: what a record
// speaks for is removed under a hold no other clean-up takes meanwhile (a
// record of this process beside the record). Links are never followed.
// Whether it was removed.
bool removeIfStale(const std::filesystem::path& path);

// Whether a live process holds the regular file at `path` by its lock (a
// HeldFile's) now: its name comes free once that process lets go or ends.
// Links are never followed.
bool heldByLock(const std::filesystem::path& path);

// What keeps the name `path` from being taken, for a person to remove once
// no writer holds it: the file there and a HeldFile's record beside it,
// those of them that exist.
std::vector<std::filesystem::path> entriesTakingName(const std::filesystem::path& path);

// Paths quoted and listed as a sentence names them: "\"a\"", "\"a\" and
// \"b\"", "\"a\", \"b\" and \"c\"".
std::string quotedList(const std::vector<std::filesystem::path>& paths);

// Makes way for a writer that opens `path` and truncates it (FFmpeg's file
// output): a plain file stays, so the lock its maker may hold on it (HeldFile)
// goes on covering what is written; a link, a file with other names, or
// anything but a regular file is removed, so nothing is written through it.
void makeWayForWriter(const std::filesystem::path& path);

// An atomic replace would swap a read-only file for a writable one, so a
// regular file without its owner's write bit is refused (even for root,
// whose writes the bit would not stop). Throws Failure "\"<name>\" is
// read-only.".
void refuseReadOnly(const std::filesystem::path& destination);

// Replaces `path` atomically: the bytes go to a held temporary file in the
// same folder, are flushed to disk, then renamed over the destination. An
// existing file keeps its permissions, and a link has its target replaced. On
// failure the destination is untouched and the temporary removed.
// Throws Failure for a read-only destination (refuseReadOnly), else
// std::filesystem::filesystem_error naming the destination.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` onto `to`, replacing it. Within one file system this is a
// rename. Across file systems (where rename fails) the bytes are copied to a
// temporary file beside `to`, flushed, renamed over it, and only then is
// `from` removed; on failure `to` is untouched.
// Throws std::filesystem::filesystem_error.
void moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A path text without its trailing slashes; "/" stays "/".
std::string withoutTrailingSlashes(std::string text);

// The folder of the running program's executable; empty when it cannot be told.
std::filesystem::path executableFolder();

}  // namespace klipo
