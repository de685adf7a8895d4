/*
 * Keeps type-erased factories by name and makes or hands out their values under two locks. The
 * entry lock guards the map and is held only briefly; the creation lock is held while a cached
 * value is made. Where both are needed, the creation lock is taken first.
 */
#include "core/support/ServiceContainer.hpp"

#include "core/support/Failure.hpp"

namespace klipo {

ServiceContainer& ServiceContainer::shared() {
    static ServiceContainer container;
    return container;
}

void ServiceContainer::addErased(std::string_view name, std::type_index type, Scope scope, Erased factory) {
    std::lock_guard lock(mutex_);
    // The counter is raised before use, so a stored generation starts at 1 and 0 is free to mean
    // "do not cache".
    Entry entry{type, scope, std::move(factory), nullptr, ++generations_};
    auto it = entries_.find(name);
    if (it == entries_.end())
        entries_.emplace(std::string(name), std::move(entry));
    else
        it->second = std::move(entry);
}

std::shared_ptr<void> ServiceContainer::resolveErased(std::string_view name, std::type_index type) const {
    auto lookup = [&]() -> Entry& {
        auto it = entries_.find(name);
        if (it == entries_.end()) throw Failure("No service is registered as \"" + std::string(name) + "\".");
        if (it->second.type != type)
            throw Failure("The service \"" + std::string(name) + "\" is registered for another type.");
        return it->second;
    };

    Erased factory;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = lookup();
        if (entry.scope == Scope::transient) {
            factory = entry.factory;
        } else if (entry.cached) {
            return entry.cached;
        }
    }
    // Transient: made outside every lock, so factories may run at once.
    if (factory) return factory();

    std::lock_guard making(creation_);
    unsigned generation = 0;
    {
        // Looks again, because another thread may have made the value or replaced the entry during
        // the wait for the creation lock.
        std::lock_guard lock(mutex_);
        Entry& entry = lookup();
        if (entry.scope == Scope::transient) {
            factory = entry.factory;  // replaced meanwhile by a transient one
        } else {
            if (entry.cached) return entry.cached;
            factory = entry.factory;
            generation = entry.generation;
        }
    }
    // Runs without the entry lock, which is not recursive: a factory that resolves another service
    // would otherwise block on it.
    std::shared_ptr<void> value = factory();
    if (generation == 0) return value;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    // A registration replaced while the factory ran has a new generation; the caller still gets
    // this value, but it is not cached.
    if (it != entries_.end() && it->second.generation == generation) it->second.cached = value;
    return value;
}

bool ServiceContainer::contains(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return entries_.find(name) != entries_.end();
}

void ServiceContainer::reset() {
    std::lock_guard lock(mutex_);
    for (auto& [name, entry] : entries_) entry.cached.reset();
}

}  // namespace klipo
