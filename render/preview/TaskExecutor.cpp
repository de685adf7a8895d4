#include "render/preview/TaskExecutor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace klipo {

struct BackgroundTaskExecutor::State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;

    void run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }
};

BackgroundTaskExecutor::BackgroundTaskExecutor(int threads) : state_(std::make_shared<State>()) {
    for (int i = 0; i < std::max(threads, 1); ++i) state_->threads.emplace_back([s = state_] { s->run(); });
}

BackgroundTaskExecutor::~BackgroundTaskExecutor() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // The last owner may be work running on one of these threads: that one
    // finishes its work and leaves on its own.
    for (auto& t : state_->threads)
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
}

void BackgroundTaskExecutor::post(std::function<void()> work) {
    {
        std::lock_guard guard(state_->lock);
        state_->queue.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

std::shared_ptr<BackgroundTaskExecutor> BackgroundTaskExecutor::shared() {
    // Paints are chained one after the other per preview; two threads let two
    // previews (editor and gallery) paint side by side.
    static const auto executor = std::make_shared<BackgroundTaskExecutor>(2);
    return executor;
}

}  // namespace klipo
