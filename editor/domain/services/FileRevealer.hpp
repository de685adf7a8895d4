#pragma once

#include <filesystem>

namespace klipo {

// Shows a file to the user in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& file) = 0;
};

}  // namespace klipo
