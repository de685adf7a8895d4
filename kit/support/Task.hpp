#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "kit/support/MainExecutor.hpp"

namespace klipo {

// An asynchronous operation of the kit: a coroutine that runs on the main
// queue and suspends only where it waits. It starts when it is started (a
// top-level run) or awaited (a part of one); the awaiting coroutine goes on
// when it ends. Dropping a Task ends the operation where it stands: waits it
// was suspended in never resume it.
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        std::coroutine_handle<> continuation;
        // Shared by every frame of one top-level task; a pending wake-up holds
        // it weakly, so it can tell that the task was dropped.
        std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Resume {
                bool await_ready() const noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle h) noexcept {
                    auto next = h.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() const noexcept {}
            };
            return Resume{};
        }
        void return_void() noexcept {}
        // The kit's operations never fail; an escaping exception is a bug.
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Runs a top-level task up to its first wait.
    void start() {
        if (handle_ && !started_) {
            started_ = true;
            handle_.resume();
        }
    }
    bool done() const { return handle_ && handle_.done(); }

    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle caller) noexcept {
        handle_.promise().continuation = caller;
        handle_.promise().alive = caller.promise().alive;
        started_ = true;
        return handle_;
    }
    void await_resume() const noexcept {}

private:
    explicit Task(Handle handle) : handle_(handle) {}

    Handle handle_;
    bool started_ = false;
};

// Suspends the awaiting task for `ms` milliseconds (0 or less: until the next
// turn of the queue) without blocking the queue.
struct Sleep {
    MainExecutor& executor;
    std::int64_t ms;

    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) {
        std::weak_ptr<const bool> alive = h.promise().alive;
        executor.postAfter(ms, [h, alive] {
            if (!alive.expired()) h.resume();
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace klipo
