#pragma once

#include <optional>
#include <vector>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/composition/PropertyTrack.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// An expanded device motion, ready to be written into a device layer: the 3D
// scene with its pose and depth tracks, the placement spring track, the
// layer's enter phase and property tracks. Values are stored unclamped.
struct DeviceMotion {
    DeviceScene3D scene3D;
    DevicePlacementSpec placement;
    std::optional<KineticPhase> enter;
    std::vector<PropertyTrack> tracks;
    bool uses3D = true;
    double sceneDurationSec = 0;  // the scene length the whole motion needs

    // The same motion starting `delaySec` later. Delays up to half a
    // millisecond change nothing; a real delay also drops the enter phase,
    // which always plays at the layer's start.
    DeviceMotion delayed(double delaySec) const;

    bool operator==(const DeviceMotion&) const = default;
};

// "scene3D", "placement" and "sceneDurationSec" are required; "uses3D" is
// written only when false, "enter" when present, "tracks" when not empty.
void read(const JsonReader& r, DeviceMotion& v);
void write(JsonWriter& w, const DeviceMotion& v);

}  // namespace klipo
