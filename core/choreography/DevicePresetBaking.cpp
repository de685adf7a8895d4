/*
 * The nested calls fix the order: the choreography pass returns its whole spec before the motion
 * pass starts on it.
 */
#include "core/choreography/DevicePresetBaking.hpp"

#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"

namespace klipo {

CompositionSpec DevicePresetBaking::bake(CompositionSpec spec) {
    return DeviceMotionExpander::bake(DeviceChoreographyExpander::bake(std::move(spec)));
}

}  // namespace klipo
