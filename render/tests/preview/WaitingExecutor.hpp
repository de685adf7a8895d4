#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "render/preview/TaskExecutor.hpp"

namespace klipo::testing {

// Keeps what another thread (the GL thread) posts until the test, waiting
// for it, runs it on its own thread.
class WaitingExecutor final : public TaskExecutor {
public:
    void post(std::function<void()> work) override {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
        posted_.notify_all();
    }
    bool runOneWithin(std::chrono::seconds limit) {
        std::function<void()> work;
        {
            std::unique_lock guard(lock_);
            if (!posted_.wait_for(guard, limit, [&] { return !queue_.empty(); })) return false;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace klipo::testing
