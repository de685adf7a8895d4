#include "kit/tracking/TargetTracking.hpp"

namespace klipo {

void TargetAnchorKey::reduce(Value& value, Value next) {
    for (auto& [id, rect] : next) value.insert_or_assign(id, rect);
}

void GlobalRectReporter::measured(TargetRectStore& store, const LogicalRect& globalFrame) {
    if (last_ && *last_ == globalFrame) return;
    last_ = globalFrame;
    store.report(id_, globalFrame);
}

bool PressFeedback::isPressed() const {
    return driver && driver->activeTargetID() == id && driver->pressing();
}

TrackedTarget trackTarget(const std::string& id, const DriverRuntime* driver) {
    return TrackedTarget{id, GlobalRectReporter(id), PressFeedback{id, driver}};
}

}  // namespace klipo
