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

    // What resolve() finds wrong with where beat times land, for a document
    // that still holds them: layer bounds before their scene or their start,
    // beat keyframes of a layer that starts at a mark (per scene), cues
    // before the start. Empty when resolve() would change nothing.
    struct Placement {
        std::vector<std::vector<CompositionLint::Finding>> scenes;
        std::vector<CompositionLint::Finding> cues;
    };
    static Placement placement(const CompositionSpec& spec);

private:
    // Latest moment, in scene seconds, at which a device layer still moves.
    static double maxDeviceMotionTime(const CompositionScene& scene);
    // The three passes of resolve(), each rewriting its part of the
    // document; the last two report on a part and write what it resolves to
    // where asked (the part itself, or nowhere for placement()).
    static void resolveLengths(CompositionSpec& spec, double p, CompositionLint::Report& report);
    static void resolveLayers(const CompositionScene& scene, CompositionScene* resolved, std::size_t index,
                              double sceneStart, double p, double offsetSec, CompositionLint::Report& report);
    static void resolveCues(const std::vector<SoundCue>& cues, std::vector<SoundCue>* resolved, double p,
                            double offsetSec, CompositionLint::Report& report);
};

}  // namespace klipo
