#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace klipo {

// Reads a whole regular file (a link is followed to its file). A folder, FIFO
// or device fails: document paths come from outside tools.
// Throws std::filesystem::filesystem_error.
std::string readFile(const std::filesystem::path& path);

// Replaces `path` atomically: the bytes go to a temporary file in the same
// folder, are flushed to disk, then renamed over the destination. On failure
// the destination is untouched and the temporary removed.
// Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace klipo
