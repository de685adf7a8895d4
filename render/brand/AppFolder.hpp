#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klipo {

// Reading an app's folder, which comes from outside: walks never follow a
// link (no cycles, nothing outside the folder), only regular files are read,
// each under a size cap, and every walk lists its entries in path order, so
// "the first match" is the same on every machine.
namespace AppFolder {

struct Entry {
    std::filesystem::path path;
    bool isDirectory = false;
    bool isRegularFile = false;
    std::uintmax_t size = 0;  // regular files only
};

// Whether `path` is a folder (a link to one counts: the caller named it).
bool isFolder(const std::filesystem::path& path);

// Everything below `folder` at any depth, hidden entries included, links
// neither followed nor listed; sorted by path. Unreadable parts are skipped.
std::vector<Entry> walk(const std::filesystem::path& folder);

// The bytes of `path` when it is a regular file (not a link) of at most
// `maxBytes`; none otherwise.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// `entry` (a relative path from a document) resolved inside `folder`: none
// when it is absolute, climbs with "..", or reaches through a link or to
// anything but a regular file.
std::optional<std::filesystem::path> fileInside(const std::filesystem::path& folder, const std::string& entry);

// The path's extension without the dot, lower-cased (root locale).
std::string lowercaseExtension(const std::filesystem::path& path);

}  // namespace AppFolder
}  // namespace klipo
