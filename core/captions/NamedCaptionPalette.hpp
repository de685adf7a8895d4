#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/theme/BrandKit.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

// Colour names a plain-language caption request may use.
struct NamedCaptionPalette {
    // Sixteen lower-case names, all opaque.
    static const std::map<std::string, RGBAColor, std::less<>>& colors();

    // A palette name in any letter case, or a brand role: "brandPrimary" is
    // the accent, "brandAccent" the secondary colour (the accent when there is
    // none); roles need a brand. Surrounding white space is ignored; hex codes
    // and other names give none.
    static std::optional<RGBAColor> resolve(std::string_view name, const std::optional<BrandKit>& brand);
};

}  // namespace klipo
