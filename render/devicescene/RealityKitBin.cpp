/*
 * Gathers shared references, then empties the bin in one swap and drops them in place or through a
 * posted task.
 */
#include "render/devicescene/RealityKitBin.hpp"

#include "render/devicescene/GLRenderThread.hpp"

namespace klipo {

void RealityKitBin::hold(std::initializer_list<std::shared_ptr<const void>> items) {
    for (const auto& item : items)
        if (item) refs_.push_back(item);
}

void RealityKitBin::park() {
    if (refs_.empty()) return;
    std::vector<std::shared_ptr<const void>> taken;
    taken.swap(refs_);
    if (GLRenderThread::isCurrent() || !post_) return;  // `taken` goes here
    auto list = std::make_shared<std::vector<std::shared_ptr<const void>>>(std::move(taken));
    // Clearing inside the task releases the references there, even if a copy of the closure
    // sharing this list is destroyed later on another thread.
    post_([list]() mutable { list->clear(); });
}

}  // namespace klipo
