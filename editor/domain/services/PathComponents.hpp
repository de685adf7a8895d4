#pragma once

#include <filesystem>
#include <string>

namespace klipo {

// The last component of a path as a file URL names it: trailing slashes
// name the folder before them ("/a/Demo.klipocomp/" → "Demo.klipocomp").
std::string lastPathComponent(const std::filesystem::path& path);
// lastPathComponent without its last extension: "Demo.klipocomp" → "Demo".
std::string nameWithoutExtension(const std::filesystem::path& path);
// An absolute path with "." and ".." resolved and no trailing slash,
// without touching the file system (links are not followed).
std::filesystem::path standardizedPath(const std::filesystem::path& path);

}  // namespace klipo
