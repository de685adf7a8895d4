/*
 * Edits and samples the pose, depth and placement tracks of a device layer, which are vectors of
 * keys meant to stay in time order. Some functions change one track; the unified ones treat the
 * three as one row. For that row, unifiedKeyframeTimes merges the key times, unifyKeyframeTimes
 * resamples the tracks at given times, and moveTarget limits a move before moveUnifiedKeyframe
 * applies it. Sampling copies one component of a track into (time, value) pairs and interpolates
 * between them.
 */
#include "core/authoring/DeviceKeyframes.hpp"

#include <algorithm>
#include <cmath>

namespace klipo::DeviceKeyframes {

namespace {

using Pairs = std::vector<std::pair<double, double>>;

// The two neighbours of `t` strictly inside the series, or the value at an end.
template <class Step>
double interpolate(Series series, double t, double fallback, Step step) {
    if (series.empty()) return fallback;
    if (t <= series.front().first) return series.front().second;
    if (t >= series.back().first) return series.back().second;
    // With both end tests failed, `t` lies between the first and last times, so the search stops
    // at the last pair at the latest and series[b - 1] exists. This relies on the pairs being
    // sorted by time.
    std::size_t b = 1;
    while (series[b].first < t) ++b;
    const auto [ta, ya] = series[b - 1];
    const auto [tb, yb] = series[b];
    // The floor on the span keeps the division from using a tiny gap when two keys nearly
    // coincide.
    return step(t, ta, ya, yb, std::max(tb - ta, minTimeStep));
}

template <class Key, class Value>
Pairs series(const std::vector<Key>& track, Value value) {
    Pairs pairs;
    pairs.reserve(track.size());
    for (const Key& key : track) pairs.emplace_back(key.tSec, value(key));
    return pairs;
}

bool sameKey(double a, double b) { return std::abs(a - b) <= sameKeySec; }
// Wider than sameKey: keys at 1.0 and 1.025 match here but count as two keys for an upsert.
bool matches(double a, double b) { return std::abs(a - b) <= matchSec; }

template <class Key>
void sortByTime(std::vector<Key>& track) {
    // The stable sort lets keys that already share a time keep their order, which decides which of
    // them a first-match search finds.
    std::stable_sort(track.begin(), track.end(), [](const Key& a, const Key& b) { return a.tSec < b.tSec; });
}

// The first key within sameKeySec is replaced in place; else `make` is
// inserted in time order.
template <class Key, class Replace, class Make>
void upsertKey(std::vector<Key>& track, double atSec, Replace replace, Make make) {
    for (Key& key : track) {
        if (sameKey(key.tSec, atSec)) {
            replace(key);
            return;
        }
    }
    track.push_back(make());
    sortByTime(track);
}

template <class Key>
void removeAt(std::vector<Key>& track, std::int64_t index) {
    // The index is compared as a signed number, so a negative one is rejected before it reaches
    // the iterator arithmetic.
    if (index < 0 || index >= std::int64_t(track.size())) return;
    track.erase(track.begin() + static_cast<std::ptrdiff_t>(index));
}

template <class Key>
void removeNear(std::vector<Key>& track, double atSec) {
    // Takes out each key in range, not just the nearest: removing at 1.01 drops keys at both 1.0
    // and 1.025.
    std::erase_if(track, [&](const Key& key) { return matches(key.tSec, atSec); });
}

template <class Key>
void moveFirstNear(std::vector<Key>& track, double from, double to) {
    // The track is not sorted again after the change, so `to` has to lie between the key's
    // neighbours, which is the range moveTarget works out.
    for (Key& key : track) {
        if (matches(key.tSec, from)) {
            key.tSec = to;
            return;
        }
    }
}

// A key's fields set one by one: the constructor would raise the scale.
DevicePlacementKeyframe placementKey(double tSec, const NormalizedVec2& offset, double scale) {
    DevicePlacementKeyframe key;
    key.tSec = tSec;
    key.offset = offset;
    key.scale = scale;
    return key;
}

void dropEmptyPlacement(DeviceContent& device) {
    if (device.placement && device.placement->track.empty()) device.placement.reset();
}

}  // namespace

double sampleSeries(Series series, double t, double fallback) {
    return interpolate(series, t, fallback, [](double t, double ta, double ya, double yb, double span) {
        // Takes the fraction of the span first: between (0, 10) and (2, 20), t = 0.5 gives 10 + 10
        // * 0.25 = 12.5.
        return ya + (yb - ya) * ((t - ta) / span);
    });
}

double lerpTrack(Series series, double t, double fallback) {
    return interpolate(series, t, fallback, [](double t, double ta, double ya, double yb, double span) {
        // Multiplies before dividing: the same pairs give 10 + (0.5 * 10) / 2 = 12.5. Sharing one
        // formula with sampleSeries could change the last bit of results.
        return ya + ((t - ta) * (yb - ya)) / span;
    });
}

void appendPoseKeyframe(DeviceScene3D& scene) {
    auto& track = scene.poseTrack;
    // The new key is built before push_back grows the vector, so back() still means the old last
    // key. A last key at 1.2 s is followed by one at 1.5 s with the same tilt.
    track.push_back(track.empty() ? DevicePoseKeyframe{0, scene.tiltDegrees}
                                  : DevicePoseKeyframe{track.back().tSec + appendStepSec, track.back().tiltDegrees});
}

void appendDepthKeyframe(DeviceScene3D& scene) {
    auto& track = scene.depthTrack;
    track.push_back(track.empty() ? DeviceScalarKeyframe{0, defaultDepth}
                                  : DeviceScalarKeyframe{track.back().tSec + appendStepSec, track.back().value});
}

void appendPlacementKeyframe(DeviceContent& device) {
    // Starting from a copy of the existing placement keeps its other fields; a device without one
    // gets a default placement.
    DevicePlacementSpec placement = device.placement.value_or(DevicePlacementSpec{});
    auto& track = placement.track;
    if (track.empty())
        track.push_back(placementKey(0, NormalizedVec2::zero(), 1.0));
    else
        track.push_back(placementKey(track.back().tSec + appendStepSec, track.back().offset,
                                     std::max(track.back().scale, DevicePlacementKeyframe::minScale)));
    device.placement = std::move(placement);
}

void removePoseKeyframe(DeviceScene3D& scene, std::int64_t index) { removeAt(scene.poseTrack, index); }

void removeDepthKeyframe(DeviceScene3D& scene, std::int64_t index) { removeAt(scene.depthTrack, index); }

void removePlacementKeyframe(DeviceContent& device, std::int64_t index) {
    if (!device.placement) return;
    removeAt(device.placement->track, index);
    // Runs even when the index was out of range, so a placement whose track was already empty is
    // dropped too.
    dropEmptyPlacement(device);
}

void upsertPoseKeyframe(DeviceScene3D& scene, double atSec, const Vector3& tilt) {
    upsertKey(
        scene.poseTrack, atSec, [&](DevicePoseKeyframe& key) { key.tiltDegrees = tilt; },
        [&] { return DevicePoseKeyframe{atSec, tilt}; });
}

void upsertDepthKeyframe(DeviceScene3D& scene, double atSec, double value) {
    upsertKey(
        scene.depthTrack, atSec, [&](DeviceScalarKeyframe& key) { key.value = value; },
        [&] { return DeviceScalarKeyframe{atSec, value}; });
}

namespace {

// Two scales are passed because the cases differ: a replaced key takes `scale`, a new one takes
// `insertedScale`. upsertPlacementKeyframe passes the same value for both, while
// upsertUnifiedKeyframe raises only the second to the least scale.
void upsertPlacement(std::optional<DevicePlacementSpec>& placement, double atSec, const NormalizedVec2& offset,
                     double scale, double insertedScale) {
    DevicePlacementSpec edited = placement.value_or(DevicePlacementSpec{});
    upsertKey(
        edited.track, atSec,
        [&](DevicePlacementKeyframe& key) {
            key.offset = offset;
            key.scale = scale;
        },
        [&] { return placementKey(atSec, offset, insertedScale); });
    placement = std::move(edited);
}

}  // namespace

void upsertPlacementKeyframe(std::optional<DevicePlacementSpec>& placement, double atSec,
                             const NormalizedVec2& offset, double scale) {
    upsertPlacement(placement, atSec, offset, scale, scale);
}

std::vector<double> unifiedKeyframeTimes(const DeviceContent& device) {
    std::vector<double> times;
    if (device.scene3D) {
        for (const auto& key : device.scene3D->poseTrack) times.push_back(key.tSec);
        for (const auto& key : device.scene3D->depthTrack) times.push_back(key.tSec);
    }
    if (device.placement)
        for (const auto& key : device.placement->track) times.push_back(key.tSec);
    std::sort(times.begin(), times.end());
    std::vector<double> kept;
    // Each time is compared with the last one kept, not with its direct predecessor, so a chain of
    // close keys does not collapse into one: 0, 0.015 and 0.03 leave 0 and 0.03.
    for (double t : times)
        if (kept.empty() || std::abs(t - kept.back()) > sameKeySec) kept.push_back(t);
    return kept;
}

void unifyKeyframeTimes(DeviceContent& device, std::span<const double> times) {
    if (device.scene3D && !device.scene3D->poseTrack.empty()) {
        auto& track = device.scene3D->poseTrack;
        // The old values are copied out before the track is cleared, since the new keys are
        // sampled from them. The new keys follow the order of `times`, so that list must be
        // sorted.
        const Pairs x = series(track, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.x; });
        const Pairs y = series(track, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.y; });
        const Pairs z = series(track, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.z; });
        track.clear();
        for (double t : times)
            track.push_back({t, {sampleSeries(x, t, 0), sampleSeries(y, t, 0), sampleSeries(z, t, 0)}});
    }
    if (device.scene3D && !device.scene3D->depthTrack.empty()) {
        auto& track = device.scene3D->depthTrack;
        const Pairs value = series(track, [](const DeviceScalarKeyframe& k) { return k.value; });
        track.clear();
        for (double t : times) track.push_back({t, sampleSeries(value, t, defaultDepth)});
    }
    if (device.placement && !device.placement->track.empty()) {
        auto& track = device.placement->track;
        const Pairs x = series(track, [](const DevicePlacementKeyframe& k) { return k.offset.x; });
        const Pairs y = series(track, [](const DevicePlacementKeyframe& k) { return k.offset.y; });
        const Pairs scale = series(track, [](const DevicePlacementKeyframe& k) { return k.scale; });
        track.clear();
        for (double t : times)
            track.push_back(placementKey(t, {sampleSeries(x, t, 0), sampleSeries(y, t, 0)},
                                         std::max(sampleSeries(scale, t, 1.0), DevicePlacementKeyframe::minScale)));
    }
}

