#pragma once

#include <filesystem>

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// A bundle as loaded: the folder exactly as it was named, and its document
// with the device presets expanded.
struct LoadedCompositionProject {
    std::filesystem::path bundleURL;
    CompositionSpec spec;

    bool operator==(const LoadedCompositionProject&) const = default;
};

// Opens and saves ".klipocomp" bundles.
class CompositionProjectService {
public:
    virtual ~CompositionProjectService() = default;
    // Throws Failure when the folder is no bundle, else whatever reading the
    // document throws.
    virtual LoadedCompositionProject load(const std::filesystem::path& projectAt) = 0;
    // Replaces the bundle's document; the assets folder is left alone.
    virtual void save(const CompositionSpec& spec, const std::filesystem::path& bundleURL) = 0;
};

class CompositionProjectServiceImpl final : public CompositionProjectService {
public:
    LoadedCompositionProject load(const std::filesystem::path& projectAt) override;
    void save(const CompositionSpec& spec, const std::filesystem::path& bundleURL) override;
};

}  // namespace klipo
