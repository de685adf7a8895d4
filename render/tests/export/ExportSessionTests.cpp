/*
 * Drives klipoExport, which turns a session's asynchronous completion into a blocking call, with
 * two kinds of session: one scripted to end with a given status on its own thread, and one running
 * a supplied function on an ExportWorker. The tests follow the destination through success,
 * failure, links and held files, and check that a bad ending is thrown as a Failure carrying the
 * session's message. They share one folder per process and each removes it at its end, so they
 * must not run at the same time within a process.
 */
#include "render/export/ExportSession.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// A session that writes a marker file from another thread and then calls its
// completion `callbacks` times, ending with the given status and error.
class FakeSession : public ExportSession {
public:
    FakeSession(ExportStatus end, std::optional<std::string> error, int callbacks)
        : end_(end), error_(std::move(error)), callbacks_(callbacks) {}
    // Destroying a joinable std::thread ends the process, and the worker uses this object's
    // members, so it has to finish first. A test may already have called join(), which then finds
    // nothing left to do.
    ~FakeSession() override { join(); }
    void join() {
        if (worker_.joinable()) worker_.join();
    }

    // klipoExport has to set outputURL before this call, since both the check and the worker read
    // it. The destination is looked at before the worker starts, so the flag shows what
    // klipoExport left there, not what the session wrote.
    void exportAsynchronously(std::function<void()> completion) override {
        sawDestinationBeforeStart = fs::exists(outputURL);
        worker_ = std::thread([this, completion] {
            if (end_ == ExportStatus::completed) std::ofstream(outputURL) << "new";
            // Stored before the first completion: the waiting caller may read the status as soon
            // as it is woken, and would otherwise still find `exporting`.
            status_ = end_;
            for (int i = 0; i < callbacks_; ++i) {
                completion();
                // Counted after the callback returns, so the caller can be running again before
                // the count goes up; only join() makes it final.
                ++callbacksMade;
            }
        });
    }
    ExportStatus status() const override { return status_; }
    std::optional<std::string> errorDescription() const override { return error_; }

    bool sawDestinationBeforeStart = true;
    std::atomic<int> callbacksMade{0};

private:
    ExportStatus end_;
    std::optional<std::string> error_;
    int callbacks_;
    // Atomic because the worker writes it while the exporting thread may read it.
    std::atomic<ExportStatus> status_{ExportStatus::exporting};
    std::thread worker_;
};

// The process id keeps test processes running side by side apart. Within a process the path stays
// the same, and the folder is made again if an earlier test removed it.
fs::path folder() {
    fs::path dir = fs::temp_directory_path() / ("klipo-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

TEST(KlipoExport, ReplacesAnExistingDestinationAndReturnsOnCompletion) {
    fs::path out = folder() / "a.m4a";
    // The temporary stream closes at the end of the statement, so the old contents are on file
    // before the export starts.
    std::ofstream(out) << "old";
    FakeSession session(ExportStatus::completed, std::nullopt, 1);
    klipoExport(session, out, ExportFileType::appleM4A);
    // A plain file is written over in place: a lock its maker holds stays.
    EXPECT_TRUE(session.sawDestinationBeforeStart);
    EXPECT_EQ(session.outputURL, out);
    EXPECT_EQ(session.outputFileType, ExportFileType::appleM4A);
    std::ifstream in(out);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");

    // A link is removed, never written through.
    const fs::path victim = out.parent_path() / "victim";
    std::ofstream(victim) << "keep";
    fs::remove(out);
    fs::create_symlink(victim, out);
    FakeSession linked(ExportStatus::completed, std::nullopt, 1);
    klipoExport(linked, out, ExportFileType::appleM4A);
    // fs::exists follows links and the victim exists, so false here means that the link itself was
    // gone before the session started.
    EXPECT_FALSE(linked.sawDestinationBeforeStart);
    EXPECT_FALSE(fs::is_symlink(out));
    std::ifstream kept(victim);
    // `text` still holds "new" from the first half, so a victim that could not be opened would
    // fail the comparison rather than pass it.
    kept >> text;
    EXPECT_EQ(text, "keep");
    fs::remove_all(out.parent_path());
}

// A session without a description gets the "unknown error" wording, and a cancelled export is
// reported just like a failed one.
TEST(KlipoExport, FailuresCarryTheSessionsDescriptionOrUnknownError) {
    struct Case { ExportStatus status; std::optional<std::string> error; const char* message; };
    const Case cases[] = {
        {ExportStatus::failed, std::nullopt, "Export failed: unknown error"},
        {ExportStatus::failed, "Disk full", "Export failed: Disk full"},
        {ExportStatus::cancelled, std::nullopt, "Export failed: unknown error"},
    };
    fs::path out = folder() / "b.mp4";
    for (const Case& c : cases) {
        // Written again for each case, because the failure before it has removed the file.
        std::ofstream(out) << "old";
        FakeSession session(c.status, c.error, 1);
        try {
            klipoExport(session, out, ExportFileType::mpeg4);
            FAIL() << c.message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), c.message);
        }
        EXPECT_FALSE(fs::exists(out)) << "the previous file is gone whatever happened";
    }
    fs::remove_all(out.parent_path());
}

