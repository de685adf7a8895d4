#pragma once

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The last step of reading a composition: every device layer naming a
// choreography preset is replaced by its cloned layers, then every device
// layer naming a motion preset gets that motion's explicit tracks.
// Choreographies go first because their clones name no preset, so a layer
// naming both becomes its choreography and its motion plays no part.
struct DevicePresetBaking {
    static CompositionSpec bake(CompositionSpec spec);
};

}  // namespace klipo
