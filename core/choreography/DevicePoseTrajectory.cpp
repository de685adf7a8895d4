/*
 * Bakes a tilt track into one tilt per frame and looks tilts up by time. The three angles travel
 * through the shared trajectory code as plain channels in the order x, y, z, which channelsOf and
 * framesOf must keep alike. Both bakes fall back to a single frame when the track is empty, the
 * frame rate is not positive or no frame count can be found.
 */
#include "core/choreography/DevicePoseTrajectory.hpp"

#include <algorithm>
#include <cmath>

#include "core/choreography/TrajectoryBake.hpp"

namespace klipo {

namespace {

using trajectory::Channels;

Channels channelsOf(const DevicePoseKeyframe& key) {
    // Angles are interpolated as plain numbers with no wrap at 360: going from 170 to −170 turns
    // 340 degrees back through 0, not 20 degrees onward.
    return {key.tiltDegrees.x, key.tiltDegrees.y, key.tiltDegrees.z};
}

std::vector<trajectory::Key> keysOf(const std::vector<DevicePoseKeyframe>& track) {
    std::vector<trajectory::Key> keys;
    keys.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) keys.push_back({track[i].tSec, channelsOf(track[i]), i});
    return trajectory::sortedFiniteKeys(std::move(keys));
}

std::vector<Vector3> framesOf(const std::vector<Channels>& channels) {
    std::vector<Vector3> frames;
    frames.reserve(channels.size());
    for (const auto& c : channels) frames.push_back({c[0], c[1], c[2]});
    return frames;
}

}  // namespace

DevicePoseTrajectory DevicePoseTrajectory::smooth(const std::vector<DevicePoseKeyframe>& track, double fps,
                                                  double horizonSec) {
    if (track.empty()) return {{Vector3{}}, fps};
    if (track.size() == 1 || !(fps > 0)) return {{track.front().tiltDegrees}, fps};
    auto keys = keysOf(track);
    if (keys.size() < 2) return {{track[keys.empty() ? 0 : keys.front().source].tiltDegrees}, fps};
    // No tail is added: a last key at 2 s and 30 fps give at most 61 frames, and later samples
    // hold the last of them.
    auto count = trajectory::frameCount(keys.back().tSec, fps, horizonSec);
    if (!count) return {{track.front().tiltDegrees}, fps};
    return {framesOf(trajectory::bakeSpline(keys, fps, *count)), fps};
}

DevicePoseTrajectory DevicePoseTrajectory::spring(const std::vector<DevicePoseKeyframe>& track, double fps,
                                                  double responseSec, double damping, double horizonSec) {
    if (track.empty()) return {{Vector3{}}, fps};
    const auto& first = track.front();
    if (!(fps > 0)) return {{first.tiltDegrees}, fps};
    auto keys = keysOf(track);
    if (keys.empty()) return {{first.tiltDegrees}, fps};
    double end = keys.back().tSec + trajectory::springTail(responseSec, damping);
    if (std::isfinite(first.tSec)) end = std::max(end, first.tSec + 1 / fps);
    auto count = trajectory::frameCount(end, fps, horizonSec);
    if (!count) return {{first.tiltDegrees}, fps};
    // The spring starts from the first key in the caller's order while its targets follow time
    // order, so an unsorted track can start away from its earliest key.
    return {framesOf(trajectory::bakeSpring(keys, channelsOf(first), fps, responseSec, damping, *count)), fps};
}

Vector3 DevicePoseTrajectory::sample(double atSec) const {
    if (frames_.empty()) return {};
    return frames_[trajectory::frameIndex(atSec, fps_, frames_.size())];
}

}  // namespace klipo