void upsertUnifiedKeyframe(std::optional<DeviceScene3D>& scene3D, std::optional<DevicePlacementSpec>& placement,
                           double atSec, const UnifiedState& state) {
    // An empty pose track gets its first key here, after which unifiedState reads the track and no
    // longer the scene's base tilt.
    if (scene3D) {
        upsertPoseKeyframe(*scene3D, atSec, state.tilt);
        upsertDepthKeyframe(*scene3D, atSec, state.depth);
    }
    upsertPlacement(placement, atSec, state.offset, state.scale,
                    std::max(state.scale, DevicePlacementKeyframe::minScale));
}

void removeUnifiedKeyframe(DeviceContent& device, double atSec) {
    // The scene stays even if both of its tracks end up empty; unifiedState then falls back to the
    // base tilt and the default depth. Only an empty placement is removed.
    if (device.scene3D) {
        removeNear(device.scene3D->poseTrack, atSec);
        removeNear(device.scene3D->depthTrack, atSec);
    }
    if (device.placement) {
        removeNear(device.placement->track, atSec);
        dropEmptyPlacement(device);
    }
}

std::optional<double> moveTarget(std::span<const double> times, double from, double to,
                                 std::optional<double> sceneDurationSec) {
    const auto found = std::find_if(times.begin(), times.end(), [&](double t) { return matches(t, from); });
    if (found == times.end()) return std::nullopt;
    const std::size_t i = std::size_t(found - times.begin());
    // With times 0, 1 and 2, the key at 1 can go no lower than 0.02 and no higher than 1.98. The
    // first key may go down to 0.
    const double lower = i > 0 ? times[i - 1] + sameKeySec : 0.0;
    // For the last key the limit is never below `from`, so a key at 6 s in a 5 s scene is not
    // pulled back to the scene's end merely by being moved.
    const double upper = i + 1 < times.size() ? times[i + 1] - sameKeySec
                                              : std::max(sceneDurationSec.value_or(from), from);
    // The upper bound wins when the two cross.
    return std::min(std::max(to, lower), upper);
}

