#pragma once

#include <vector>

#include "core/timeline/TimeRanges.hpp"

namespace klipo {

// Post-processing of a reel project's raw recording. The trim and effects
// exports, which render through the reel renderer, extend this namespace in
// render/reelexport.
namespace VideoPostProcess {

// What the cuts leave of 0…outputDuration (pre-cut seconds): ascending,
// without overlaps. Drop ranges are clamped into the duration; empty or
// reversed ones remove nothing, and overlapping or touching ones act as
// one. A cut's kind is not consulted.
std::vector<TimeRangeSec> keptRanges(double outputDuration, const std::vector<Cut>& cuts);

}  // namespace VideoPostProcess

}  // namespace klipo
