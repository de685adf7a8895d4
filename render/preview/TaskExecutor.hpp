#pragma once

#include <functional>
#include <memory>

namespace klipo {

// Where a piece of work runs: the thread that owns the 3D layers, a pool of
// background threads, or the caller itself in tests. Work never runs inside
// `post` unless the executor says it is inline.
class TaskExecutor {
public:
    virtual ~TaskExecutor() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Runs work at once on the posting thread.
class InlineTaskExecutor final : public TaskExecutor {
public:
    void post(std::function<void()> work) override { work(); }
};

// A few background threads taking work in posting order. The threads end
// with the executor, after the work already posted has run.
class BackgroundTaskExecutor final : public TaskExecutor {
public:
    explicit BackgroundTaskExecutor(int threads);
    ~BackgroundTaskExecutor() override;
    BackgroundTaskExecutor(const BackgroundTaskExecutor&) = delete;
    BackgroundTaskExecutor& operator=(const BackgroundTaskExecutor&) = delete;

    void post(std::function<void()> work) override;

    // The process's shared background threads for preview paints.
    static std::shared_ptr<BackgroundTaskExecutor> shared();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace klipo
