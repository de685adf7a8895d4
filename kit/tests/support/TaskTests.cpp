#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/support/Observers.hpp"
#include "kit/support/Task.hpp"
#include "kit/tests/doubles/VirtualTimeExecutor.hpp"

namespace klipo {
namespace {

struct Trace {
    VirtualTimeExecutor time;
    std::vector<std::string> events;

    void note(const std::string& what) { events.push_back(std::to_string(time.nowMs()) + " " + what); }

    Task child(std::string name, std::int64_t ms) {
        note(name + " begins");
        co_await Sleep{time, ms};
        note(name + " ends");
    }

    Task parent() {
        note("parent begins");
        co_await child("a", 30);
        co_await child("b", 0);
        co_await Sleep{time, -5};
        note("parent ends");
    }
};

TEST(Task, AwaitedTasksRunInTurnAndResumeTheirCaller) {
    Trace trace;
    Task task = trace.parent();
    EXPECT_TRUE(trace.events.empty());  // nothing runs before it is started
    task.start();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"0 parent begins", "0 a begins"}));
    EXPECT_TRUE(trace.time.runUntilIdle());
    EXPECT_TRUE(task.done());
    EXPECT_EQ(trace.events, (std::vector<std::string>{"0 parent begins", "0 a begins", "30 a ends", "30 b begins",
                                                      "30 b ends", "30 parent ends"}));
}

TEST(Task, WaitsDueTogetherResumeInTheOrderTheyBegan) {
    Trace trace;
    Task first = trace.child("first", 10);
    Task second = trace.child("second", 10);
    second.start();
    first.start();
    trace.time.runUntilIdle();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"0 second begins", "0 first begins", "10 second ends",
                                                      "10 first ends"}));
}

TEST(Task, ADroppedTaskIsNeverResumed) {
    Trace trace;
    {
        Task task = trace.parent();
        task.start();
    }
    EXPECT_EQ(trace.time.pending(), 1u);
    EXPECT_TRUE(trace.time.runUntilIdle());
    EXPECT_EQ(trace.events, (std::vector<std::string>{"0 parent begins", "0 a begins"}));
}

TEST(Observers, CancelledObserversHearNothingMore) {
    ObserverList<int> list;
    std::vector<std::string> heard;
    Subscription second;
    Subscription first = list.add([&](int v) {
        heard.push_back("first " + std::to_string(v));
        second.reset();  // cancels a later observer while it is being called
    });
    second = list.add([&](int v) { heard.push_back("second " + std::to_string(v)); });
    list.notify(1);
    list.notify(2);
    first.reset();
    list.notify(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "first 2"}));
    EXPECT_EQ(list.size(), 0u);
}

TEST(Observers, ASubscriptionMayOutliveItsList) {
    Subscription kept;
    {
        ObserverList<int> list;
        kept = list.add([](int) {});
    }
    kept.reset();  // nothing to remove from any more
    SUCCEED();
}

}  // namespace
}  // namespace klipo
