#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/composition/DeviceContent.hpp"

namespace klipo {

// The three keyframe tracks of a device layer (pose and depth of its 3D
// scene, its placement) edited one by one or as one row of "unified" keys.
// Times are seconds from the layer's start; they are taken as given.
namespace DeviceKeyframes {

// A new appended key comes this long after the last.
inline constexpr double appendStepSec = 0.3;
// Keys this close count as one for upserts and merging.
inline constexpr double sameKeySec = 0.02;
// Unified removes and moves find keys this close.
inline constexpr double matchSec = 0.03;
inline constexpr double defaultDepth = 0.5;
inline constexpr double minTimeStep = 1e-6;

// What the tracks give at one time.
struct UnifiedState {
    Vector3 tilt;
    double depth = defaultDepth;
    NormalizedVec2 offset;
    double scale = 1.0;

    bool operator==(const UnifiedState&) const = default;
};

using Series = std::span<const std::pair<double, double>>;

// Linear through sorted (time, value) pairs, flat outside them; the fallback
// for an empty series. The two differ only in the order of the last step's
// operations, which shows in the last bit: resampling uses sampleSeries,
// the unified state lerpTrack.
double sampleSeries(Series series, double t, double fallback);
double lerpTrack(Series series, double t, double fallback);

// A key `appendStepSec` after the last with its value; on an empty track a
// key at 0 with the start value (the base tilt, depth 0.5, the centre at
// scale 1). The placement is created when missing.
void appendPoseKeyframe(DeviceScene3D& scene);
void appendDepthKeyframe(DeviceScene3D& scene);
void appendPlacementKeyframe(DeviceContent& device);

// Out-of-range indexes do nothing; a placement left without keys goes.
void removePoseKeyframe(DeviceScene3D& scene, std::int64_t index);
void removeDepthKeyframe(DeviceScene3D& scene, std::int64_t index);
void removePlacementKeyframe(DeviceContent& device, std::int64_t index);

// The first key within sameKeySec takes the value and keeps its time; else a
// key is inserted in time order. The placement is created when missing, and
// its scale is stored as given.
void upsertPoseKeyframe(DeviceScene3D& scene, double atSec, const Vector3& tilt);
void upsertDepthKeyframe(DeviceScene3D& scene, double atSec, double value);
void upsertPlacementKeyframe(std::optional<DevicePlacementSpec>& placement, double atSec,
                             const NormalizedVec2& offset, double scale);

// The key times of all tracks, sorted, a time within sameKeySec of the last
// one kept dropped.
std::vector<double> unifiedKeyframeTimes(const DeviceContent& device);
// Every non-empty track resampled at `times`; named moves and mark anchors
// of the placement are dropped.
void unifyKeyframeTimes(DeviceContent& device, std::span<const double> times);
// Pose and depth when there is a scene; the placement always, created when
// missing. Inserted placement keys keep the least scale, replaced ones not.
void upsertUnifiedKeyframe(std::optional<DeviceScene3D>& scene3D, std::optional<DevicePlacementSpec>& placement,
                           double atSec, const UnifiedState& state);
void removeUnifiedKeyframe(DeviceContent& device, double atSec);
// Where the unified key at `from` may go when asked for `to`: between its
// neighbours (sameKeySec away), the last one up to the scene's end (`from`
// without a scene). None when no unified time is within matchSec of `from`.
std::optional<double> moveTarget(std::span<const double> times, double from, double to,
                                 std::optional<double> sceneDurationSec);
// The first key of each track within matchSec of `from` gets time `to`.
void moveUnifiedKeyframe(DeviceContent& device, double from, double to);

UnifiedState unifiedState(const std::optional<DeviceScene3D>& scene3D,
                          const std::optional<DevicePlacementSpec>& placement, double t);

}  // namespace DeviceKeyframes

}  // namespace klipo
