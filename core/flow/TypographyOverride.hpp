#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/JsonEnum.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

// The `--typography` option: whether the typography pass runs (as the flow
// says, forced on or forced off) and a preset and intensity it forces.
struct TypographyOverride {
    // `automatic` is spelled "auto".
    enum class Mode { automatic, on, off };

    Mode mode = Mode::automatic;
    std::optional<std::string> preset;  // one of the vocabulary's preset ids
    std::optional<KineticIntensity> intensity;

    // The neutral override: what "auto" parses to.
    static TypographyOverride automatic() { return {}; }

    // "auto" | "on" | "off" | <intensity> | <preset>[:<intensity>], exact
    // and case-sensitive, with spaces and tabs around it ignored (line breaks
    // are not). Throws Failure naming the option for anything else.
    static TypographyOverride parse(std::string_view text);

    bool operator==(const TypographyOverride&) const = default;
};

template <>
struct JsonEnum<TypographyOverride::Mode> {
    static constexpr std::string_view typeName = "Mode";
    static constexpr std::pair<TypographyOverride::Mode, std::string_view> cases[] = {
        {TypographyOverride::Mode::automatic, "auto"},
        {TypographyOverride::Mode::on, "on"},
        {TypographyOverride::Mode::off, "off"},
    };
};

}  // namespace klipo
