#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

// The engine archive ("engine.tar.gz"): a gzip-compressed tar of the tool and
// its two resource bundles. Unpacked by the editor as the user, never by a
// privileged process, and only after each member passed the engine layout's
// rules: no absolute path, no "..", no link of either kind, no device, FIFO
// or socket, nothing beside the three entries, within the size caps.
struct EngineArchive {
    // Unpacks into `folder`, an empty folder the caller made. The tool's mode
    // comes from its entry (less set-id and group or other write bits).
    // Throws Failure when the archive can't be read or breaks a rule; the
    // caller then discards the folder.
    static void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);

    // SHA-256 (lowercase hex) of the tool inside the archive; absent when the
    // archive can't be read or holds no tool.
    static std::optional<std::string> toolDigest(const std::filesystem::path& archive);

    // SHA-256 (lowercase hex) of a regular file; absent when it can't be read
    // or is larger than an engine may be.
    static std::optional<std::string> fileDigest(const std::filesystem::path& file);
};

}  // namespace klipo
