#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "core/support/Files.hpp"

namespace klipo {

// A private folder (mkdtemp: a fresh random name, mode 0700, ours) that is
// removed with everything in it when the owner goes out of scope, on every
// path. A shared temporary folder may hold another user's folder of any
// predictable name, so none is ever reused.
//
// The owner holds the folder's lock (flock) while it lives. The kernel drops
// it however the process ends, so a folder nobody holds was left by an owner
// that was killed, and `removeLeftovers` takes it.
class TemporaryFolder {
public:
    // `path()` is empty when the folder could not be made.
    TemporaryFolder(const std::filesystem::path& parent, std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

    // Removes the folders directly in `parent` that an owner made with one of
    // `prefixes` and that nobody holds: only folders of this user, private
    // as mkdtemp made them, named by a prefix and mkdtemp's six letters or
    // digits. A link is never followed, and a folder that can't be locked
    // (no locks on that file system) stays. Best effort: errors are ignored.
    static void removeLeftovers(const std::filesystem::path& parent,
                                std::initializer_list<std::string_view> prefixes) noexcept;

private:
    std::filesystem::path path_;
    FileDescriptor hold_;
};

}  // namespace klipo
