/*
 * Queues work under a key of due time and posting number, and runs it by moving the clock forward
 * instead of waiting. Both run loops repeat one step that takes the front entry.
 */
#include "kit/tests/doubles/VirtualTimeExecutor.hpp"

#include <algorithm>
#include <limits>

namespace klipo {

void VirtualTimeExecutor::postAfter(std::int64_t delayMs, std::function<void()> work) {
    std::int64_t due = nowMs_;
    // Testing against the room left before adding keeps a huge delay from overflowing; zero or
    // negative delays are due now.
    if (delayMs > 0) due = delayMs > std::numeric_limits<std::int64_t>::max() - nowMs_ ? std::numeric_limits<std::int64_t>::max()
                                                                                       : nowMs_ + delayMs;
    queue_.emplace(std::make_pair(due, sequence_++), std::move(work));
}

bool VirtualTimeExecutor::runNext(std::int64_t limitMs) {
    if (queue_.empty() || queue_.begin()->first.first > limitMs) return false;
    // The entry leaves the queue before it runs, so the work can post more without disturbing it.
    auto node = queue_.extract(queue_.begin());
    nowMs_ = std::max(nowMs_, node.key().first);
    node.mapped()();
    return true;
}

void VirtualTimeExecutor::runUntil(std::int64_t ms) {
    while (runNext(ms)) {
    }
    nowMs_ = std::max(nowMs_, ms);
}

bool VirtualTimeExecutor::runUntilIdle(std::int64_t limitMs) {
    while (runNext(limitMs)) {
    }
    return queue_.empty();
}

}  // namespace klipo
