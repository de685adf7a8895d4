#pragma once

#include <optional>
#include <vector>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/timeline/BeatGrid.hpp"

namespace klipo {

// Turns every beat-valued time of a composition (scene and transition
// lengths, layer bounds, keyframe times, cue times) into seconds against the
// music bed's tempo grid and clears the beat field. Pure; never throws.
struct CompositionBeats {
    struct Result {
        CompositionSpec spec;
        std::vector<CompositionLint::Finding> findings;
    };

    // None without music, without a tempo, or with a tempo not above 0.
    static std::optional<BeatGrid> grid(const CompositionSpec& spec);
    static bool containsBeatRefs(const CompositionSpec& spec);
    // Unchanged, with no findings, when there is no grid or nothing to resolve.
    static Result resolve(const CompositionSpec& spec);
    // Seconds on the global clock of beat `beat`; a tempo below 1 bpm counts as 1.
    static double time(const BeatGrid& grid, double beat);

private:
    // Latest moment, in scene seconds, at which a device layer still moves.
    static double maxDeviceMotionTime(const CompositionScene& scene);
};

}  // namespace klipo
