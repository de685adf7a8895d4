#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"

namespace klipo {

enum class ExportFileType { appleM4A, mpeg4, quickTimeMovie };

enum class ExportStatus { unknown, waiting, exporting, completed, failed, cancelled };

// A file export that runs on its own and reports its end through a callback,
// configured by its maker (inputs, preset, mix) before `klipoExport` starts it.
class ExportSession {
public:
    virtual ~ExportSession() = default;

    std::filesystem::path outputURL;
    ExportFileType outputFileType = ExportFileType::mpeg4;

    // Starts the export. `completion` is called when the status is final, on
    // a thread of the session's choosing.
    virtual void exportAsynchronously(std::function<void()> completion) = 0;
    virtual ExportStatus status() const = 0;
    // The readable cause of a failure; none when the session has no error.
    virtual std::optional<std::string> errorDescription() const = 0;
};

// The thread, status and error of a session that does its work on a thread
// of its own. Declare it as the session's last member: it is then destroyed
// first, so the thread is joined before the inputs it reads go away.
class ExportWorker {
public:
    ExportWorker() = default;
    ExportWorker(const ExportWorker&) = delete;
    ExportWorker& operator=(const ExportWorker&) = delete;
    ~ExportWorker();

    // Runs `work` on the worker thread, then `completion`. Any exception
    // `work` throws fails the session with its message.
    void start(std::function<void()> work, std::function<void()> completion);
    ExportStatus status() const { return status_; }
    std::optional<std::string> errorDescription() const;

private:
    std::atomic<ExportStatus> status_{ExportStatus::waiting};
    std::optional<std::string> error_;  // written before status_ turns final
    std::thread thread_;
};

// Starts the session and blocks until its status is final; a completion
// delivered more than once resumes it once. Returns that status.
ExportStatus runToEnd(ExportSession& session);

// Makes way for the session at `to` (makeWayForWriter: a plain file there is
// written over in place, so a lock its maker holds stays on it; anything else
// is removed), sets its output and runs the export to its end, blocking the
// calling thread; a completion delivered more than once resumes it once.
// Throws Failure "Export failed: " + the session's error description (or
// "unknown error") unless the status is completed; `to` is gone then. For a
// folder no one else writes in (ExportStaging): the file is removed by name.
void klipoExport(ExportSession& session, const std::filesystem::path& to, ExportFileType as);
// The same into a file the caller holds. A failed export's file is removed
// through the hold, only while the name still leads to it: never another
// writer's file that took the name since.
void klipoExport(ExportSession& session, HeldFile& to, ExportFileType as);

}  // namespace klipo
