#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "render/image/ImageContext.hpp"

namespace klipo {

class GLSharedState;

// The one thread that owns the process's GL context (EGL surfaceless on
// Mesa) and runs every GL call, one task at a time in the order posted.
// Tasks must never wait for other tasks of this thread.
class GLRenderThread {
public:
    // Made on first use; null when no GL 4.5 core context can be made (no
    // EGL, no Mesa driver). The answer is kept for the process, whoever
    // holds it when the thread stops.
    static std::shared_ptr<GLRenderThread> shared();
    // Ends the process's GL thread while the program is still whole: its
    // driver's statics go with the process's, and a task still drawing then
    // crashes. The task running now finishes; the queued ones and any posted
    // later are dropped, so a future waiting for one reports a broken
    // promise. Call it from the program's teardown, never from a GL task.
    static void stopShared();
    // As stopShared, waiting for the task running now no longer than
    // `patience`: false when it is still running then. The thread is left to
    // it, and the program must then end without its statics going
    // (std::_Exit), since the task still uses them.
    static bool stopSharedWithin(std::optional<std::chrono::milliseconds> patience);
    // True on the GL thread of the process.
    static bool isCurrent();

    ~GLRenderThread();
    GLRenderThread(const GLRenderThread&) = delete;
    GLRenderThread& operator=(const GLRenderThread&) = delete;

    // Queues `task` after everything posted before it. Once the thread
    // stops, tasks are dropped: destroyed unrun, on the posting thread.
    void post(std::function<void()> task);

    // Runs `f` on the GL thread; the future carries its result or exception.
    template <class F>
    auto submit(F f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, f = std::move(f)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    promise->set_value();
                } else {
                    promise->set_value(f());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future;
    }

    // "llvmpipe (LLVM 15.0.6, 256 bits)" and the like.
    const std::string& rendererName() const { return rendererName_; }
    // The image context shared by every renderer on this thread.
    const ImageContext& imageContext() const { return imageContext_; }

    // GL thread only: the programs, meshes and render targets all renderers
    // share.
    GLSharedState& state();

private:
    struct ExitStop;

    GLRenderThread();
    bool start();
    // Lets the running task finish, drops the queued ones and ends the
    // thread; later tasks are dropped too.
    void stop();
    bool stopWithin(std::optional<std::chrono::milliseconds> patience);
    void run(std::promise<bool> started);

    struct Context;
    std::unique_ptr<Context> context_;
    std::unique_ptr<GLSharedState> state_;
    std::string rendererName_;
    ImageContext imageContext_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    bool ended_ = false;  // the loop has left, its GL state gone
    std::mutex joinMutex_;  // one stop joins, a later one finds nothing to join
    std::thread thread_;
};

}  // namespace klipo
