#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace klipo {

// The engine archive ("engine.tar.gz"): a gzip-compressed tar of the tool and
// its two resource bundles. Each member is unpacked only after it passed the
// engine layout's rules: no absolute path, no "..", no link of either kind,
// no device, FIFO or socket, nothing beside the three entries, within the
// size caps. The editor unpacks it as the user; the installer helper unpacks
// the shipped one as root, from a folder only root can change.
struct EngineArchive {
    // Unpacks into `folder`, an empty folder the caller made. The tool's mode
    // comes from its entry (less set-id and group or other write bits).
    // Throws Failure when the archive can't be read or breaks a rule; the
    // caller then discards the folder.
    static void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);
    // The same from an open archive (read from its start) into an open folder.
    static void unpack(int archive, int folder);

    // Streams the tool's bytes to `sink`; false when the archive can't be
    // read or holds no tool.
    static bool readTool(const std::filesystem::path& archive,
                         const std::function<void(const char* data, std::size_t size)>& sink);
};

}  // namespace klipo
