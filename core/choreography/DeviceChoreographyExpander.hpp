#pragma once

#include <optional>

#include "core/choreography/DeviceChoreography.hpp"
#include "core/choreography/DeviceChoreographyPreset.hpp"

namespace klipo {

struct CompositionOutput;
struct CompositionSpec;

// Turns a device layer that names a choreography into the explicit layers of
// its formation.
struct DeviceChoreographyExpander {
    // Every device layer with a choreography reference is replaced, in place,
    // by its clones; a scene timed in seconds grows to hold each formation.
    // Throws Failure when the document would exceed CompositionSpec::maxLayers.
    static CompositionSpec bake(CompositionSpec spec);

    // The formation of `preset` for `source`; none when the source is not a
    // device layer. The source's own preset references play no part.
    static std::optional<DeviceChoreography> expand(DeviceChoreographyPreset preset, const CompositionLayer& source,
                                                    const CompositionOutput& output,
                                                    const DeviceChoreographyParams& params);
};

}  // namespace klipo
