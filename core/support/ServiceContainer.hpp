#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace klipo {

// The name under which a service is registered, typed by the interface a
// caller receives: resolving never names the implementation.
template <class Service>
struct ServiceKey {
    std::string_view name;
};

// A registry of services by key, shared by the libraries that offer services
// and the application that wires them. A transient registration makes a new
// value on every resolution; a cached one makes its value once and hands the
// same value out until the registration is replaced or `reset`.
// Registering and resolving are safe from any thread.
class ServiceContainer {
public:
    enum class Scope { transient, cached };

    ServiceContainer() = default;
    ServiceContainer(const ServiceContainer&) = delete;
    ServiceContainer& operator=(const ServiceContainer&) = delete;

    // The process's container.
    static ServiceContainer& shared();

    // Registers `factory` (callable as `std::shared_ptr<Service>()`, or
    // returning anything convertible to it) under the key, replacing any
    // earlier registration of that name and its cached value.
    template <class Service, class Factory>
    void add(ServiceKey<Service> key, Factory factory, Scope scope = Scope::transient) {
        addErased(key.name, typeid(Service), scope,
                  [f = std::move(factory)]() -> std::shared_ptr<void> {
                      return std::static_pointer_cast<void>(std::shared_ptr<Service>(f()));
                  });
    }

    // The key's service. Throws Failure when nothing is registered under the
    // name, or when it was registered for another interface.
    template <class Service>
    std::shared_ptr<Service> resolve(ServiceKey<Service> key) const {
        return std::static_pointer_cast<Service>(resolveErased(key.name, typeid(Service)));
    }

    bool contains(std::string_view name) const;
    // Forgets every cached value; registrations stay.
    void reset();

private:
    using Erased = std::function<std::shared_ptr<void>()>;
    struct Entry {
        std::type_index type;
        Scope scope;
        Erased factory;
        std::shared_ptr<void> cached;
        // Bumped on every registration of the name, so a value made for an
        // earlier registration is never stored for a later one.
        unsigned generation = 0;
    };

    void addErased(std::string_view name, std::type_index type, Scope scope, Erased factory);
    std::shared_ptr<void> resolveErased(std::string_view name, std::type_index type) const;

    mutable std::mutex mutex_;
    // Held while a cached value is made, so it is made once; recursive
    // because a factory may resolve other services.
    mutable std::recursive_mutex creation_;
    mutable std::map<std::string, Entry, std::less<>> entries_;
    unsigned generations_ = 0;
};

}  // namespace klipo
