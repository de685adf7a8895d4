#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;

namespace klipo {

// A scheduled piece of work that can be called off before it runs.
class ScheduledTask {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// The model's clock and its queue: timers and posted work run on the
// model's own thread, one at a time. A QTimer-backed scheduler in the
// application, a manual one in tests.
class EditorScheduler {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~EditorScheduler() = default;
    // Steady time from an arbitrary origin; never goes back.
    virtual Duration now() const = 0;
    // Runs `work` after `delay` unless the task is cancelled first. Call it
    // on the model's thread.
    virtual std::shared_ptr<ScheduledTask> schedule(Duration delay, std::function<void()> work) = 0;
    // Queues `work` to run on the model's thread, after what is queued
    // already. Safe from any thread.
    virtual void post(std::function<void()> work) = 0;
};

// Runs blocking work (preview builds, renders, exports) away from the
// model's thread. Results come back through EditorScheduler::post.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;
    virtual void post(std::function<void()> work) = 0;
    // Returns once the work posted so far has ended; work that runs inline
    // has ended already.
    virtual void waitForDone() {}
};

// Timers and posts on the thread of `context`, through its event loop.
// `context` must outlive the scheduler's users: the background work that
// posts through it is joined before the context goes (the owners of both
// declare the context first).
class QtEditorScheduler final : public EditorScheduler {
public:
    explicit QtEditorScheduler(QObject* context);
    Duration now() const override;
    std::shared_ptr<ScheduledTask> schedule(Duration delay, std::function<void()> work) override;
    void post(std::function<void()> work) override;

private:
    QObject* context_;
};

// Work on a thread pool of its own, joined when this goes: what it runs
// then has ended before the objects its results are posted to go too.
// Destroy it on a thread other than its own.
class ThreadPoolBackgroundWork final : public BackgroundWork {
public:
    ThreadPoolBackgroundWork();
    ~ThreadPoolBackgroundWork() override;
    void post(std::function<void()> work) override;
    void waitForDone() override;

private:
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace klipo
