#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/shell/LogLineWriter.hpp"

namespace klipo {
namespace {

std::string droppedLine(int count) {
    return "[Klipo] " + std::to_string(count) + (count == 1 ? " log line" : " log lines") +
           " dropped: standard error was not taking any\n";
}

// A pipe whose writes block, as standard error's do.
struct Pipe {
    int ends[2] = {-1, -1};

    Pipe() {
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }

    // Fills it up in whole pages, as a stalled reader leaves it.
    void fill() const {
        ::fcntl(writer(), F_SETFL, O_NONBLOCK);
        const std::string page(4096, 'x');
        while (::write(writer(), page.data(), page.size()) > 0) {
        }
        ::fcntl(writer(), F_SETFL, 0);
    }
    // Everything it holds, the filling included.
    std::string drain() const {
        ::fcntl(reader(), F_SETFL, O_NONBLOCK);
        std::string held;
        char bytes[4096];
        for (ssize_t n; (n = ::read(reader(), bytes, sizeof bytes)) > 0;) held.append(bytes, std::size_t(n));
        ::fcntl(reader(), F_SETFL, 0);
        return held;
    }
    std::string drainLines() const {
        const std::string held = drain();
        return held.substr(std::min(held.find_first_not_of('x'), held.size()));
    }
};

// Runs `write` on a thread of its own: true when it returned within 30 s.
// One that still waits is let go by draining `pipe`.
bool returnsAtOnce(const Pipe& pipe, std::function<void()> write) {
    std::future<void> done = std::async(std::launch::async, std::move(write));
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pipe.drain();
    return false;
}

// A reader that stopped reading keeps no line's writer waiting: the lines
// it cannot take are dropped, and the next line that goes says how many.
TEST(LogLineWriter, LinesAStalledReaderCannotTakeAreDroppedAndCounted) {
    Pipe pipe;
    LogLineWriter log(pipe.writer());
    log.write("kept");
    EXPECT_EQ(pipe.drainLines(), "kept\n");
    pipe.fill();
    EXPECT_TRUE(returnsAtOnce(pipe, [&] {
        log.write("lost");
        log.write("lost too");
    })) << "a line waited for the reader";
    EXPECT_EQ(pipe.drainLines(), "");
    log.write("after");
    log.write("and on");
    EXPECT_EQ(pipe.drainLines(), droppedLine(2) + "after\nand on\n");
}

// A line longer than the pipe takes at once goes as far as it can; the next
// line starts on a line of its own, after the count that takes in the cut one.
TEST(LogLineWriter, ALongLineCutShortIsEndedAndCounted) {
    Pipe pipe;
    LogLineWriter log(pipe.writer());
    pipe.fill();
    // Room for one page.
    char page[4096];
    ASSERT_EQ(::read(pipe.reader(), page, sizeof page), ssize_t(sizeof page));
    const std::string longLine(3 * PIPE_BUF, 'y');
    EXPECT_TRUE(returnsAtOnce(pipe, [&] { log.write(longLine); })) << "a long line waited for the reader";
    const std::string held = pipe.drain();
    EXPECT_EQ(held.substr(std::min(held.find_first_not_of('x'), held.size())), std::string(PIPE_BUF, 'y'));
    log.write("after");
    EXPECT_EQ(pipe.drainLines(), "\n" + droppedLine(1) + "after\n");
}

// Qt's messages, every category's, go through the standard error writer: a
// stalled standard error keeps no qDebug or qWarning waiting.
TEST(LogLineWriter, QtMessagesOnAStalledStandardErrorKeepNobodyWaiting) {
    Pipe pipe;
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(pipe.writer(), STDERR_FILENO), 0);
    LogLineWriter::takeQtMessages();
    pipe.fill();
    const bool returned = returnsAtOnce(pipe, [] { qWarning("lost"); });
    pipe.drain();
    qWarning("after");
    const std::string said = pipe.drainLines();
    qInstallMessageHandler(nullptr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(returned) << "qWarning waited for the reader";
    EXPECT_EQ(said, droppedLine(1) + "after\n");
}

// Writers on many threads and a reader that now reads, now stalls, in
// seeded orders: every line arrives whole or is counted (a cut one both
// ends its line and is counted), and lines never run into each other.
TEST(LogLineWriter, LinesFromManyThreadsArriveWholeOrCounted) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        Pipe pipe;
        // Four pages: lines go, and long ones are now and then cut.
        ::fcntl(pipe.writer(), F_SETPIPE_SZ, 4 * 4096);
        LogLineWriter log(pipe.writer());
        constexpr int threads = 4;
        constexpr int linesEach = 300;
        // Each line's text, by its name: "<thread>.<line>:" and a filling of
        // a length of its own, now and then longer than a pipe takes at once.
        std::map<std::string, std::string> sent;
        std::vector<std::vector<std::string>> lines(threads);
        std::mt19937 random(seed);
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < linesEach; ++i) {
                const std::string name = std::to_string(t) + "." + std::to_string(i);
                const int length = std::bernoulli_distribution(0.05)(random) ? PIPE_BUF + 100
                                                                              : std::uniform_int_distribution(0, 300)(random);
                lines[std::size_t(t)].push_back(name + ":" + std::string(std::size_t(length), char('a' + t)));
                sent[name] = lines[std::size_t(t)].back();
            }
        std::atomic<bool> writing = true;
        std::string received;
        std::thread reader([&, readerSeed = random()] {
            std::mt19937 turns(readerSeed);
            char bytes[8192];
            while (writing) {
                // Stalls for a while now and then, so that lines are dropped.
                if (std::bernoulli_distribution(0.02)(turns))
                    for (int n = std::uniform_int_distribution(0, 3000)(turns); n > 0; --n) std::this_thread::yield();
                const auto want = std::size_t(std::uniform_int_distribution(1, int(sizeof bytes))(turns));
                pollfd ready{pipe.reader(), POLLIN, 0};
                if (::poll(&ready, 1, 1) != 1) continue;
                if (const ssize_t n = ::read(pipe.reader(), bytes, want); n > 0) received.append(bytes, std::size_t(n));
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t, writerSeed = random()] {
                std::mt19937 turns(writerSeed);
                for (const std::string& line : lines[std::size_t(t)]) {
                    for (int n = std::uniform_int_distribution(0, 20)(turns); n > 0; --n) std::this_thread::yield();
                    log.write(line);
                }
            });
        for (std::thread& writer : writers) writer.join();
        writing = false;
        reader.join();
        received += pipe.drain();
        log.write("end");
        received += pipe.drain();

        int whole = 0;
        int counted = 0;
        std::string cut;
        for (std::size_t at = 0; at < received.size();) {
            const std::size_t end = received.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "seed " << seed << ": the stream ends inside a line";
            const std::string line = received.substr(at, end - at);
            at = end + 1;
            if (line.starts_with("[Klipo] ")) {
                const int count = std::stoi(line.substr(8));
                ASSERT_EQ(line + "\n", droppedLine(count)) << "seed " << seed;
                counted += count;
                cut.clear();
                continue;
            }
            ASSERT_TRUE(cut.empty()) << "seed " << seed << ": a cut line was not followed by its count: " << cut;
            if (line == "end") {
                ++whole;
                continue;
            }
            const std::string name = line.substr(0, line.find(':'));
            ASSERT_TRUE(sent.contains(name)) << "seed " << seed << ": " << line.substr(0, 40);
            const std::string& text = sent.at(name);
            ASSERT_TRUE(text.starts_with(line)) << "seed " << seed << ": " << line.substr(0, 40);
            if (line == text)
                ++whole;
            else
                cut = line;
        }
        EXPECT_TRUE(cut.empty()) << "seed " << seed;
        EXPECT_EQ(whole + counted, threads * linesEach + 1) << "seed " << seed;
    }
}

}  // namespace
}  // namespace klipo
