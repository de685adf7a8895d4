#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "render/image/RasterBudget.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `ready`: a read that never comes to wait fails the
// test instead of hanging it.
template <class Ready>
bool within(std::chrono::milliseconds limit, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(RasterBudget, AReadWaitsWhileTheBudgetIsSpentAndGoesWhenItIsGivenBack) {
    RasterBudget budget(100);
    std::optional<RasterBudget::Hold> first = budget.reserve(60);
    ASSERT_TRUE(first);
    // Fits beside it.
    EXPECT_TRUE(budget.reserve(40));
    std::atomic<bool> got = false;
    std::jthread second([&] { got = budget.reserve(50).has_value(); });
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(budget.held(), 60u);
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.mostHeld(), 100u);
}

// A read larger than the whole budget goes alone: when nothing is held, and
// nothing else goes beside it.
TEST(RasterBudget, AReadLargerThanTheBudgetGoesAlone) {
    RasterBudget budget(100);
    std::optional<RasterBudget::Hold> small = budget.reserve(10);
    std::atomic<bool> large = false, after = false;
    std::jthread big([&] {
        auto hold = budget.reserve(500);
        large = hold.has_value();
        ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 1; }));
        EXPECT_FALSE(after);
    });
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(large);
    small.reset();
    ASSERT_TRUE(within(20s, [&] { return large.load(); }));
    std::jthread next([&] { after = budget.reserve(1).has_value(); });
    big.join();
    next.join();
    EXPECT_TRUE(after);
    EXPECT_EQ(budget.mostHeld(), 500u);
}

// Reads go in the order they asked: a small read that would fit waits
// behind a large one that does not yet, which would otherwise wait for ever.
TEST(RasterBudget, ReadsGoInTheOrderTheyAsked) {
    RasterBudget budget(100);
    std::optional<RasterBudget::Hold> first = budget.reserve(60);
    std::vector<int> order;
    std::mutex orderLock;
    auto read = [&](int id, std::uint64_t bytes) {
        auto hold = budget.reserve(bytes);
        std::lock_guard lock(orderLock);
        order.push_back(id);
    };
    // Too large for the small one to go beside it once it goes.
    std::jthread large(read, 1, 95);
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 1; }));
    std::jthread small(read, 2, 10);
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 2; }));
    first.reset();
    large.join();
    small.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A stopped read stops waiting, and those behind it are not held up by it.
TEST(RasterBudget, AStopEndsAWaitAndLetsTheNextGo) {
    RasterBudget budget(100);
    std::optional<RasterBudget::Hold> first = budget.reserve(80);
    std::stop_source stop;
    std::atomic<int> stopped = -1, next = -1;
    std::jthread waiting([&] { stopped = budget.reserve(50, stop.get_token()).has_value(); });
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 1; }));
    std::jthread behind([&] { next = budget.reserve(20).has_value(); });
    ASSERT_TRUE(within(20s, [&] { return budget.waiting() == 2; }));
    stop.request_stop();
    waiting.join();
    behind.join();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(budget.held(), 80u);
    // A stop asked before the wait ends it at once.
    EXPECT_FALSE(budget.reserve(50, stop.get_token()));
}

TEST(RasterBudget, TheProcessBudgetIsAShareOfTheMachinesMemoryWithinItsBounds) {
    RasterBudget& budget = RasterBudget::process();
    EXPECT_EQ(&budget, &RasterBudget::process());
    EXPECT_GE(budget.bytes(), RasterBudget::kLeast);
    EXPECT_LE(budget.bytes(), RasterBudget::kMost);
}

}  // namespace
}  // namespace klipo
