/*
 * Gathers the folders that detection and installation work from, and tests whether a path is a
 * runnable file. `current` fills in the home, search path, temporary folder and engine archive,
 * while `systemRoot` and `systemBin` keep their defaults. A home that could not be found stays
 * empty, and `applicationFolders` then leaves out the user's own folders.
 */
#include "editor/toolchain/installer/ToolchainPlaces.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "render/assets/ResourceLocator.hpp"

namespace klipo {

namespace fs = std::filesystem;

static fs::path userHome() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry didn't fit. The buffer doubles, from 4096 to 8192 and so on,
        // until it has reached 1 MiB; after that the lookup gives an empty path.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir) return {};
        return fs::path(found->pw_dir);
    }
}

// Without a colon left, `substr` takes the whole rest as the last entry. "/usr/bin::bin:/bin"
// gives /usr/bin and /bin, as the empty entry and "bin" aren't absolute.
static std::vector<fs::path> pathFolders() {
    std::vector<fs::path> folders;
    const char* value = std::getenv("PATH");
    if (!value) return folders;
    std::string_view rest(value);
    for (;;) {
        std::size_t colon = rest.find(':');
        fs::path folder(rest.substr(0, colon));
        // A relative entry would depend on the working folder; detection
        // doesn't.
        if (folder.is_absolute()) folders.push_back(folder);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

ToolchainPlaces ToolchainPlaces::current() {
    ToolchainPlaces places;
    places.home = userHome();
    places.searchPath = pathFolders();
    std::error_code error;
    places.temporaryFolder = fs::temp_directory_path(error);
    if (error) places.temporaryFolder = "/tmp";
    places.engineArchive = ResourceLocator::find("engine.tar.gz");
    return places;
}

std::vector<fs::path> ToolchainPlaces::applicationFolders() const {
    std::vector<fs::path> folders{systemRoot / "usr/share/applications"};
    if (home.is_absolute()) folders.push_back(home / ".local/share/applications");
    folders.push_back(systemRoot / "var/lib/flatpak/exports/share/applications");
    if (home.is_absolute()) folders.push_back(home / ".local/share/flatpak/exports/share/applications");
    // Snap installs are system-wide only.
    folders.push_back(systemRoot / "var/lib/snapd/desktop/applications");
    return folders;
}

// `stat` follows links, so a link to an executable file counts too.
bool isExecutableFile(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace klipo
