#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace klipo {

// Extra references to a renderer's GL-backed objects, so that whichever
// thread ends the renderer, the last references go on the GL thread.
class RealityKitBin {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` queues work on the GL thread.
    explicit RealityKitBin(Post post) : post_(std::move(post)) {}

    // Keeps every present item; null ones are skipped.
    void hold(std::initializer_list<std::shared_ptr<const void>> items);
    // Lets everything held go: at once on the GL thread, otherwise in a task
    // posted there. An empty bin does nothing.
    void park();

    size_t count() const { return refs_.size(); }

private:
    Post post_;
    std::vector<std::shared_ptr<const void>> refs_;
};

}  // namespace klipo