void moveUnifiedKeyframe(DeviceContent& device, double from, double to) {
    if (device.scene3D) {
        moveFirstNear(device.scene3D->poseTrack, from, to);
        moveFirstNear(device.scene3D->depthTrack, from, to);
    }
    if (device.placement) moveFirstNear(device.placement->track, from, to);
}

UnifiedState unifiedState(const std::optional<DeviceScene3D>& scene3D,
                          const std::optional<DevicePlacementSpec>& placement, double t) {
    // The defaults stand for whatever is missing: without a scene the depth stays 0.5, without a
    // placement the scale stays 1.
    UnifiedState state;
    if (scene3D) {
        const auto& pose = scene3D->poseTrack;
        // Handled apart because the sampling fallback of 0 would replace the scene's own base tilt
        // with no tilt at all.
        if (pose.empty()) {
            state.tilt = scene3D->tiltDegrees;
        } else {
            state.tilt = {lerpTrack(series(pose, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.x; }), t, 0),
                          lerpTrack(series(pose, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.y; }), t, 0),
                          lerpTrack(series(pose, [](const DevicePoseKeyframe& k) { return k.tiltDegrees.z; }), t, 0)};
        }
        state.depth = lerpTrack(series(scene3D->depthTrack, [](const DeviceScalarKeyframe& k) { return k.value; }),
                                t, defaultDepth);
    }
    if (placement) {
        const auto& track = placement->track;
        state.offset = {lerpTrack(series(track, [](const DevicePlacementKeyframe& k) { return k.offset.x; }), t, 0),
                        lerpTrack(series(track, [](const DevicePlacementKeyframe& k) { return k.offset.y; }), t, 0)};
        state.scale = lerpTrack(series(track, [](const DevicePlacementKeyframe& k) { return k.scale; }), t, 1.0);
    }
    return state;
}

}  // namespace klipo::DeviceKeyframes
