#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/authoring/SceneAuthoring.hpp"

namespace klipo {

// Editing a layer's property tracks. Keyframe times are layer-local and kept
// inside the layer's window and in order; values are clamped into their
// property's range. Same contract as SceneAuthoring: false means nothing was
// touched (an invalid index, a track that may not be added, no free time).
namespace TrackAuthoring {

struct ValueRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const ValueRange&) const = default;
};

// Two keyframes closer than this collide.
inline constexpr double keyframeSpacingSec = 0.02;
// A moved keyframe keeps this far from its neighbours.
inline constexpr double neighbourGapSec = 0.001;
inline constexpr double minOpenWindowSec = 0.1;

ValueRange trackValueRange(AnimProperty property);
double trackIdentity(AnimProperty property);

// 0 for invalid indexes; the layer's duration when it has one, else the rest
// of its scene but at least minOpenWindowSec.
double layerWindowLength(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer);
bool canAddTrack(const CompositionSpec& spec, std::int64_t scene, std::int64_t layer, AnimProperty property);

bool addTrack(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, AnimProperty property);
bool removeTrack(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track);
bool addKeyframe(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track, double atT);
bool removeKeyframe(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                    std::int64_t keyframe);
bool setKeyframeTime(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                     std::int64_t keyframe, double toT);
bool setKeyframeValue(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                      std::int64_t keyframe, double toValue);
bool setKeyframeEase(CompositionSpec& spec, std::int64_t scene, std::int64_t layer, std::int64_t track,
                     std::int64_t keyframe, TimingCurve ease);

// The time nearest `t` (later first at equal distance) that collides with
// none of `keyframes`, else the middle of the widest gap when that is wider
// than two spacings; none when the window is full.
std::optional<double> freeTime(double t, std::span<const CompositionKeyframe> keyframes, double window);

}  // namespace TrackAuthoring

}  // namespace klipo
