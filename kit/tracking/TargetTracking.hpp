#pragma once

#include <optional>
#include <string>

#include "core/geometry/GeometryTypes.hpp"
#include "kit/driver/DriverRuntime.hpp"
#include "kit/support/Transaction.hpp"
#include "kit/targets/TargetRectStore.hpp"

namespace klipo {

// Touch animation constants shared by the tracked views and the overlay.
namespace TouchTiming {
inline constexpr Transaction press = Transaction::spring(0.15, 0.72, 0);
}

// The tracked views' bounds as the overlay host gathers them: identifier →
// rectangle in the host's space. Values combine in view-tree order and a
// later view wins an identifier.
struct TargetAnchorKey {
    using Value = TargetRects;

    static Value defaultValue() { return {}; }
    static void reduce(Value& value, Value next);
};

// Reports a tagged view's frame in window coordinates to the store: on its
// first measurement, then whenever it changes.
class GlobalRectReporter {
public:
    explicit GlobalRectReporter(std::string id) : id_(std::move(id)) {}

    void measured(TargetRectStore& store, const LogicalRect& globalFrame);
    const std::string& id() const { return id_; }

private:
    std::string id_;
    std::optional<LogicalRect> last_;
};

// A tagged view's own press reaction: it dips and fades while the runtime
// presses its target. Without a runtime above it there is none.
struct PressFeedback {
    std::string id;
    const DriverRuntime* driver = nullptr;

    bool isPressed() const;
    double scale() const { return isPressed() ? 0.94 : 1.0; }
    double opacity() const { return isPressed() ? 0.85 : 1.0; }
    // Both animate with TouchTiming::press when `isPressed` changes.
};

// What tagging a view with an identifier gives it, innermost first: its
// bounds published under the identifier, its frame reported to the store,
// and its press reaction.
struct TrackedTarget {
    std::string id;
    GlobalRectReporter reporter;
    PressFeedback press;

    TargetAnchorKey::Value anchor(const LogicalRect& bounds) const { return {{id, bounds}}; }
};

// `driver` is the runtime the overlay host placed above the view, if any.
TrackedTarget trackTarget(const std::string& id, const DriverRuntime* driver);

}  // namespace klipo
