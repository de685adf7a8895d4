#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace klipo {

// Every place agent detection and the tool installer look at. `current()`
// reads them from the system; tests point them into a temporary folder.
struct ToolchainPlaces {
    // The current user's home as the user database has it, never $HOME.
    std::filesystem::path home;
    // The absolute folders of the editor's own PATH, in order.
    std::vector<std::filesystem::path> searchPath;
    // The root the system's application folders are found under.
    std::filesystem::path systemRoot = "/";
    // The system-wide tool and its bundles live here.
    std::filesystem::path systemBin = "/usr/local/bin";
    // Private staging and update folders are made inside it.
    std::filesystem::path temporaryFolder;
    // The engine archive the application carries; absent in a build without one.
    std::optional<std::filesystem::path> engineArchive;

    static ToolchainPlaces current();

    std::filesystem::path installedPath() const { return systemBin / "klipo"; }
    std::filesystem::path claudeConfiguration() const { return home / ".claude.json"; }
    std::filesystem::path registryFile() const { return home / ".klipo" / "projects.json"; }
    // Where desktop entries of installed applications lie: the system's and
    // the user's, then those Flatpak exports (system and user) and Snap.
    std::vector<std::filesystem::path> applicationFolders() const;

    bool operator==(const ToolchainPlaces&) const = default;
};

// The platform's is-executable test, as a regular file: a folder of that
// name is no tool.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace klipo
