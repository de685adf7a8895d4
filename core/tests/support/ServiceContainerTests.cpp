/*
 * Checks how ServiceContainer registers factories under typed keys and resolves them, either to a
 * new value each time or to one cached value. The tests follow a cached value through reset,
 * replacement and concurrent first use, and check that a failed lookup throws Failure. Small
 * greeters and a counter serve as services whose identity and content are easy to compare.
 */
#include "core/support/ServiceContainer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/support/Failure.hpp"

namespace klipo {
namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual std::string greet() const = 0;
};
struct EnglishGreeter : Greeter {
    std::string greet() const override { return "hello"; }
};
struct FrenchGreeter : Greeter {
    std::string greet() const override { return "bonjour"; }
};
struct Counter {
    int value = 0;
};

constexpr ServiceKey<Greeter> greeterKey{"greeter"};
constexpr ServiceKey<Counter> counterKey{"counter"};

TEST(ServiceContainer, TransientRegistrationMakesANewValueOnEveryResolution) {
    ServiceContainer c;
    c.add(greeterKey, [] { return std::make_shared<EnglishGreeter>(); });
    auto a = c.resolve(greeterKey);
    auto b = c.resolve(greeterKey);
    ASSERT_TRUE(a && b);
    // Both pointers are still held, so the second value can't have been given the first one's
    // address.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->greet(), "hello");
}

TEST(ServiceContainer, CachedRegistrationHandsOutOneValueUntilReset) {
    ServiceContainer c;
    int made = 0;
    c.add(counterKey, [&] { ++made; return std::make_shared<Counter>(); }, ServiceContainer::Scope::cached);
    auto a = c.resolve(counterKey);
    // Marks the cached value, so that the 0 after the reset shows a new one rather than the old
    // one handed out again.
    a->value = 7;
    EXPECT_EQ(c.resolve(counterKey).get(), a.get());
    EXPECT_EQ(made, 1);

    c.reset();
    auto b = c.resolve(counterKey);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(b->value, 0);
    EXPECT_EQ(made, 2);
}

TEST(ServiceContainer, RegisteringAgainReplacesTheServiceAndItsCachedValue) {
    ServiceContainer c;
    c.add(greeterKey, [] { return std::make_shared<EnglishGreeter>(); }, ServiceContainer::Scope::cached);
    EXPECT_EQ(c.resolve(greeterKey)->greet(), "hello");
    // Replacing the factory alone would not do: the cached English greeter has to go too, or it
    // would still be handed out.
    c.add(greeterKey, [] { return std::make_shared<FrenchGreeter>(); });
    EXPECT_EQ(c.resolve(greeterKey)->greet(), "bonjour");
}

TEST(ServiceContainer, UnknownNameOrAnotherInterfaceFails) {
    ServiceContainer c;
    EXPECT_FALSE(c.contains("greeter"));
    EXPECT_THROW(c.resolve(greeterKey), Failure);
    c.add(greeterKey, [] { return std::make_shared<EnglishGreeter>(); });
    EXPECT_TRUE(c.contains("greeter"));
    try {
        // Same name, other type: the name is found, so only a check of the type keeps a Greeter
        // from being handed out as a Counter.
        c.resolve(ServiceKey<Counter>{"greeter"});
        FAIL() << "resolved under another interface";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "The service \"greeter\" is registered for another type.");
    }
}

TEST(ServiceContainer, ACachedFactoryMayResolveOtherServices) {
    ServiceContainer c;
    c.add(counterKey, [] { return std::make_shared<Counter>(Counter{3}); });
    // This factory calls back into the container while its own service is being resolved. A plain
    // mutex held across the factory call would deadlock here.
    c.add(greeterKey, [&c] {
        int n = c.resolve(counterKey)->value;
        return n == 3 ? std::shared_ptr<Greeter>(std::make_shared<FrenchGreeter>()) : nullptr;
    }, ServiceContainer::Scope::cached);
    ASSERT_TRUE(c.resolve(greeterKey));
    EXPECT_EQ(c.resolve(greeterKey)->greet(), "bonjour");
}

TEST(ServiceContainer, ConcurrentResolutionsOfACachedServiceShareOneValue) {
    ServiceContainer c;
    std::atomic<int> made{0};
    c.add(counterKey, [&] { ++made; return std::make_shared<Counter>(); }, ServiceContainer::Scope::cached);
    std::vector<std::thread> threads;
    // Sized up front, so each thread writes a slot of its own without a lock; the slots are read
    // only after the joins.
    std::vector<Counter*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = c.resolve(counterKey).get(); });
    for (auto& t : threads) t.join();
    // Threads that all find the cache empty must still run the factory once between them.
    EXPECT_EQ(made.load(), 1);
    for (Counter* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace klipo
