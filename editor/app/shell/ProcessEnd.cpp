#include "editor/app/shell/ProcessEnd.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>

#include "core/support/HeldFiles.hpp"
#include "core/support/LogLines.hpp"

namespace klipo {

namespace {

void flushAll() {
    // The standard streams first, each only if no one holds it: one that a
    // blocked writer holds would keep the others unwritten.
    for (std::FILE* stream : {stdout, stderr})
        if (::ftrylockfile(stream) == 0) {
            ::fflush_unlocked(stream);
            ::funlockfile(stream);
        }
    std::fflush(nullptr);
}

}  // namespace

void ProcessEnd::now(int status) {
    // Either may block for good (an unlink on a share that hangs, a full
    // pipe, a stream locked by a blocked writer), so each runs on a thread
    // of its own that the end does not wait out. Never freed: the process
    // ends while those threads may still use it.
    const auto until = std::chrono::steady_clock::now() + kFlushPatience;
    std::counting_semaphore<2>* done = nullptr;
    int started = 0;
    try {
        done = new std::counting_semaphore<2>(0);
        for (void (*task)() : {&HeldFile::removeAllForEnd, &flushAll}) {
            std::thread([task, done] {
                task();
                done->release();
            }).detach();
            ++started;
        }
    } catch (const std::system_error&) {
        // No thread for it: ending matters more than the files and buffers.
    } catch (const std::bad_alloc&) {
    }
    // The queued log lines meanwhile, within the same patience.
    LogLines::flushStandard(until);
    for (; started > 0 && done->try_acquire_until(until); --started) {
    }
    std::_Exit(status);
}

}  // namespace klipo
