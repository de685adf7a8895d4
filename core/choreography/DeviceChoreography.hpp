#pragma once

#include <vector>

#include "core/composition/CompositionLayer.hpp"

namespace klipo {

// The result of expanding one device layer into a formation: the cloned
// layers in the order they stand in the scene, and the formation's length in
// seconds from the source layer's start. In memory only; no JSON form.
struct DeviceChoreography {
    std::vector<CompositionLayer> layers;
    double durationSec = 0;

    bool operator==(const DeviceChoreography&) const = default;
};

}  // namespace klipo
