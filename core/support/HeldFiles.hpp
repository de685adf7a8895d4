#pragma once

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/Files.hpp"

namespace klipo {

// Our own hidden files begin with this: temporaries, export claims, sound
// mixes. A clean-up removes such a file only when no live process holds it.
inline constexpr std::string_view hiddenFilePrefix = ".klipo-";

// A hidden file this process made and holds: created exclusively (never
// through a link) and locked (flock) at once. The kernel drops the lock when
// the process ends, however it ends, so a file nobody holds was left by a
// writer that died. Where the file system has no locks (NFS without a lock
// service, some FUSE file systems) the exclusive create alone keeps the name,
// and a record beside it (".klipo-holder-" + its name: machine, boot,
// process, pid namespace, user as its user namespace knows it, once it is
// made the file, in the strongest way its file system offers (FileIdentity),
// and when the process started) tells a clean-up when its writer is gone;
// standard error says so once per folder. The record and the file are each
// made whole under a name of their own that tells their writer
// (".klipo-part-…") and linked to theirs only then, so a writer killed at
// any point leaves nothing that a clean-up cannot judge; a committed file
// leaves its name for such a part before it gives up its token, so the
// user's file never carries one.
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
    // already there that nobody holds is removed and the name taken. Where
    // locks work, a record beside a free name whose writer is gone goes
    // first.
    // Throws std::filesystem::filesystem_error; EEXIST while someone holds
    // the name or a link or anything but a regular file sits there.
    static HeldFile create(const std::filesystem::path& path, bool reclaimStale = false);
    // A fresh ".klipo-tmp-<random>-<name>" beside `destination`, once the
    // stale hidden files of that folder are gone. Its failures name
    // `destination`, never the temporary.
    static HeldFile beside(const std::filesystem::path& destination);

    // For an end of the process that runs no destructors: removes the file
    // of every HeldFile of this process, and its record, each only while its
    // name still leads to it. A file a thread is committing or removing
    // meanwhile is left to that thread; committing one this removed fails
    // with ECANCELED, as does making one from then on. It takes no lock and
    // allocates nothing, so that no thread, wherever it is blocked, keeps it
    // waiting, and a signal handler may run it.
    static void removeAllForEnd();

    HeldFile(HeldFile&& other) noexcept;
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

    // Where removeAllForEnd finds a HeldFile.
    struct Entry;

private:
    HeldFile(std::filesystem::path path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {}
    static HeldFile createRecorded(const std::filesystem::path& path, bool reclaimStale);
    void removeIfStillOurs();
    void dropToken();
    void dropRecord();
    void renameTo(const std::filesystem::path& from, const std::filesystem::path& destination);
    void commitThroughPart(const std::filesystem::path& destination);
    void returnFrom(const std::filesystem::path& part);
    void publish();
    bool takeBack();
    bool putBack();
    void letGo();

    std::filesystem::path path_;
    FileDescriptor file_;
    // Where locks fail: the record of this process beside the file.
    std::filesystem::path recordPath_;
    FileDescriptor record_;
    Entry* entry_ = nullptr;
};

// The ways a record names the file its writer made where locks fail,
// strongest first: the first its file system offers is taken. A file system
// may give a removed file's inode to the next file it makes, maybe under the
// same name, so a record must not speak for that one.
enum class FileIdentity {
    // A token drawn for the file alone, which it carries in the extended
    // attribute "user.klipo.holder" until it is committed or released.
    token,
    // Its file handle, which holds a generation besides the inode: the
    // handles of file systems that can be exported (shares, ext4, XFS,
    // Btrfs, tmpfs) are never given to another file.
    handle,
    // Its inode and birth time, once the file system's clock has passed it.
    birth,
    // Its inode alone, where the file system offers none of the above (as
    // ramfs): there a file made since under its name by a writer whose
    // locks work, given the inode of the record's own, is taken for it.
    inode,
    // Not at all: the writer refuses to make such a file.
    none,
};

// Acts out, while a test puts one here, a file system that offers no way
// stronger than `strongest` (none at all for FileIdentity::none);
// FileIdentity::token restores the file system's own.
void setStrongestFileIdentityForTesting(FileIdentity strongest);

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
// this boot that no longer exists in the pid namespace the record names, or
// there only as a process started at another time than the record says
// (told by /proc, where a process whose namespace is closed to us is passed
// over only when its user is surely not the one the record names, or for a
// record naming none, its owner; what it cannot tell counts as alive). A
// part of a file being made goes by the writer its name tells, likewise. A
// record speaks only for the file it names (FileIdentity), by its inode
// alone, as earlier versions named files, only where the file system offers
// no stronger way; one naming none speaks for none. A file no record speaks
// for is judged by its lock alone, and without locks stays.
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

}  // namespace klipo
