#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

// Removes any file at `to`, sets the session's output and runs the export to
// its end, blocking the calling thread; a completion delivered more than once
// resumes it once. Throws Failure "Export failed: " + the session's error
// description (or "unknown error") unless the status is completed.
void klipoExport(ExportSession& session, const std::filesystem::path& to, ExportFileType as);

}  // namespace klipo
