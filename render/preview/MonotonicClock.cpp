/*
 * Supplies one steady clock for the whole process, built on the first call and handed out by
 * reference, so callers never own it.
 */
#include "render/preview/MonotonicClock.hpp"

namespace klipo {

namespace {
class SteadyClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
};
}  // namespace

const MonotonicClock& MonotonicClock::steady() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace klipo
