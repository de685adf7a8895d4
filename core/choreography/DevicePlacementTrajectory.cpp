/*
 * Bakes a placement track into evenly spaced frames and looks them up by time. Both bakes convert
 * the keyframes into three channels, sort them, ask for a frame count, let the shared trajectory
 * code fill the frames and convert back. When the track is empty, the frame rate is not positive
 * or no usable count comes out, they return a single frame, which sample then gives for every
 * time.
 */
#include "core/choreography/DevicePlacementTrajectory.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/TimeOrder.hpp"
#include "core/choreography/TrajectoryBake.hpp"

namespace klipo {

namespace {

using trajectory::Channels;
using Placement = DevicePlacementTrajectory::Placement;

constexpr double smoothTailSec = 0.4;
constexpr double minLogScale = 0.000001;  // a scale of 0 shrinks to almost nothing, never to log 0

using timeorder::atLeast;

Channels channelsOf(const DevicePlacementKeyframe& key) {
    // Logarithms make equal ratios take equal steps: halfway between two lone keys of scale 1 and
    // 4 the spline gives exp(log 4 / 2) = 2, not 2.5.
    return {key.offset.x, key.offset.y, std::log(atLeast(key.scale, minLogScale))};
}

std::vector<trajectory::Key> keysOf(const std::vector<DevicePlacementKeyframe>& track) {
    std::vector<trajectory::Key> keys;
    keys.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) keys.push_back({track[i].tSec, channelsOf(track[i]), i});
    return trajectory::sortedFiniteKeys(std::move(keys));
}

std::vector<Placement> framesOf(const std::vector<Channels>& channels) {
    std::vector<Placement> frames;
    frames.reserve(channels.size());
    for (const auto& c : channels) frames.push_back({{c[0], c[1]}, std::exp(c[2])});
    return frames;
}

std::vector<Placement> single(const DevicePlacementKeyframe& key) {
    return {{key.offset, atLeast(key.scale, DevicePlacementKeyframe::minScale)}};
}

}  // namespace

DevicePlacementTrajectory DevicePlacementTrajectory::smooth(const std::vector<DevicePlacementKeyframe>& track,
                                                            double fps, double horizonSec) {
    if (track.empty()) return {{Placement{}}, fps};
    // The negated test also catches a frame rate that is not a number.
    if (track.size() == 1 || !(fps > 0)) return {single(track.front()), fps};
    auto keys = keysOf(track);
    // bakeSpline needs two keys; source leads back to the surviving keyframe in the unsorted
    // track.
    if (keys.size() < 2) return {single(track[keys.empty() ? 0 : keys.front().source]), fps};
    // A last key at 1 s and 60 fps give round(1.4 × 60) + 1 = 85 frames, unless the horizon cuts
    // them.
    auto count = trajectory::frameCount(keys.back().tSec + smoothTailSec, fps, horizonSec);
    if (!count) return {single(track.front()), fps};
    return {framesOf(trajectory::bakeSpline(keys, fps, *count)), fps};
}

DevicePlacementTrajectory DevicePlacementTrajectory::spring(const std::vector<DevicePlacementKeyframe>& track,
                                                            double fps, double responseSec, double damping,
                                                            double horizonSec) {
    if (track.empty()) return {{Placement{}}, fps};
    const auto& first = track.front();
    if (!(fps > 0)) return {single(first), fps};
    auto keys = keysOf(track);
    if (keys.empty()) return {single(first), fps};
    double end = keys.back().tSec + trajectory::springTail(responseSec, damping);
    // Reaches at least one frame past the first key as passed, which need not be the earliest; an
    // infinite time here would leave no usable count.
    if (std::isfinite(first.tSec)) end = std::max(end, first.tSec + 1 / fps);
    auto count = trajectory::frameCount(end, fps, horizonSec);
    if (!count) return {single(first), fps};
    return {framesOf(trajectory::bakeSpring(keys, channelsOf(first), fps, responseSec, damping, *count)), fps};
}

DevicePlacementTrajectory::Placement DevicePlacementTrajectory::sample(double atSec) const {
    if (frames_.empty()) return {};
    return frames_[trajectory::frameIndex(atSec, fps_, frames_.size())];
}

}  // namespace klipo
