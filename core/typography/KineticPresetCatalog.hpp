#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

// The 13 named kinetic presets, and the one way a preset id with the speed,
// weight and intensity words becomes a complete KineticStyle.
struct KineticPresetCatalog {
    struct Entry {
        std::string id;
        std::string displayName;
        bool operator==(const Entry&) const = default;
    };

    struct Resolution {
        KineticStyle style;
        std::vector<std::string> notes;  // in the order they arose
        bool operator==(const Resolution&) const = default;
    };

    // In catalog order.
    static const std::vector<Entry>& presets();

    // Never fails: an unknown id resolves "fade-up" and says so in the first
    // note. `text`, when given, adapts character and word scopes to its length;
    // `seed` seeds the stagger and the idle wobble; `accent` is the brand accent.
    static Resolution resolve(std::string_view presetID, KineticSpeed speed, std::optional<KineticWeight> weight,
                              KineticIntensity intensity, std::optional<std::string_view> text,
                              std::int64_t seed, std::optional<RGBAColor> accent);
};

}  // namespace klipo
