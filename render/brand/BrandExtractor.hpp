#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/theme/BrandKit.hpp"

namespace klipo {

// A brand kit from an iOS app's folder (its source tree or a built bundle):
// the accent from the asset catalog's AccentColor or the icon, the icon's
// palette and light or dark look, and the fonts it ships, with a note on
// where each finding came from.
struct BrandExtractor {
    struct Report {
        BrandKit brand;
        std::vector<std::string> notes;  // in the order written
        bool operator==(const Report&) const = default;
    };

    // What an app with nothing usable gets.
    static constexpr RGBAColor neutralAccent{0.2, 0.45, 0.95, 1.0};

    // Throws Failure "Brand bundle not found: <path>" when nothing exists at
    // the path; every other problem falls back to what remains.
    static Report extract(const std::filesystem::path& bundle);

    // The first palette colour after the first that differs from the accent
    // by more than 0.25 in r + g + b (absolute differences; alpha ignored).
    static std::optional<RGBAColor> secondaryColor(const std::vector<RGBAColor>& palette, const RGBAColor& accent);
};

// Brand extraction offered as a service: callers hold this interface only.
class BrandExtractionService {
public:
    virtual ~BrandExtractionService() = default;
    virtual BrandExtractor::Report extract(const std::filesystem::path& bundle) const = 0;
};

class BrandExtractionServiceImpl final : public BrandExtractionService {
public:
    BrandExtractor::Report extract(const std::filesystem::path& bundle) const override;
};

}  // namespace klipo
