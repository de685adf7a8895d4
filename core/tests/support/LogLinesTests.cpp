#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/support/LogLines.hpp"
#include "core/tests/support/LogLinesTesting.hpp"

namespace klipo {
namespace {

using testing::kLogLinesPatience;
using testing::Pipe;

std::string droppedLine(std::uint64_t count) {
    return "[Klipo] " + std::to_string(count) + (count == 1 ? " log line" : " log lines") +
           " dropped: standard error was not taking any\n";
}

LogLines::Clock::time_point backstop() { return LogLines::Clock::now() + kLogLinesPatience; }

// Lines as they arrived: each must be one that was sent, whole, in the order
// sent, or be a count of dropped lines that comes before the next line that
// went. Returns how many of the sent lines arrived and how many were counted.
struct Arrival {
    int whole = 0;
    std::uint64_t counted = 0;
};
Arrival checkArrival(const std::string& received, const std::vector<std::string>& sent) {
    Arrival arrival;
    std::size_t next = 0;  // the first sent line that may still come
    std::uint64_t countSaid = 0;
    for (std::size_t at = 0; at < received.size();) {
        const std::size_t end = received.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the stream ends inside a line";
            break;
        }
        const std::string line = received.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("[Klipo] ")) {
            const auto count = std::uint64_t(std::stoull(line.substr(8)));
            EXPECT_EQ(line + "\n", droppedLine(count));
            countSaid = count;
            arrival.counted += count;
            continue;
        }
        std::size_t found = next;
        while (found < sent.size() && sent[found] != line) ++found;
        if (found == sent.size()) {
            ADD_FAILURE() << "not sent, or out of order: " << line.substr(0, 40);
            break;
        }
        // The lines skipped were dropped, and said so just before this one.
        EXPECT_EQ(countSaid, found - next) << "before " << line.substr(0, 40);
        countSaid = 0;
        next = found + 1;
        ++arrival.whole;
    }
    return arrival;
}

// A reader that stopped reading keeps no writer waiting: lines wait in the
// queue, those past its bound are dropped and counted, and once the reader
// reads again the kept ones arrive in order, each count before the next line
// that went.
TEST(LogLines, LinesForAStalledReaderWaitOrAreDroppedAndCounted) {
    Pipe pipe;
    pipe.fill();
    std::vector<std::string> sent;
    // Together more than the queue holds, twice over (one batch on its way,
    // one waiting), while the pipe takes none.
    for (int i = 0; i < 200; ++i) sent.push_back("line " + std::to_string(i) + " " + std::string(200, 'z'));
    // Longer than a pipe takes at once: it still arrives whole.
    sent.push_back(std::string(3 * PIPE_BUF, 'y'));
    sent.push_back("after the long one");
    {
        LogLines log(pipe.writer(), "standard error", 4 * PIPE_BUF);
        std::future<void> wrote = std::async(std::launch::async, [&] {
            for (std::size_t i = 0; i < 200; ++i) log.write(sent[i]);
        });
        ASSERT_EQ(wrote.wait_for(kLogLinesPatience), std::future_status::ready) << "a line waited for the reader";
        EXPECT_FALSE(log.flush(LogLines::Clock::now()));
        std::promise<void> flushed;
        std::thread reading([&] {
            // Once those kept are out, the queue has room again.
            EXPECT_TRUE(log.flush(backstop()));
            for (std::size_t i = 200; i < sent.size(); ++i) {
                log.write(sent[i]);
                EXPECT_TRUE(log.flush(backstop()));
            }
            flushed.set_value();
        });
        const std::string received = pipe.readWhile(flushed.get_future().share());
        reading.join();
        const Arrival arrival = checkArrival(received, sent);
        EXPECT_EQ(arrival.whole + int(arrival.counted), int(sent.size()));
        EXPECT_GT(arrival.counted, 0u) << "the queue took every line";
        EXPECT_TRUE(received.ends_with(sent[200] + "\nafter the long one\n"));
    }
}

// Lines a stream failed to take (closed, its disk full) are counted too,
// and a count that could not be said is carried on.
TEST(LogLines, LinesAFailingStreamLostAreCounted) {
    Pipe pipe;
    // Written to, it fails at once.
    const int stream = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stream, 0);
    {
        LogLines log(stream, "standard error");
        log.write("lost");
        log.write("lost too");
        ASSERT_TRUE(log.flush(backstop()));
        // Goes with the count before it: both are lost.
        log.write("lost as well");
        ASSERT_TRUE(log.flush(backstop()));
        ASSERT_GE(::dup2(pipe.writer(), stream), 0);
        log.write("after");
        ASSERT_TRUE(log.flush(backstop()));
    }
    ::close(stream);
    EXPECT_EQ(pipe.drain(), droppedLine(3) + "after\n");
}

// A terminal whose output is paused (Ctrl+S) takes nothing more: a line for
// it keeps nobody waiting, and arrives once the terminal resumes.
TEST(LogLines, APausedTerminalKeepsNoWriterWaiting) {
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);
    {
        LogLines log(terminal, "standard error");
        const std::string line(300, 'p');
        std::future<void> done = std::async(std::launch::async, [&] { log.write(line); });
        const bool returned = done.wait_for(kLogLinesPatience) == std::future_status::ready;
        ::tcflow(terminal, TCOON);
        done.wait();
        EXPECT_TRUE(returned) << "the line waited for the paused terminal";
        std::string received;
        while (received.size() < line.size() + 1) {
            pollfd ready{master, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, int(std::chrono::milliseconds(kLogLinesPatience).count())), 1)
                << "the terminal resumed, but the line never came";
            char bytes[512];
            const ssize_t n = ::read(master, bytes, sizeof bytes);
            ASSERT_GT(n, 0);
            received.append(bytes, std::size_t(n));
        }
        EXPECT_EQ(received, line + "\n");
        EXPECT_TRUE(log.flush(backstop()));
    }
    ::close(terminal);
    ::close(master);
}

