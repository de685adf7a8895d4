#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace klipo {

// Where a document's media path points: absolute when it begins with "/",
// else under the asset root when there is one, else under the current
// folder. The path may hold several components. Nothing is checked on disk;
// a missing file shows when it is opened.
struct CompositionAssetPath {
    static std::filesystem::path resolve(std::string_view path,
                                         const std::optional<std::filesystem::path>& assetRoot);
};

}  // namespace klipo
