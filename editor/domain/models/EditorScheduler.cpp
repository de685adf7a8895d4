/*
 * Runs timers and posted work through the event loop of the context object's thread, and blocking
 * work on a private thread pool. A pool job returns its result by posting it to the scheduler.
 */
#include "editor/domain/models/EditorScheduler.hpp"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace klipo {

QtEditorScheduler::QtEditorScheduler(QObject* context) : context_(context) {}

EditorScheduler::Duration QtEditorScheduler::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<ScheduledTask> QtEditorScheduler::schedule(Duration delay, std::function<void()> work) {
    auto task = std::make_shared<ScheduledTask>();
    // Whole milliseconds, rounded up: a timer never fires early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    // A negative delay counts as zero; 1.2 ms waits 2 ms.
    QTimer::singleShot(std::chrono::milliseconds(ms < 0 ? 0 : ms), Qt::PreciseTimer, context_,
                       [task, work = std::move(work)] {
                           // Cancelling leaves the timer running; the flag is read only when it
                           // fires.
                           if (!task->isCancelled()) work();
                       });
    return task;
}

void QtEditorScheduler::post(std::function<void()> work) {
    // Queued even from the context's own thread, so the work never runs inside the caller.
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

ThreadPoolBackgroundWork::ThreadPoolBackgroundWork() : pool_(std::make_unique<QThreadPool>()) {}

ThreadPoolBackgroundWork::~ThreadPoolBackgroundWork() { pool_->waitForDone(); }

void ThreadPoolBackgroundWork::post(std::function<void()> work) { pool_->start(std::move(work)); }

void ThreadPoolBackgroundWork::waitForDone() { pool_->waitForDone(); }

}  // namespace klipo
