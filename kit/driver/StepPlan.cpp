/*
 * Turns a step of the flow into what the run needs to play it: its kind, waits, scroll command and
 * mark label, and puts the steps in order. Everything is computed from the arguments, with no
 * shared state. StepTimings::of splits the dwells into pieces that add up again when the runtime
 * waits them one after another.
 */
#include "kit/driver/StepPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klipo {
namespace {

constexpr std::int64_t maxDwellBeforeShown = 320;
constexpr std::int64_t maxVisibleAfter = 240;
constexpr std::int64_t maxReleaseGap = 110;
constexpr std::int64_t maxHold = 700;
// Bounds a command motion before it becomes an integer; far beyond any scroll.
constexpr double maxCommandMotionMs = 2147483648.0;

std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // An addition overflows only when both signs agree, so the sign of b tells which end was
    // passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

}  // namespace

std::int64_t StepPlan::minus(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

StepTimings StepTimings::of(const Step& step) {
    StepTimings t;
    // A dwell of 500 ms gives 180 hidden and 320 shown; one of 200 is shown in full, with a
    // lead-in of 0.
    t.visibleBefore = std::min(step.dwellBeforeMs, maxDwellBeforeShown);
    t.leadIn = StepPlan::minus(step.dwellBeforeMs, t.visibleBefore);
    t.visibleAfter = std::min(step.dwellAfterMs, maxVisibleAfter);
    t.releaseGap = std::min(step.dwellAfterMs, maxReleaseGap);
    // Dwells of 300 and 600 ms add up to 900 and are cut to 700. The hold comes on top of those
    // dwells, which the run still waits.
    t.hold = std::min(plus(step.dwellBeforeMs, step.dwellAfterMs), maxHold);
    if (auto seconds = StepPlan::duration(step)) {
        // The upper bound keeps the cast defined, even for a finite duration that turns infinite
        // when multiplied by 1000. A negative duration becomes 0.
        double ms = std::clamp(*seconds * 1000.0, 0.0, maxCommandMotionMs);
        t.commandMotion = static_cast<std::int64_t>(ms);  // toward zero
    } else {
        // Must agree with defaultCommandDurationSec, which command sends for the same step: 0.62 s
        // is 620 ms.
        t.commandMotion = StepPlan::swipeMotionMs;
    }
    return t;
}

StepKind StepPlan::kind(const Step& step, ActionRegistry::Registration registration) {
    switch (step.interaction) {
    case Interaction::scroll:
        return registration == ActionRegistry::Registration::commandScroll ? StepKind::commandScroll
                                                                          : StepKind::swipe;
    case Interaction::swipe:
        return StepKind::swipe;
    case Interaction::longPress:
        return StepKind::longPress;
    default:
        return StepKind::press;
    }
}

std::vector<const Step*> StepPlan::playOrder(const FlowSpec& flow) {
    std::vector<const Step*> order;
    order.reserve(flow.steps.size());
    for (const Step& step : flow.steps) order.push_back(&step);
    // Indexes 2, 1, 2 play as second, first, third. The pointers lead into flow.steps, so the flow
    // must outlive the result unchanged.
    std::stable_sort(order.begin(), order.end(), [](const Step* a, const Step* b) { return a->index < b->index; });
    return order;
}

std::optional<double> StepPlan::duration(const Step& step) {
    if (step.durationSec && std::isfinite(*step.durationSec)) return step.durationSec;
    return std::nullopt;
}

SwipeDirection StepPlan::trailDirection(const Step& step) {
    if (step.direction) return *step.direction;
    return step.interaction == Interaction::scroll ? SwipeDirection::up : SwipeDirection::left;
}

ScrollCommand StepPlan::command(const Step& step) {
    return ScrollCommand{step.direction.value_or(SwipeDirection::up), duration(step).value_or(defaultCommandDurationSec),
                         step.distance};
}

ScrollCommand StepPlan::replayCommand(const Step& step) {
    return ScrollCommand{step.direction.value_or(SwipeDirection::up), 0.0, step.distance};
}

std::string StepPlan::markLabel(const Step& step) { return step.target.label.value_or(step.target.identifier); }

}  // namespace klipo
