#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/flow/FlowTypography.hpp"
#include "core/timeline/BeatGrid.hpp"
#include "core/typography/Kinetics.hpp"

namespace klipo {

// A flow's typography blocks merged with the `--typography` override: what
// the typography pass applies. Never written to a file.
struct TypographyDirectives {
    std::string reelPreset = "fade-up";  // for every caption without its own preset
    KineticSpeed speed = KineticSpeed::smooth;
    std::optional<KineticWeight> weight;  // absent: the preset's own
    KineticIntensity intensity = KineticIntensity::medium;
    bool intensityForced = false;  // from the override: step intensities are ignored
    std::optional<BeatGrid> beatGrid;
    std::map<std::int64_t, StepTypography> perStep;
    std::vector<CardSpec> cards;  // flow order
    std::string phoneChoreography = "auto";  // for the caller; the pass ignores it

    bool operator==(const TypographyDirectives&) const = default;
};

}  // namespace klipo
