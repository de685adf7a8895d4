/*
 * Runs a child process to its end on a worker thread and reports how it ended. run() passes the
 * request to runHere() through awaitOffMainThread(), so one thread creates, drives and destroys
 * the QProcess, using its blocking waits instead of signals. The worker fills the result and the
 * caller reads it only once the job has ended, so neither needs a lock.
 */
#include "editor/toolchain/installer/ChildProcess.hpp"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include <exception>
#include <memory>

#include "core/support/ChildEnvironment.hpp"

namespace klipo {

void awaitOffMainThread(const std::function<void()>& job) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or on another thread, there is no main event loop to keep turning. A
    // job that itself calls this function therefore runs the inner job in place.
    if (!app || QThread::currentThread() != app->thread()) {
        job();
        return;
    }
    std::exception_ptr error;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            job();
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // to the waiting thread.
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued to this thread, so a job that ends before exec() still ends it.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // Other events are handled in here, so the caller can be re-entered before its job is done.
    loop.exec();
    // Joined before `error` is read and before the QThread is destroyed, which must not happen
    // while it runs.
    worker->wait();
    if (error) std::rethrow_exception(error);
}

static void keepTail(std::string& kept, const QByteArray& more, std::size_t cap) {
    kept.append(more.constData(), static_cast<std::size_t>(more.size()));
    // With a cap of 4096, 4000 bytes kept and 200 more make 4200, so the oldest 104 go.
    if (kept.size() > cap) kept.erase(0, kept.size() - cap);
}

static ChildExit runHere(const ChildRun& request) {
    ChildExit result;
    QProcess process;
    process.setProgram(QString::fromStdString(request.program.string()));
    QStringList arguments;
    for (const auto& argument : request.arguments) arguments << QString::fromStdString(argument);
    process.setArguments(arguments);
    QStringList environment;
    for (const std::string& variable : ChildEnvironment::entries()) environment << QString::fromLocal8Bit(variable);
    process.setEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!request.captureError) process.setStandardErrorFile(QProcess::nullDevice());
    if (!request.captureOutput) process.setStandardOutputFile(QProcess::nullDevice());
    // Woken by what is captured; the other channel is buffered meanwhile.
    const bool capturing = request.captureOutput || request.captureError;
    if (!request.captureOutput) process.setReadChannel(QProcess::StandardError);
    // Its own process group, so a time-out also stops whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start(QIODevice::ReadOnly);
    // The untouched result has `started` false and status -1, so succeeded() is false.
    if (!process.waitForStarted(-1)) return result;
    result.started = true;
    const qint64 pid = process.processId();

    QDeadlineTimer deadline = request.timeout.count() > 0 ? QDeadlineTimer(request.timeout) : QDeadlineTimer::Forever;
    auto stop = [&] {
        // A negative pid signals the whole group. The guard matters because kill(-1) would reach
        // every process the user may signal, and kill(0) the editor's own group.
        if (pid > 1) ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
        process.waitForFinished(-1);
    };
    for (;;) {
        if (request.captureOutput) {
            result.output += process.readAllStandardOutput().toStdString();
            // Exactly `outputCap` bytes still pass; one more stops the child.
            if (result.output.size() > request.outputCap) {
                result.outputOverflowed = true;
                stop();
                break;
            }
        }
        if (request.captureError) keepTail(result.error, process.readAllStandardError(), request.errorCap);
        if (process.state() == QProcess::NotRunning) break;
        if (deadline.hasExpired()) {
            result.timedOut = true;
            stop();
            break;
        }
        // Forever gives -1 here, which QProcess's waits take as no limit.
        int wait = static_cast<int>(deadline.remainingTime());
        // A child that closed its output but goes on running is waited for.
        if (!capturing || (!process.waitForReadyRead(wait) && process.state() != QProcess::NotRunning))
            process.waitForFinished(static_cast<int>(deadline.remainingTime()));
    }
    if (request.captureOutput && !result.timedOut && !result.outputOverflowed) {
        result.output += process.readAllStandardOutput().toStdString();
        if (result.output.size() > request.outputCap) result.outputOverflowed = true;
    }
    if (request.captureError) keepTail(result.error, process.readAllStandardError(), request.errorCap);
    // Death by a signal counts as a crash, so a child that stop() killed is usually marked here
    // too.
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.status = process.exitCode();
    return result;
}

ChildExit QtChildProcessRunner::run(const ChildRun& request) {
    ChildExit result;
    awaitOffMainThread([&] { result = runHere(request); });
    return result;
}

}  // namespace klipo
