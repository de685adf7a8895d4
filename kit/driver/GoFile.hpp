#pragma once

#include <filesystem>
#include <optional>

namespace klipo {

// The recorder's go signal: whether "go.json" exists in the app's Documents
// folder. Its content is never read.
class GoFile {
public:
    virtual ~GoFile() = default;
    virtual bool exists() const = 0;
};

// The go file inside a known folder. Without a folder (an app without a
// Documents folder) the signal never comes.
class GoFileInFolder final : public GoFile {
public:
    explicit GoFileInFolder(std::optional<std::filesystem::path> documents);
    bool exists() const override;

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace klipo
