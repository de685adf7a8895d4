#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "render/composition/CompositionAssets.hpp"

namespace klipo {

// Whether the picture a file field names can be drawn, asked as the
// inspector redraws: decoded once while the file stays as it is. One check
// serves one field.
class PictureFileCheck {
public:
    // Why the file cannot be read; empty when it reads, and when there is no
    // file at all (a file field never reports a missing file).
    std::string problem(const std::filesystem::path& file);
    // `path` as a document holds it, found as the renderer finds it.
    std::string problem(const std::string& path, const std::optional<std::filesystem::path>& assetRoot) {
        return problem(CompositionAssets::resolve(path, assetRoot));
    }

private:
    std::optional<CompositionFileStamp> checked_;
    std::string problem_;
};

}  // namespace klipo
