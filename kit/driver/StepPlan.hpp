#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/flow/FlowSpec.hpp"
#include "kit/driver/ActionRegistry.hpp"

namespace klipo {

// How the run plays a step and what the overlays draw for it.
enum class StepKind {
    commandScroll,  // a scroll the app drives from a ScrollCommand; nothing drawn
    swipe,          // dot and swipe trail: every swipe step and every other scroll
    longPress,      // dot and hold ring
    press,          // dot with a press: every other interaction
};

// A step's waits in milliseconds, from its dwells. Negative results are kept
// (every wait takes 0 in their place); sums and differences saturate.
struct StepTimings {
    std::int64_t leadIn = 0;         // the part of the dwell before with no indicator
    std::int64_t visibleBefore = 0;  // the dot shows this long before the gesture
    std::int64_t visibleAfter = 0;   // the dot stays this long after the action or release
    std::int64_t releaseGap = 0;     // press: from lifting the finger to the action
    std::int64_t hold = 0;           // long press: length of the hold
    std::int64_t commandMotion = 0;  // command scroll: how long the app's scroll moves

    static StepTimings of(const Step& step);

    bool operator==(const StepTimings&) const = default;
};

namespace StepPlan {

inline constexpr std::int64_t pressMs = 150;
inline constexpr std::int64_t blipMs = 67;
inline constexpr std::int64_t swipeMotionMs = 620;
inline constexpr std::int64_t swipeBlipMs = 200;
inline constexpr double defaultCommandDurationSec = 0.62;

// `registration` is the registry's answer for the step's target; only a scroll
// step asks.
StepKind kind(const Step& step, ActionRegistry::Registration registration);

// The steps by `index`, ascending; equal indexes keep their order in the flow.
std::vector<const Step*> playOrder(const FlowSpec& flow);

// `durationSec` when it is a finite number. Anything else cannot come from a
// decoded flow and counts as absent.
std::optional<double> duration(const Step& step);

// The swipe trail's direction: the step's, else up for a scroll, left otherwise.
SwipeDirection trailDirection(const Step& step);

// The command of a command-scroll step: the step's direction or up, its
// duration or 0.62 s, its distance.
ScrollCommand command(const Step& step);

// The command of a replayed step: the step's direction or up, no duration,
// its distance.
ScrollCommand replayCommand(const Step& step);

// The step mark's label: the target's label, else its identifier.
std::string markLabel(const Step& step);

// a − b, saturating.
std::int64_t minus(std::int64_t a, std::int64_t b);

}  // namespace StepPlan
}  // namespace klipo
