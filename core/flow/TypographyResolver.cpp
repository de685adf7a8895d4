/*
 * Decides from the override's mode whether the pass gets any directives, and if so merges them in
 * layers: the record's defaults, then the flow's typography block, then the override. Per-step
 * settings are collected separately and keyed by step index.
 */
#include "core/flow/TypographyResolver.hpp"

namespace klipo {

std::optional<TypographyDirectives> TypographyResolver::resolve(const FlowSpec* flow,
                                                                const TypographyOverride& override,
                                                                bool existingKinetic) {
    switch (override.mode) {
        case TypographyOverride::Mode::off: return std::nullopt;
        case TypographyOverride::Mode::on: return build(flow, override);
        case TypographyOverride::Mode::automatic:
            // The null test comes first because the flow is dereferenced next; mode `on` skips
            // these tests, so `build` has to accept a null flow itself.
            if (!flow || !flow->hasTypography() || existingKinetic) return std::nullopt;
            return build(flow, override);
    }
    return std::nullopt;
}

TypographyDirectives TypographyResolver::build(const FlowSpec* flow, const TypographyOverride& override) {
    // Points into the flow, without a copy, and is null when there is no flow or no block. The
    // steps below are read outside the block's branch, so their settings count even then.
    const FlowTypography* block = flow && flow->typography ? &*flow->typography : nullptr;
    TypographyDirectives d;
    if (override.preset)
        d.reelPreset = *override.preset;
    else if (block && block->style)
        d.reelPreset = *block->style;
    if (block) {
        d.speed = enumFromOptionalName<KineticSpeed>(block->speed).value_or(KineticSpeed::smooth);
        d.weight = enumFromOptionalName<KineticWeight>(block->weight);
        d.intensity = enumFromOptionalName<KineticIntensity>(block->intensity).value_or(KineticIntensity::medium);
        // A NaN tempo fails both comparisons and gives no grid.
        if (block->bpm && *block->bpm >= minBPM && *block->bpm <= maxBPM)
            d.beatGrid = BeatGrid(*block->bpm, block->offsetSec.value_or(0));
        d.cards = block->cards;
        if (block->phoneChoreography) d.phoneChoreography = *block->phoneChoreography;
    }
    // Applied after the block so that it wins over the block's intensity. Step intensities are
    // still copied below; the flag tells the pass to ignore them.
    if (override.intensity) {
        d.intensity = *override.intensity;
        d.intensityForced = true;
    }
    if (flow)
        for (const Step& step : flow->steps)
            if (step.typography) d.perStep[step.index] = *step.typography;
    return d;
}

}  // namespace klipo
