#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/choreography/DeviceMotion.hpp"

namespace klipo {

// The user's own device motions: JSON files of one DeviceMotion each, kept
// in one folder of the user's data location. Nothing here throws: a failure
// is an empty list or no value.
struct MotionPresetStore {
    struct Item {
        std::string name;  // the file name less ".motion.json" or ".json"
        std::filesystem::path url;

        const std::filesystem::path& id() const { return url; }
        bool operator==(const Item&) const = default;
    };

    // Preset files are small documents; larger ones are neither imported
    // nor read.
    static constexpr std::size_t maxFileBytes = std::size_t(4) << 20;

    // "Klipo/MotionPresets" in the user's data location (the temporary
    // folder without one), decided and created once per run.
    static const std::filesystem::path& directory();

    // The files of the folder whose extension is "json" in any case, sorted
    // by name as the user's language orders it, ignoring case; equal names
    // keep the folder's order.
    static std::vector<Item> list();
    static std::vector<Item> list(const std::filesystem::path& folder);
    // The motion in the file, or none.
    static std::optional<DeviceMotion> load(const std::filesystem::path& url);
    // Copies a regular file into the folder under its own name, replacing a
    // stored file of that name only once the copy is complete. A file of the
    // folder imported onto itself stays as it is. None when the source is no
    // regular file of at most `maxFileBytes`, its name cannot be a file name
    // in the folder, something other than a file holds the name, or the
    // copy fails.
    static std::optional<Item> importMotion(const std::filesystem::path& source);
    static std::optional<Item> importMotion(const std::filesystem::path& source, const std::filesystem::path& folder);

    static std::string displayName(const std::filesystem::path& url);
};

}  // namespace klipo

template <>
struct std::hash<klipo::MotionPresetStore::Item> {
    std::size_t operator()(const klipo::MotionPresetStore::Item& item) const noexcept {
        std::size_t h = std::hash<std::string>{}(item.name);
        return h ^ (std::hash<std::string>{}(item.url.string()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
