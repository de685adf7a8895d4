#include "editor/app/shell/ProcessEnd.hpp"

#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <system_error>
#include <thread>

#include "core/support/LogLines.hpp"

namespace klipo {

namespace {

void flushAll(std::binary_semaphore* flushed) {
    // The standard streams first, each only if no one holds it: one that a
    // blocked writer holds would keep the others unwritten.
    for (std::FILE* stream : {stdout, stderr})
        if (::ftrylockfile(stream) == 0) {
            ::fflush_unlocked(stream);
            ::funlockfile(stream);
        }
    std::fflush(nullptr);
    flushed->release();
}

}  // namespace

void ProcessEnd::now(int status) {
    // The flush may block for good (a full pipe, a stream locked by a blocked
    // writer), so it runs on a thread of its own that the end does not wait
    // out. Never freed: the process ends while that thread may still use it.
    const auto deadline = std::chrono::steady_clock::now() + kFlushPatience;
    try {
        auto* flushed = new std::binary_semaphore(0);
        std::thread(flushAll, flushed).detach();
        // The queued log lines meanwhile, within the same patience.
        LogLines::flushStandard(deadline);
        (void)flushed->try_acquire_until(deadline);
    } catch (const std::system_error&) {
        // No thread to flush on: ending matters more than the buffers.
    } catch (const std::bad_alloc&) {
    }
    std::_Exit(status);
}

}  // namespace klipo
