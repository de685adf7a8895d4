#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace klipo::trajectory {

// The shared work of the placement and pose bakes, over three channels
// (offset x, offset y and log scale; or pitch, yaw and roll).
using Channels = std::array<double, 3>;

// Ceiling on baked frames: 72 minutes at 60 fps, about 6 MB per trajectory.
// Keyframe times and spring responses come from documents written by other
// tools; a key at 1e7 s must not allocate gigabytes.
inline constexpr std::size_t maxFrameCount = std::size_t{1} << 18;

struct Key {
    double tSec = 0;
    Channels values{};
    std::size_t source = 0;  // index in the track as passed
};

// Keys in ascending time, stable; keys whose time is not a finite number are
// left out, as they can be neither ordered nor reached.
std::vector<Key> sortedFiniteKeys(std::vector<Key> keys);

// Frames covering 0 … endSec at `fps`: max(1, round(endSec × fps) + 1), no
// more than reach `horizonSec` (ignored when not a number) and never more than
// maxFrameCount. No count when it is not a finite number.
std::optional<std::size_t> frameCount(double endSec, double fps, double horizonSec);

// Cubic Hermite through the sorted keys (at least two), one frame per 1/fps.
std::vector<Channels> bakeSpline(const std::vector<Key>& keys, double fps, std::size_t count);

// Settle time that the spring bake appends after the last key; a response
// that is not a number adds none.
double springTail(double responseSec, double damping);

// A damped spring from `start` chasing the sorted keys (at least one) as
// targets; a key followed within 0.7 s is passed through.
std::vector<Channels> bakeSpring(const std::vector<Key>& keys, const Channels& start, double fps,
                                 double responseSec, double damping, std::size_t count);

// The frame index of a time: round(t × fps) held within 0 … count − 1; a
// time that is not a number gives the first frame.
std::size_t frameIndex(double tSec, double fps, std::size_t count);

}  // namespace klipo::trajectory
