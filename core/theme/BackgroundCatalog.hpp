#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// One built-in background image. Rows are never written to JSON; documents
// store only `id`.
struct BundledBackground {
    std::string id;
    std::string displayName;
    // The image is "<resourceName>.<fileExtension>" among the render resources.
    std::string resourceName;
    std::string fileExtension;

    bool operator==(const BundledBackground&) const = default;
};

struct BackgroundCatalog {
    // The seven rows, built once on first use.
    static const std::vector<BundledBackground>& all();
    // Row 1, "default"; the renderer's fallback.
    static const BundledBackground& defaultBackground();
    // Exact, case-sensitive match; no fallback.
    static std::optional<BundledBackground> background(std::string_view id);
};

}  // namespace klipo
