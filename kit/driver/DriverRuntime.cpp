/*
 * Plays a flow as one chain of coroutines: run signals ready, polls for the go file, flashes,
 * awaits playStep for each step in play order, then flashes again and hands over the report.
 * Observed fields change through set, which stores the value before it notifies, so an overlay
 * that rebuilds on a change reads a current runtime. runSnapshot performs actions only and signals
 * ready at its end instead of its start.
 */
#include "kit/driver/DriverRuntime.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "core/flow/SyncFlash.hpp"
#include "kit/driver/StepPlan.hpp"

namespace klipo {
namespace {

constexpr std::int64_t goPollMs = 80;
constexpr std::int64_t snapshotSettleMs = 500;
constexpr std::int64_t snapshotStepMs = 300;
constexpr std::int64_t snapshotHandOverMs = 700;

}  // namespace

DriverRuntime::DriverRuntime(FlowSpec flow, ActionRegistry& registry, DriverEnvironment environment)
    : flow_(std::move(flow)), registry_(registry), env_(environment) {}

template <class T>
void DriverRuntime::set(T& field, T value, DriverField which, Transaction transaction) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify(DriverChange{which, transaction});
}

// Size and scale go out as two separate changes, so an observer of the size change still reads the
// old scale.
void DriverRuntime::updateGeometry(const LogicalSize& size, double scale) {
    set(logicalSize_, size, DriverField::logicalSize);
    set(displayScale_, scale, DriverField::displayScale);
}

void DriverRuntime::setResolvedRects(TargetRects rects) {
    set(resolvedRects_, std::move(rects), DriverField::resolvedRects);
}

Sleep DriverRuntime::wait(std::int64_t ms) { return Sleep{env_.executor, std::max<std::int64_t>(ms, 0)}; }

// The file is looked for before the first sleep, so one already there causes no delay. There is no
// timeout.
Task DriverRuntime::waitForGo() {
    while (!env_.goFile.exists()) co_await wait(goPollMs);
}

void DriverRuntime::raiseBlip() {
    ++blipNumber_;
    set(markBlip_, true, DriverField::markBlip);
}

Task DriverRuntime::blip() {
    raiseBlip();
    co_await wait(StepPlan::blipMs);
    set(markBlip_, false, DriverField::markBlip);
}

void DriverRuntime::clearBlipLater() {
    // Clears outlive their step: one lowers only the blip it belongs to, so a
    // later step's blip keeps its full length and stays visible in the
    // recording.
    std::weak_ptr<const bool> alive = lifetime_;
    env_.executor.postAfter(StepPlan::blipMs, [this, alive, number = blipNumber_] {
        // The expiry check must come first: blipNumber_ belongs to the runtime and may only be
        // read while that still exists.
        if (alive.expired() || blipNumber_ != number) return;
        set(markBlip_, false, DriverField::markBlip);
    });
}

// Gives back the registry's error text, if any. A step that doesn't say is animated, and no scroll
// command is passed, even for a scroll played as a swipe.
std::optional<std::string> DriverRuntime::mutate(const Step& step) {
    Transaction transaction = step.animated.value_or(true) ? Transaction::platformDefault() : Transaction::disabled();
    return registry_.perform(step.target, std::nullopt, transaction);
}

void DriverRuntime::logStepFailure(const Step& step, const std::string& description) {
    env_.log.write(fmt::format("Klipo: step {} failed: {}", step.index, description));
}

// The time is read before the blip goes up and the action runs, so a slow action can't make
// actionAt later. A failed action is logged and the step plays on with its normal timing.
void DriverRuntime::act(const Step& step, DoneReport::StepMark& mark) {
    mark.actionAt = env_.clock.now();
    raiseBlip();
    if (auto error = mutate(step)) logStepFailure(step, *error);
}

std::optional<LogicalRect> DriverRuntime::targetRect(const std::string& id) const {
    if (auto found = resolvedRects_.find(id); found != resolvedRects_.end()) return found->second;
    return env_.store.rect(id);
}

