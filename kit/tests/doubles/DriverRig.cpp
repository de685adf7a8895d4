/*
 * Wires a driver runtime to virtual time and the doubles, logs its changes as text and runs its
 * flow to the end. The constructor subscribes once the runtime exists, so the log starts after
 * construction. A test sets up the doubles on the rig, calls run, then reads the report and the
 * changes.
 */
#include "kit/tests/doubles/DriverRig.hpp"

#include <fmt/format.h>
#include <stdexcept>

namespace klipo {

DriverRig::DriverRig(std::vector<Step> steps) {
    FlowSpec flow;
    flow.name = "flow";
    flow.steps = std::move(steps);
    // The same object is executor and clock, so waits and reported times share one time line.
    runtime = std::make_unique<DriverRuntime>(
        flow, registry,
        DriverEnvironment{.executor = time, .clock = time, .goFile = go, .handshake = handshake, .log = log,
                          .store = store});
    // The callback uses this rig's members. The subscription is the last member and so is
    // destroyed first, before the runtime and the log.
    subscription = runtime->observe([this](const DriverChange& change) {
        // The value is read during the notification, so later changes to the field do not alter
        // the entry.
        changes.push_back({time.nowMs(), change.field, valueText(*runtime, change.field), change.transaction});
    });
}

DoneReport DriverRig::run() {
    // The task has to stay alive while virtual time runs, since dropping it would end the flow
    // where it waits.
    Task task = runtime->run();
    task.start();
    // Reports pile up over the rig's life, so a second run that reports again throws here too.
    if (!time.runUntilIdle() || !task.done() || handshake.reports.size() != 1)
        throw std::logic_error("the run did not finish with one report");
    return handshake.reports.front();
}

std::vector<DriverRig::Change> DriverRig::changesOf(DriverField field) const {
    std::vector<Change> out;
    for (const Change& c : changes)
        if (c.field == field) out.push_back(c);
    return out;
}

std::string DriverRig::valueText(const DriverRuntime& r, DriverField field) {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    switch (field) {
    // No target and a target called "none" give the same text.
    case DriverField::activeTargetID: return r.activeTargetID().value_or("none");
    case DriverField::pressing: return flag(r.pressing());
    case DriverField::showTouch: return flag(r.showTouch());
    case DriverField::isSwiping: return flag(r.isSwiping());
    case DriverField::swipeProgress: return fmt::format("{}", r.swipeProgress());
    case DriverField::swipeDirection: return std::string(rawValue(r.swipeDirection()));
    case DriverField::isLongPressing: return flag(r.isLongPressing());
    case DriverField::holdProgress: return fmt::format("{}", r.holdProgress());
    case DriverField::syncFlash: return flag(r.syncFlash());
    case DriverField::markBlip: return flag(r.markBlip());
    // Only the number is logged, so rectangles that move without a change in number read the same.
    case DriverField::resolvedRects: return fmt::format("{} rects", r.resolvedRects().size());
    case DriverField::displayScale: return fmt::format("{}", r.displayScale());
    case DriverField::logicalSize: return fmt::format("{}x{}", r.logicalSize().width, r.logicalSize().height);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

Step makeStep(std::int64_t index, Interaction interaction, std::string id, std::int64_t dwellBeforeMs,
              std::int64_t dwellAfterMs) {
    Step s;
    s.index = index;
    s.interaction = interaction;
    s.target = Target(Target::Kind::accessibilityId, std::move(id), std::nullopt, std::nullopt);
    s.dwellBeforeMs = dwellBeforeMs;
    s.dwellAfterMs = dwellAfterMs;
    return s;
}

}  // namespace klipo
