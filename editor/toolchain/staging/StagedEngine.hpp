#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace klipo {

// Moves an unpacked engine from its staging folder into the folder the tool
// runs from. Runs as the user for a project and as root inside the installer
// helper, so it trusts nothing it finds in the staging folder: the folder
// must be private (mode 0700) and `owner`'s, hold exactly the tool and the
// two bundles, and contain only regular files and folders of that owner (no
// links of either kind, no devices, FIFOs or sockets), within the layout's
// caps. Everything is opened without following links and checked on the
// descriptor that is then copied, so a swap after a check is caught.
//
// Each entry is copied beside its destination under a temporary name and
// renamed over it only after all three copied; a refusal leaves the
// destination as it was, but a process killed midway leaves those temporary
// entries (see `isTemporaryName`). Copies keep the permission bits, less
// set-id, sticky and group or other write bits.
struct StagedEngine {
    // Both folders are open descriptors. Throws Failure saying what was refused.
    static void install(int stagingFolder, int destinationFolder, uid_t owner);

    // Copies the two bundles in `toolFolder` into `folder`, by the same rules
    // as an install, so a copy of the tool can run there beside them.
    // Throws Failure saying what was refused.
    static void copyBundles(int toolFolder, int folder, uid_t owner);

    // Removes `name` in `folder` and everything below it, never following a
    // link nor entering another mount (a bind mount included), whose point
    // stays. Best effort: errors are ignored.
    static void removeTree(int folder, const std::string& name) noexcept;

    // Whether `name` is one an install gives an entry beside the tool or a
    // bundle while it replaces it.
    static bool isTemporaryName(std::string_view name);
    // Removes each entry of `folder` whose name `matches`, as `removeTree`.
    static void removeEntries(int folder, const std::function<bool(const std::string&)>& matches) noexcept;

    // How an install holds the folder it locks (flock, for as long as that
    // descriptor stays open): `alone` waits for every other install and
    // keeps it to itself; `besideOthers` lets installs run side by side.
    enum class Hold { alone, besideOthers };
    // Locks `lockFolder` for an install into `folder` and removes what a
    // killed install left there: entries with temporary names, and those
    // `alsoLeftover` names. Every install holds the lock while it runs, so
    // the removal runs only while no other one does and never takes a
    // running install's entries; beside others it is skipped. 0, or the
    // error that kept the folder from being locked (nothing is then removed).
    static int holdAndRemoveLeftovers(int lockFolder, int folder, Hold hold,
                                      const std::function<bool(const std::string&)>& alsoLeftover = {}) noexcept;
};

}  // namespace klipo
