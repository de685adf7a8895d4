#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace klipo {

// Finds shipped resources (images, sounds, the phone model) through a fixed
// list of roots: beside the installed program, the build tree, the source
// tree, then the system data folders. Never the working directory.
struct ResourceLocator {
    // The roots in search order.
    static const std::vector<std::filesystem::path>& roots();
    // `relative` is like "devices/iphone-16-pro-black.png"; a path that
    // climbs out of its root ("..", absolute) is never looked up.
    static std::optional<std::filesystem::path> find(std::string_view relative);
};

}  // namespace klipo
