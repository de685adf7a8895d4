#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/composition/PropertyTrack.hpp"
#include "core/typography/KineticPhases.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;
struct CompositionOutput;
struct CompositionSpec;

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

    // Writes this motion into the device layer at (scene, layer): its 3D scene,
    // placement, enter phase and tracks replace the layer's, the motion preset
    // reference is cleared, and a scene timed in seconds grows until the motion
    // ends. False, with nothing changed, for an index out of range or a layer
    // that is not a device.
    bool apply(CompositionSpec& spec, std::ptrdiff_t scene, std::ptrdiff_t layer) const;

    // One scene with one phone showing `screenPath` and playing this motion,
    // for the preset gallery. Built directly; no preset expansion runs on it.
    CompositionSpec previewSpec(const std::string& screenPath, const CompositionOutput& output) const;

    // (scene index, layer index) of the first device layer in document order.
    static std::optional<std::pair<std::size_t, std::size_t>> firstDeviceLayer(const CompositionSpec& spec);

    bool operator==(const DeviceMotion&) const = default;
};

// "scene3D", "placement" and "sceneDurationSec" are required; "uses3D" is
// written only when false, "enter" when present, "tracks" when not empty.
void read(const JsonReader& r, DeviceMotion& v);
void write(JsonWriter& w, const DeviceMotion& v);

}  // namespace klipo