// Writers on many threads and a reader that now reads, now stalls, in seeded
// orders: every line arrives whole or is counted, and each thread's lines
// keep their order.
TEST(LogLines, LinesFromManyThreadsArriveWholeOrCounted) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Pipe pipe;
        // Four pages, and a queue of as much: lines go, and now and then
        // some are dropped.
        ::fcntl(pipe.writer(), F_SETPIPE_SZ, 4 * 4096);
        constexpr int threads = 4;
        constexpr int linesEach = 300;
        std::vector<std::vector<std::string>> lines(threads);
        std::mt19937 random(seed);
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < linesEach; ++i) {
                const int length = std::bernoulli_distribution(0.05)(random)
                                       ? PIPE_BUF + 100
                                       : std::uniform_int_distribution(0, 300)(random);
                lines[std::size_t(t)].push_back(std::to_string(t) + "." + std::to_string(i) + ":" +
                                                std::string(std::size_t(length), char('a' + t)));
            }
        std::string received;
        {
            LogLines log(pipe.writer(), "standard error", 4 * 4096);
            std::atomic<bool> writing = true;
            std::thread reader([&, readerSeed = random()] {
                std::mt19937 turns(readerSeed);
                char bytes[8192];
                while (writing) {
                    // Stalls for a while now and then, so that lines are dropped.
                    if (std::bernoulli_distribution(0.02)(turns))
                        for (int n = std::uniform_int_distribution(0, 3000)(turns); n > 0; --n)
                            std::this_thread::yield();
                    const auto want = std::size_t(std::uniform_int_distribution(1, int(sizeof bytes))(turns));
                    pollfd ready{pipe.reader(), POLLIN, 0};
                    if (::poll(&ready, 1, 1) != 1) continue;
                    if (const ssize_t n = ::read(pipe.reader(), bytes, want); n > 0)
                        received.append(bytes, std::size_t(n));
                }
            });
            std::vector<std::thread> writers;
            for (int t = 0; t < threads; ++t)
                writers.emplace_back([&, t, writerSeed = random()] {
                    std::mt19937 turns(writerSeed);
                    for (const std::string& line : lines[std::size_t(t)]) {
                        for (int n = std::uniform_int_distribution(0, 20)(turns); n > 0; --n)
                            std::this_thread::yield();
                        log.write(line);
                    }
                });
            for (std::thread& writer : writers) writer.join();
            writing = false;
            reader.join();
            // Once the queue has room again, a last line goes, after the
            // count of those still unsaid.
            std::promise<void> flushed;
            std::thread flushing([&] {
                EXPECT_TRUE(log.flush(backstop()));
                log.write("end");
                EXPECT_TRUE(log.flush(backstop()));
                flushed.set_value();
            });
            const std::string rest = pipe.readWhile(flushed.get_future().share());
            flushing.join();
            received += rest;
        }
        ASSERT_TRUE(received.ends_with("end\n"));
        // Each thread's lines, on their own, in order; counts of dropped
        // lines stand between lines of any thread, so they are checked in
        // sum here.
        int whole = 0;
        std::uint64_t counted = 0;
        std::map<int, std::size_t> nextOf;
        for (std::size_t at = 0; at < received.size();) {
            const std::size_t end = received.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "the stream ends inside a line";
            const std::string line = received.substr(at, end - at);
            at = end + 1;
            if (line.starts_with("[Klipo] ")) {
                const auto count = std::uint64_t(std::stoull(line.substr(8)));
                ASSERT_EQ(line + "\n", droppedLine(count));
                counted += count;
                continue;
            }
            if (line == "end") {
                ++whole;
                continue;
            }
            const int t = std::stoi(line.substr(0, line.find('.')));
            ASSERT_TRUE(t >= 0 && t < threads) << line.substr(0, 40);
            const std::vector<std::string>& own = lines[std::size_t(t)];
            std::size_t& next = nextOf[t];
            while (next < own.size() && own[next] != line) ++next;
            ASSERT_LT(next, own.size()) << "cut, run into another or out of order: " << line.substr(0, 40);
            ++next;
            ++whole;
        }
        EXPECT_EQ(whole + int(counted), threads * linesEach + 1);
    }
}

// The process's own streams: lines written just before the process ends
// come out, and a stream nobody reads keeps it from ending no longer than
// its patience.
TEST(LogLinesDeathTest, LinesWrittenJustBeforeExitComeOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::queueABurstOfLines();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "line 1999\nthe last line before the end\n");
}

TEST(LogLinesDeathTest, AStalledStreamKeepsNoExitWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Pipe pipe;
            pipe.fill();
            ::dup2(pipe.writer(), STDERR_FILENO);
            LogLines::standardError().write("never read");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

// A child forked from a process whose writer runs has no writer thread: its
// own lines still come out.
TEST(LogLinesDeathTest, AForkedChildWritesItsOwnLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LogLines::standardError().write("from the parent");
            LogLines::standardError().flush(backstop());
            const pid_t child = ::fork();
            if (child == 0) {
                LogLines::standardError().write("from the child");
                std::exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 9);
        },
        ::testing::ExitedWithCode(0), "from the parent\nfrom the child\n");
}

}  // namespace
}  // namespace klipo
