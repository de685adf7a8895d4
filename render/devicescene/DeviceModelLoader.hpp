#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace klipo {

class Entity;

// Finds the phone model among the shipped resources and hands out
// independent copies of it. The file is parsed once per process; copies
// share its vertex data.
struct DeviceModelLoader {
    static constexpr std::string_view resourcePath = "models/device-iphone.glb";
    // The model is a few hundred kilobytes; anything far larger is not ours.
    static constexpr std::size_t maxModelBytes = 64u << 20;

    // Searches the resource roots on every call; keeps no state.
    static std::optional<std::filesystem::path> modelURL();
    // A new deep copy, or null when there is no model. A file that cannot be
    // read as a model fails with a Failure, and the next call tries again.
    static std::shared_ptr<Entity> freshModelInstance();

    // Reads a binary glTF file: embedded buffers only (no URI is followed),
    // no images, triangle lists with every index inside its vertices.
    static std::shared_ptr<Entity> load(const std::filesystem::path& path);
    static std::shared_ptr<Entity> parse(std::string_view glbBytes);
};

// The model as first loaded, kept unmodified; every caller gets a clone.
class ModelInstanceCache {
public:
    explicit ModelInstanceCache(std::function<std::optional<std::filesystem::path>()> locate)
        : locate_(std::move(locate)) {}

    std::shared_ptr<Entity> freshInstance();

private:
    std::function<std::optional<std::filesystem::path>()> locate_;
    std::mutex mutex_;
    std::shared_ptr<const Entity> master_;
};

}  // namespace klipo