TEST(KlipoExport, ACompletionDeliveredTwiceResumesOnce) {
    fs::path out = folder() / "c.mov";
    FakeSession session(ExportStatus::completed, std::nullopt, 2);
    klipoExport(session, out, ExportFileType::quickTimeMovie);
    // klipoExport may return after the first completion while the worker is still making the
    // second. Joining waits for both, so the count below is final.
    session.join();
    EXPECT_EQ(session.callbacksMade, 2) << "the second callback ran and changed nothing";
    EXPECT_TRUE(fs::exists(out));
    fs::remove_all(out.parent_path());
}

// A session whose work runs on an ExportWorker, as the real sessions do.
class WorkerSession : public ExportSession {
public:
    explicit WorkerSession(std::function<void(const fs::path&)> work) : work_(std::move(work)) {}
    void exportAsynchronously(std::function<void()> completion) override {
        // outputURL is read when the work runs, not when the session is built, so it is the
        // destination klipoExport has set by then.
        worker_.start([this] { work_(outputURL); }, std::move(completion));
    }
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }

private:
    std::function<void(const fs::path&)> work_;
    // Declared after work_, so it is destroyed first, while the function it was given to run still
    // exists.
    ExportWorker worker_;
};

TEST(ExportWorker, CompletesWhenTheWorkReturnsAndFailsWithTheMessageItThrows) {
    fs::path out = folder() / "d.m4a";
    WorkerSession fine([](const fs::path& to) { std::ofstream(to) << "mix"; });
    EXPECT_EQ(fine.status(), ExportStatus::waiting);
    klipoExport(fine, out, ExportFileType::appleM4A);
    EXPECT_EQ(fine.status(), ExportStatus::completed);
    EXPECT_EQ(fine.errorDescription(), std::nullopt);
    EXPECT_TRUE(fs::exists(out));

    // This work writes nothing, but `out` still holds the mix from the first export. Its absence
    // below therefore shows that the failed export removed the earlier file too.
    WorkerSession broken([](const fs::path&) { throw Failure("No AAC encoder."); });
    try {
        klipoExport(broken, out, ExportFileType::appleM4A);
        FAIL() << "a throwing export must fail";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Export failed: No AAC encoder.");
    }
    EXPECT_EQ(broken.status(), ExportStatus::failed);
    EXPECT_FALSE(fs::exists(out)) << "a failed export leaves nothing there";
    fs::remove_all(out.parent_path());
}

TEST(KlipoExport, AFailedExportIntoAHeldFileRemovesItThroughTheHoldAndNeverAnotherFileByItsName) {
    const fs::path dir = folder();
    fs::path gone;
    {
        HeldFile held = HeldFile::beside(dir / "a.m4a");
        gone = held.path();
        WorkerSession broken([](const fs::path& to) {
            std::ofstream(to) << "half a mix";
            throw Failure("Disk full");
        });
        EXPECT_THROW(klipoExport(broken, held, ExportFileType::appleM4A), Failure);
        EXPECT_FALSE(fs::exists(gone));
    }

    // Another writer takes the name while the export runs: its file stays.
    HeldFile held = HeldFile::beside(dir / "b.m4a");
    WorkerSession overtaken([&dir](const fs::path& to) {
        std::ofstream(dir / "another") << "another writer's";
        // The rename puts a different file under the held name in one step, so the hold and the
        // name no longer mean the same file. Removing by name alone would delete the other
        // writer's work.
        fs::rename(dir / "another", to);
        throw Failure("Disk full");
    });
    try {
        klipoExport(overtaken, held, ExportFileType::appleM4A);
        // Unlike FAIL(), this does not leave the test, so the remaining checks and the removal of
        // the folder still run.
        ADD_FAILURE() << "a failed export succeeded";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Export failed: Disk full");
    }
    std::ifstream in(held.path());
    std::string text;
    // Reads the whole line, because >> would stop at the first space and give only "another".
    std::getline(in, text);
    EXPECT_EQ(text, "another writer's");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
