#include "core/choreography/DevicePresetBaking.hpp"

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"

namespace klipo {

CompositionSpec DevicePresetBaking::bakeChoreographies(CompositionSpec spec) {
    return DeviceChoreographyExpander::bake(std::move(spec));
}

CompositionSpec DevicePresetBaking::bakeMotions(CompositionSpec spec) {
    return DeviceMotionExpander::bake(std::move(spec));
}

}  // namespace klipo
