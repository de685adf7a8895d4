#pragma once

#include <filesystem>
#include <string_view>

namespace klipo {

// A private folder (mkdtemp: a fresh random name, mode 0700, ours) that is
// removed with everything in it when the owner goes out of scope, on every
// path. A shared temporary folder may hold another user's folder of any
// predictable name, so none is ever reused.
class TemporaryFolder {
public:
    // `path()` is empty when the folder could not be made.
    TemporaryFolder(const std::filesystem::path& parent, std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

}  // namespace klipo
