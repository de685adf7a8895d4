#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace klipo {

// SHA-256 digests (lowercase hex) that tell the archive's tool from any other
// file standing in its place.
struct EngineDigest {
    // Of the tool inside the archive; absent when the archive can't be read
    // or holds no tool.
    static std::optional<std::string> ofArchiveTool(const std::filesystem::path& archive);

    // Of a regular file; absent when it can't be read or is larger than an
    // engine may be.
    static std::optional<std::string> ofFile(const std::filesystem::path& file);

    // Copies the regular file `file` to `copy` (created new, mode 0700) and
    // gives the digest of the bytes copied, so what was checked is what the
    // copy holds, whatever happens at `file` meanwhile. Absent, and no copy
    // left, when it can't be read or is larger than an engine may be.
    static std::optional<std::string> copyOf(const std::filesystem::path& file, const std::filesystem::path& copy);
};

}  // namespace klipo
