#pragma once

#include <filesystem>
#include <optional>

namespace klipo {

struct BundledBackground;
struct BundledDevice;

// The files of the built-in pictures among the shipped resources; none when
// the file is not there.
struct BundledBackgrounds {
    // "backgrounds/<resourceName>.<fileExtension>"
    static std::optional<std::filesystem::path> url(const BundledBackground& background);
};

struct BundledFrames {
    // "devices/<resourceName>.png"
    static std::optional<std::filesystem::path> url(const BundledDevice& device);
};

}  // namespace klipo
