/*
 * Leaves a path that starts with a slash as it is and joins any other to the asset root, when
 * there is one.
 */
#include "core/composition/CompositionAssetPath.hpp"

namespace klipo {

std::filesystem::path CompositionAssetPath::resolve(std::string_view path,
                                                    const std::optional<std::filesystem::path>& assetRoot) {
    if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
    if (assetRoot) return *assetRoot / path;
    return std::filesystem::path(path);
}

}  // namespace klipo
