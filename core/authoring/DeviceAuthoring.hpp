#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/choreography/DeviceChoreographyPreset.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/composition/CompositionSpec.hpp"

namespace klipo {

// Edits of device layers: their content, 3D scene and placement, the 2D/3D
// switch and the motion and formation presets. Same contract as
// SceneAuthoring: false means nothing was touched.
namespace DeviceAuthoring {

// 3D scenes of layers switched to 2D, by position ("scene.layer"), so that
// switching back restores them.
using Scene3DStash = std::map<std::string, DeviceScene3D, std::less<>>;

// "0.2" for scene 0, layer 2.
std::string stashKey(std::int64_t scene, std::int64_t layer);

// The device payload at a position; null for invalid indexes or another kind.
DeviceContent* deviceAt(CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
const DeviceContent* deviceAt(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);

// Runs `edit` on a copy of the payload and stores it back. Not called (false)
// without a device layer; updateDevice3D and updatePlacement also without a
// 3D scene or a placement, which they never create.
bool updateDevice(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                  const std::function<void(DeviceContent&)>& edit);
bool updateDevice3D(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                    const std::function<void(DeviceScene3D&)>& edit);
bool updatePlacement(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                     const std::function<void(DevicePlacementSpec&)>& edit);

// Off: the scene goes into the stash under the position's key. On: the
// stashed scene of the position comes back (and stays stashed), else a new
// default scene. A layer already in the wanted state is left alone.
void setDevice3D(CompositionSpec& spec, Scene3DStash& stash, std::int64_t scene, std::int64_t layer,
                 bool enabled);

// Whether a preset would overwrite motion the user made: a 3D scene or a
// placement, else an enter phase.
bool deviceHasAuthoredMotion(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);

// After a preset the layer is a 3D device with a placement, whatever the
// motion's `uses3D` says; its property tracks are not written. The scene
// grows to hold the motion, never shrinks.
bool applyDeviceMotionPreset(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                             const DeviceMotionPreset& preset, const DeviceMotionParams& params);
// The layer is replaced in place by the formation's layers; the scene grows
// to the source's start plus the formation's length.
bool applyDeviceChoreographyPreset(CompositionSpec& spec, std::int64_t scene, std::int64_t layer,
                                   DeviceChoreographyPreset preset, const DeviceChoreographyParams& params);

}  // namespace DeviceAuthoring

}  // namespace klipo
