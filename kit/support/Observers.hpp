#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace klipo {

// Ends an observation when dropped. May outlive what it observes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

// Observers of one object, called in the order they subscribed. An observer
// may subscribe or cancel others while it is called: those added now first
// hear the next change, those cancelled hear nothing more.
template <class Change>
class ObserverList {
public:
    using Observer = std::function<void(const Change&)>;

    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    Subscription add(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
        entries_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = entries_;
        return Subscription([list, entry] {
            entry->live = false;
            if (auto entries = list.lock()) std::erase(*entries, entry);
        });
    }

    void notify(const Change& change) const {
        auto snapshot = *entries_;
        for (const auto& entry : snapshot) {
            if (entry->live) entry->observer(change);
        }
    }

    std::size_t size() const { return entries_->size(); }

private:
    struct Entry {
        Observer observer;
        bool live;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace klipo
