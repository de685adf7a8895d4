#pragma once

#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// The last step of reading a composition: every device layer naming a
// choreography preset is replaced by its cloned layers, then every device
// layer naming a motion preset gets that motion's explicit tracks. The
// expansion itself is done by the expanders (DeviceChoreographyExpander,
// DeviceMotionExpander); until they are part of the build these steps hand
// the document on unchanged, so its preset references survive a save.
struct DevicePresetBaking {
    static CompositionSpec bakeChoreographies(CompositionSpec spec);
    static CompositionSpec bakeMotions(CompositionSpec spec);

    // Choreographies first: their clones name no preset.
    static CompositionSpec bake(CompositionSpec spec) {
        return bakeMotions(bakeChoreographies(std::move(spec)));
    }
};

}  // namespace klipo
