#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/flow/FlowStep.hpp"
#include "kit/support/Transaction.hpp"

namespace klipo {

// What the run asks the app to do for a scroll it drives itself.
struct ScrollCommand {
    SwipeDirection direction = SwipeDirection::up;
    double durationSec = 0;
    std::optional<double> distance;  // points; the app's own default when absent

    bool operator==(const ScrollCommand&) const = default;
};

// The app's actions, keyed by target identifier. The app under recording
// implements it; the run reaches the app only through it.
class ActionRegistry {
public:
    // How an identifier is registered. A command scroll is an action that
    // scrolls when handed a ScrollCommand, without a drawn gesture.
    enum class Registration { none, commandScroll, other };

    virtual ~ActionRegistry() = default;

    virtual Registration registration(std::string_view identifier) const = 0;
    // Performs the target's action on the main queue before it returns, with
    // its changes inside `transaction`. The description of the error when it
    // fails.
    virtual std::optional<std::string> perform(const Target& target, const std::optional<ScrollCommand>& command,
                                               const Transaction& transaction) = 0;
};

}  // namespace klipo
