#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// The allowed typography words of flows, their defaults and two mappings.
// Membership is exact and case-sensitive; list order is print order.
struct KineticVocabulary {
    using Words = std::vector<std::string>;

    static const Words& presetIDs();
    static const Words& speeds();
    static const Words& weights();
    static const Words& intensities();
    static const Words& emphasisTokens();
    static const Words& zones();
    static const Words& cardAnchors();
    static const Words& cardLengths();
    static const Words& phoneMoves();
    static const Words& phoneChoreographyModes();

    static constexpr std::string_view defaultPreset = "fade-up";
    static constexpr std::string_view defaultSpeed = "smooth";
    static constexpr std::string_view defaultIntensity = "medium";
    static constexpr std::string_view defaultZone = "lower";
    static constexpr std::string_view defaultCardLength = "standard";
    static constexpr std::string_view defaultCardPreset = "line-rise";

    static bool contains(const Words& words, std::string_view token);
    static std::string defaultWeight(std::string_view preset);
    // Seconds; an absent length is the standard one.
    static double cardLengthSeconds(const std::optional<std::string>& length);
    // `{field}: unknown value "{token}" (use {words joined by ", "})`, or
    // nothing when the token is allowed.
    static std::optional<std::string> problem(std::string_view token, const Words& words, std::string_view field);
};

}  // namespace klipo
