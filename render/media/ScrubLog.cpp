/*
 * Passes timing lines to one replaceable sink.
 */
#include "render/media/ScrubLog.hpp"

#include <memory>
#include <mutex>

namespace klipo {

namespace {
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<ScrubLog::Sink>& currentSink() {
    static std::shared_ptr<ScrubLog::Sink> sink;
    return sink;
}
}  // namespace

void ScrubLog::setSink(Sink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    currentSink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void ScrubLog::info(std::string_view category, std::string_view line) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        // The copied pointer keeps the sink alive if another thread replaces it meanwhile, and
        // calling it outside the lock lets a sink log or call setSink itself without deadlock.
        sink = currentSink();
    }
    if (sink) (*sink)(category, line);
}

}  // namespace klipo
