#pragma once

#include <memory>
#include <utility>

#include "editor/domain/models/EditorScheduler.hpp"

namespace klipo {

// The way back onto a model's thread for work that may outlive the model:
// it holds the model weakly, so work arriving after the model is gone is
// dropped.
template <class Model>
struct ModelReturn {
    std::shared_ptr<EditorScheduler> scheduler;
    std::weak_ptr<Model*> self;

    // On the model's thread: runs at once while the model exists.
    template <class F>
    void now(F&& work) const {
        if (auto model = self.lock()) work(**model);
    }
    // From any thread: queued behind what the model's thread has queued.
    template <class F>
    void later(F work) const {
        scheduler->post([self = self, work = std::move(work)]() mutable {
            if (auto model = self.lock()) work(**model);
        });
    }
    // After `delay`, on the model's thread, unless cancelled first.
    template <class F>
    std::shared_ptr<ScheduledTask> after(EditorScheduler::Duration delay, F work) const {
        return scheduler->schedule(delay, [self = self, work = std::move(work)]() mutable {
            if (auto model = self.lock()) work(**model);
        });
    }
};

}  // namespace klipo
