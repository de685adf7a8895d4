#include "core/choreography/DevicePresetBaking.hpp"

namespace klipo {

// Pass-through until DeviceChoreographyExpander::bake takes over here.
CompositionSpec DevicePresetBaking::bakeChoreographies(CompositionSpec spec) { return spec; }

// Pass-through until DeviceMotionExpander::bake takes over here.
CompositionSpec DevicePresetBaking::bakeMotions(CompositionSpec spec) { return spec; }

}  // namespace klipo
