/*
 * Checks the Qt scheduler on a real event loop: posted work, a cancelled timer and the clock. Each
 * test blocks in loop.exec() until a scheduled task quits it, so a lost task shows up as a hang
 * and not as a failed check.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <thread>
#include <vector>

#include "editor/domain/models/EditorScheduler.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;

// The vectors need no lock: the worker only posts, and the tasks fill them on this thread.
TEST(QtEditorScheduler, PostedWorkRunsOnTheContextsThreadInOrder) {
    QObject context;
    QtEditorScheduler scheduler(&context);
    std::vector<int> order;
    std::vector<bool> onMainThread;
    QEventLoop loop;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            scheduler.post([&, i] {
                order.push_back(i);
                onMainThread.push_back(QThread::currentThread() == context.thread());
                if (i == 2) loop.quit();
            });
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true, true}));
}

TEST(QtEditorScheduler, ACancelledTimerNeverRunsAndTimeGoesForward) {
    QObject context;
    QtEditorScheduler scheduler(&context);
    const auto start = scheduler.now();
    bool cancelledRan = false;
    QEventLoop loop;
    auto cancelled = scheduler.schedule(1ms, [&] { cancelledRan = true; });
    scheduler.schedule(5ms, [&] { loop.quit(); });
    // The cancelled timer was due at 1 ms, before the 5 ms one that ends the loop, so it would
    // have had time to set the flag.
    cancelled->cancel();
    loop.exec();
    EXPECT_FALSE(cancelledRan);
    EXPECT_GE(scheduler.now() - start, 5ms);
}

}  // namespace
}  // namespace klipo
