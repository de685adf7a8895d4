#pragma once

#include <cstdint>
#include <vector>

#include "core/camera/MotionSpec.hpp"
#include "core/effects/Background.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "core/effects/ReelFormat.hpp"
#include "core/timeline/Timeline.hpp"

namespace klipo {

// Writes the first effects document of a reel from a recording's clip
// timeline: a camera that pushes in on each located step (the hero beats),
// stays wide for swipes and settles back to the full frame, and edits that
// speed up or cut long dead air. A pure function of its arguments.
namespace EffectsAuthor {

struct HeroBeat {
    std::int64_t index = 0;  // the step's index from the timeline event
    double tSec = 0;
    double scale = 1;  // the zoom it pushes to
    bool operator==(const HeroBeat&) const = default;
};

// Output frame rates are the recording's rounded into this range; a rate that
// is not a finite number counts as 1.
inline constexpr std::int64_t maxOutputFps = 1000;

EffectsSpec author(const Timeline& timeline, const Background& background, const MotionSpec& motion,
                   ReelFormat format);

// The push-ins of the camera plan, in time order.
std::vector<HeroBeat> heroBeats(const Timeline& timeline, const MotionSpec& motion);

}  // namespace EffectsAuthor

}  // namespace klipo