// The step and the mark are references held across suspensions; run keeps both alive, in flow_ and
// in its own frame, until this task ends.
Task DriverRuntime::playStep(const Step& step, DoneReport::StepMark& mark) {
    const std::string& id = step.target.identifier;
    mark.index = step.index;
    mark.type = std::string(rawValue(step.interaction));
    mark.label = StepPlan::markLabel(step);
    mark.startedAt = env_.clock.now();
    set(activeTargetID_, std::optional<std::string>(id), DriverField::activeTargetID);

    auto registration = step.interaction == Interaction::scroll ? registry_.registration(id)
                                                                : ActionRegistry::Registration::none;
    const StepKind kind = StepPlan::kind(step, registration);
    const StepTimings t = StepTimings::of(step);
    using StepPlan::minus;

    // The gesture's flag and its zeroed progress are set while the indicator is still hidden. If
    // they came after showTouch_, the overlay would first draw a plain touch dot.
    if (kind == StepKind::swipe) {
        set(isSwiping_, true, DriverField::isSwiping);
        set(swipeProgress_, 0.0, DriverField::swipeProgress);
        set(swipeDirection_, StepPlan::trailDirection(step), DriverField::swipeDirection);
    } else if (kind == StepKind::longPress) {
        set(isLongPressing_, true, DriverField::isLongPressing);
        set(holdProgress_, 0.0, DriverField::holdProgress);
    }

    if (kind == StepKind::commandScroll) {
        co_await wait(step.dwellBeforeMs);
        // Measured after the dwell and before the command, so it shows where the target was when
        // the scroll began.
        mark.rect = targetRect(id);
        ScrollCommand command = StepPlan::command(step);
        mark.actionAt = env_.clock.now();
        raiseBlip();
        if (auto error = registry_.perform(step.target, command, Transaction::plain())) logStepFailure(step, *error);
        co_await wait(StepPlan::blipMs);
        set(markBlip_, false, DriverField::markBlip);
        // The blip just shown is part of the motion time: a 620 ms motion waits 67 and then 553
        // ms. A motion shorter than the blip makes this wait zero, so motionEndAt comes about 67
        // ms after the action.
        co_await wait(minus(t.commandMotion, StepPlan::blipMs));
        mark.motionEndAt = env_.clock.now();
        co_await blip();
        co_await wait(minus(step.dwellAfterMs, StepPlan::blipMs));
        mark.endedAt = env_.clock.now();
        co_return;
    }

    co_await wait(t.leadIn);
    set(showTouch_, true, DriverField::showTouch, Transaction::easeOut(0.2));
    co_await wait(t.visibleBefore);
    mark.rect = targetRect(id);

    switch (kind) {
    case StepKind::press:
        set(pressing_, true, DriverField::pressing);
        co_await wait(StepPlan::pressMs);
        set(pressing_, false, DriverField::pressing);
        co_await wait(t.releaseGap);
        act(step, mark);
        clearBlipLater();
        // The dwell after runs from the release. With 600 ms it splits into a gap of 110, then 130
        // more with the dot shown, then 360 without it.
        co_await wait(minus(t.visibleAfter, t.releaseGap));
        set(showTouch_, false, DriverField::showTouch, Transaction::easeIn(0.3));
        co_await wait(minus(step.dwellAfterMs, t.visibleAfter));
        break;
    case StepKind::longPress:
        set(holdProgress_, 1.0, DriverField::holdProgress,
            Transaction::easeInOut(static_cast<double>(t.hold) / 1000.0));
        co_await wait(t.hold);
        act(step, mark);
        clearBlipLater();
        // After this wait the indicator is hidden before the long-press flag drops; the other way
        // round, the overlay would swap the hold ring for a touch dot.
        co_await wait(t.visibleAfter);
        set(showTouch_, false, DriverField::showTouch, Transaction::easeIn(0.3));
        set(isLongPressing_, false, DriverField::isLongPressing);
        set(holdProgress_, 0.0, DriverField::holdProgress);
        co_await wait(minus(step.dwellAfterMs, t.visibleAfter));
        break;
    case StepKind::swipe:
        // The trail's motion is fixed; the step's duration plays no part.
        set(swipeProgress_, 1.0, DriverField::swipeProgress, Transaction::spring(0.62, 1.0, 0));
        co_await wait(StepPlan::swipeMotionMs);
        set(showTouch_, false, DriverField::showTouch, Transaction::easeIn(0.2));
        act(step, mark);
        // This blip is lowered within the step, after 200 ms rather than 67, so no detached clear
        // is posted. isSwiping_ stays up until then, when the comet is already hidden.
        co_await wait(StepPlan::swipeBlipMs);
        set(markBlip_, false, DriverField::markBlip);
        set(isSwiping_, false, DriverField::isSwiping);
        set(swipeProgress_, 0.0, DriverField::swipeProgress);
        co_await wait(minus(step.dwellAfterMs, StepPlan::swipeBlipMs));
        break;
    case StepKind::commandScroll:
        break;
    }
    mark.endedAt = env_.clock.now();
}

Task DriverRuntime::run() {
    if (auto error = env_.handshake.writeReady()) env_.log.write("Klipo: failed to write ready: " + *error);
    co_await waitForGo();

    set(syncFlash_, true, DriverField::syncFlash);
    co_await wait(SyncFlash::holdMs);
    set(syncFlash_, false, DriverField::syncFlash);
    const double flowStart = env_.clock.now();

    std::vector<DoneReport::StepMark> marks;
    for (const Step* step : StepPlan::playOrder(flow_)) {
        DoneReport::StepMark mark;
        co_await playStep(*step, mark);
        marks.push_back(std::move(mark));
    }

    set(showTouch_, false, DriverField::showTouch);
    set(activeTargetID_, std::optional<std::string>(), DriverField::activeTargetID);
    set(syncFlash_, true, DriverField::syncFlash);
    co_await wait(SyncFlash::holdMs);
    set(syncFlash_, false, DriverField::syncFlash);
    // The reported span starts once the opening flash is down and ends once the closing one is, so
    // it includes the closing flash.
    const double flowEnd = env_.clock.now();

    DoneReport report(flowStart, flowEnd, std::move(marks), displayScale_,
                      LogicalSize{logicalSize_.width, logicalSize_.height});
    if (auto error = env_.handshake.writeDone(report)) env_.log.write("Klipo: failed to write done: " + *error);
}

Task DriverRuntime::runSnapshot(std::int64_t toIndex) {
    co_await wait(snapshotSettleMs);
    std::vector<const Step*> order = StepPlan::playOrder(flow_);
    // A negative count replays nothing.
    auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(toIndex, 0, static_cast<std::int64_t>(order.size())));
    // toIndex counts steps and is not matched against Step::index: 5 on a flow of three replays
    // all three.
    for (std::size_t i = 0; i < count; ++i) {
        const Step& step = *order[i];
        // Failures stay silent: the replay only sets the scene.
        (void)registry_.perform(step.target, StepPlan::replayCommand(step), Transaction::platformDefault());
        co_await wait(snapshotStepMs);
    }
    co_await wait(snapshotHandOverMs);
    (void)env_.handshake.writeReady();
    co_await waitForGo();
}

}  // namespace klipo
