#pragma once

#include <cstdint>
#include <functional>

namespace klipo {

// The app's main queue. Everything of the kit runs on it; work never runs
// inside the call that posts it.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;

    // On a later turn of the queue.
    virtual void post(std::function<void()> work) = 0;
    // No earlier than `delayMs` milliseconds from now; 0 or less is the next turn.
    virtual void postAfter(std::int64_t delayMs, std::function<void()> work) = 0;
};

}  // namespace klipo
