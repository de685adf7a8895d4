#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "kit/support/MainExecutor.hpp"
#include "kit/support/MediaClock.hpp"

namespace klipo {

// The main queue and the media clock on virtual time: work runs in order of
// its due time, then of posting, and the clock jumps to each due time. A
// run of minutes finishes at once and the same way every time.
class VirtualTimeExecutor final : public MainExecutor, public MediaClock {
public:
    void post(std::function<void()> work) override { postAfter(0, std::move(work)); }
    void postAfter(std::int64_t delayMs, std::function<void()> work) override;
    double now() const override { return static_cast<double>(nowMs_) / 1000.0; }

    std::int64_t nowMs() const { return nowMs_; }
    std::size_t pending() const { return queue_.size(); }

    // Runs all work due up to `ms` (posted meanwhile included), then leaves
    // the clock at `ms`.
    void runUntil(std::int64_t ms);
    // Runs until nothing is left or the clock would pass `limitMs`; true when
    // the queue emptied.
    bool runUntilIdle(std::int64_t limitMs = std::int64_t{1} << 42);  // about 140 years

private:
    bool runNext(std::int64_t limitMs);

    std::int64_t nowMs_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> queue_;
};

}  // namespace klipo
