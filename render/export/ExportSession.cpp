/*
 * Runs an export on its own thread and offers a blocking way to wait for it. A worker stores its
 * final status and then calls the completion, which wakes the caller in runToEnd. The two export
 * functions share one path and differ in how they get rid of the file after a failure.
 */
#include "render/export/ExportSession.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"

namespace klipo {

namespace {
// Shared by the waiting caller and the completion callback, which may outlive
// the call or run more than once.
struct Once {
    std::mutex lock;
    std::condition_variable resumed;
    // Remembers a completion that came before the caller began to wait, when the notification
    // alone would be lost.
    bool done = false;
};
}  // namespace

ExportWorker::~ExportWorker() {
    // The thread uses this object, and destroying a joinable std::thread would end the program.
    if (thread_.joinable()) thread_.join();
}

void ExportWorker::start(std::function<void()> work, std::function<void()> completion) {
    // Set before the thread starts, so it cannot overwrite the result of very short work.
    status_ = ExportStatus::exporting;
    thread_ = std::thread([this, work = std::move(work), completion = std::move(completion)] {
        try {
            work();
            status_ = ExportStatus::completed;
        } catch (const std::exception& e) {
            error_ = e.what();
            status_ = ExportStatus::failed;
        }
        // Runs on the worker thread after success and failure alike, with the final status already
        // in place.
        completion();
    });
}

std::optional<std::string> ExportWorker::errorDescription() const {
    return status_ == ExportStatus::failed ? error_ : std::nullopt;
}

ExportStatus runToEnd(ExportSession& session) {
    auto once = std::make_shared<Once>();
    session.exportAsynchronously([once] {
        std::lock_guard<std::mutex> guard(once->lock);
        if (once->done) return;
        once->done = true;
        once->resumed.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(once->lock);
        once->resumed.wait(guard, [&] { return once->done; });
    }
    return session.status();
}

namespace {

// Runs `session` into `to`; a failed run's file goes through `remove`.
void exportInto(ExportSession& session, const std::filesystem::path& to, ExportFileType as,
                const std::function<void()>& remove) {
    makeWayForWriter(to);
    session.outputURL = to;
    session.outputFileType = as;
    // Whatever status other than completed comes back counts as a failure.
    if (runToEnd(session) == ExportStatus::completed) return;
    remove();
    throw Failure("Export failed: " + session.errorDescription().value_or("unknown error"));
}

}  // namespace

void klipoExport(ExportSession& session, const std::filesystem::path& to, ExportFileType as) {
    exportInto(session, to, as, [&] {
        // With an error code, a failed removal does not throw and so cannot hide the export
        // failure reported next.
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
    });
}

void klipoExport(ExportSession& session, HeldFile& to, ExportFileType as) {
    exportInto(session, to.path(), as, [&] { to.discard(); });
}

}  // namespace klipo
