#include "render/media/VideoWriter.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>
#include <stop_token>
#include <string>
#include <vector>

#include "core/support/Processors.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct AbandonCase {
    VideoWriter::Codec codec;
    int width, height;
    // x264 holds its rate control's lookahead (40 frames) and a frame on
    // each of its threads: closed, it still decides and encodes those.
    bool encoderStillBusy;
};

class AbandonedWriters : public ::testing::TestWithParam<AbandonCase> {};

// A writer that goes unfinished with frames handed over and in flight, or
// is stopped and then asked to finish: it returns without waiting for the
// encoder to finish what it had begun, and nothing reaches the file after
// that, neither a packet nor the index.
TEST_P(AbandonedWriters, EndWithoutEncodingWhatIsInFlightOrWritingMore) {
    const AbandonCase& c = GetParam();
    if (!encoderAvailable(c.codec)) GTEST_SKIP() << "no encoder";
    const fs::path movie = testing::freshFolder("abandoned") / "movie.mov";
    std::vector<Raster> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(testing::testFrame(c.width, c.height, i));
    for (const bool stoppedFirst : {false, true}) {
        SCOPED_TRACE(stoppedFirst ? "stopped, then finished" : "destroyed unfinished");
        ASSERT_TRUE(VideoWriter::abandonedClosed(std::chrono::minutes(2)));  // those before
        std::stop_source stop;
        {
            VideoWriter writer(movie);
            VideoWriter::Settings s;
            s.codec = c.codec;
            s.width = c.width;
            s.height = c.height;
            s.stop = stop.get_token();
            ASSERT_EQ(writer.addInput(s), std::nullopt);
            ASSERT_EQ(writer.start(), std::nullopt);
            for (int i = 0; i < 48; ++i)
                ASSERT_EQ(writer.append(frames[std::size_t(i % 4)].view(), i * 20), std::nullopt);
            if (stoppedFirst) {
                stop.request_stop();
                EXPECT_EQ(writer.finish(), "stopped");
                EXPECT_EQ(writer.append(frames[0].view(), 48 * 20), "stopped");
            }
        }
        if (c.encoderStillBusy) {
            EXPECT_FALSE(VideoWriter::abandonedClosed()) << "the encoder was waited for";
        }
        const std::string closedWith = fileBytes(movie);
        ASSERT_TRUE(VideoWriter::abandonedClosed(std::chrono::minutes(2)));
        const std::string bytes = fileBytes(movie);
        EXPECT_EQ(bytes.size(), closedWith.size()) << "written after the writer went";
        EXPECT_EQ(bytes.find("moov"), std::string::npos) << "the index of a file thrown away";
    }
    fs::remove_all(movie.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Codecs, AbandonedWriters,
                         ::testing::Values(AbandonCase{VideoWriter::Codec::h264, 1920, 1080, true},
                                           AbandonCase{VideoWriter::Codec::hevc, 640, 360, false},
                                           AbandonCase{VideoWriter::Codec::proRes422HQ, 640, 360, false},
                                           AbandonCase{VideoWriter::Codec::proRes4444, 640, 360, false}));

// A finished writer leaves nothing closing behind it: a program that ends
// after an export ends at once.
TEST(VideoWriter, AFinishedWriterLeavesNothingClosing) {
    ASSERT_TRUE(VideoWriter::abandonedClosed(std::chrono::minutes(2)));  // those of the tests before
    const fs::path movie = testing::freshFolder("finished") / "movie.mp4";
    {
        VideoWriter writer(movie);
        VideoWriter::Settings s;
        s.width = 320;
        s.height = 240;
        ASSERT_EQ(writer.addInput(s), std::nullopt);
        ASSERT_EQ(writer.start(), std::nullopt);
        const Raster frame = testing::testFrame(320, 240, 0);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(writer.append(frame.view(), i * 20), std::nullopt);
        ASSERT_EQ(writer.finish(), std::nullopt);
    }
    EXPECT_TRUE(VideoWriter::abandonedClosed());
    EXPECT_EQ(testing::inspectVideo(movie).pts.size(), 8u);
    fs::remove_all(movie.parent_path());
}

// The threads of this process now.
int threadsNow() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// An encoder, and the conversion feeding it, start threads for the
// processors the process may use, not for the machine's: a writer on one
// processor of many holds its own thread, the encoder's and a lookahead's,
// not a dozen that take turns on it. Each codec is opened on a thread let
// run on one processor, which its threads inherit.
TEST(VideoWriter, EncodersStartThreadsForTheProcessorsTheProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    for (const VideoWriter::Codec codec : {VideoWriter::Codec::h264, VideoWriter::Codec::hevc,
                                           VideoWriter::Codec::proRes422HQ, VideoWriter::Codec::proRes4444}) {
        if (!encoderAvailable(codec)) continue;
        ASSERT_TRUE(VideoWriter::abandonedClosed(std::chrono::minutes(2)));
        const fs::path movie = testing::freshFolder("threads") / "movie.mov";
        int usable = 0, most = 0;
        std::optional<std::string> failure = "not written";
        std::thread([&] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
            usable = usableProcessors();
            const int before = threadsNow();
            VideoWriter writer(movie);
            VideoWriter::Settings s;
            s.codec = codec;
            s.width = 320;
            s.height = 240;
            if ((failure = writer.addInput(s)) || (failure = writer.start())) return;
            const Raster frame = testing::testFrame(320, 240, 0);
            for (int i = 0; i < 12; ++i) {
                if ((failure = writer.append(frame.view(), i * 20))) return;
                most = std::max(most, threadsNow() - before);
            }
            failure = writer.finish();
        }).join();
        ASSERT_EQ(usable, 1) << "the processor mask was not set";
        EXPECT_EQ(failure, std::nullopt) << int(codec);
        EXPECT_LE(most, 3) << int(codec) << ": threads the writer started on one processor";
        fs::remove_all(movie.parent_path());
    }
}

// A stop that comes from another thread at any moment, in the middle of an
// append, a wait for room or the flush: every call returns, the first
// "stopped" is followed by no other answer, and a finish that succeeded
// wrote every frame.
TEST(VideoWriter, AStopAtAnyMomentEndsEveryCallAndNoFinishedFileLosesFrames) {
    const fs::path movie = testing::freshFolder("stopped-anywhere") / "movie.mp4";
    const Raster frame = testing::testFrame(320, 240, 0);
    constexpr int frames = 40;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int stoppedRounds = 0;
    for (int round = 0; round < 16; ++round) {
        std::stop_source stop;
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300'000)(random));
        std::optional<std::string> finished;
        bool stoppedSeen = false;
        {
            VideoWriter writer(movie);
            VideoWriter::Settings s;
            s.width = 320;
            s.height = 240;
            s.stop = stop.get_token();
            ASSERT_EQ(writer.addInput(s), std::nullopt);
            ASSERT_EQ(writer.start(), std::nullopt);
            std::jthread stopper([&stop, delay] {
                std::this_thread::sleep_for(delay);
                stop.request_stop();
            });
            for (int i = 0; i < frames; ++i) {
                const std::optional<std::string> appended = writer.append(frame.view(), i * 20);
                if (stoppedSeen) {
                    EXPECT_EQ(appended, "stopped") << "frame " << i;
                }
                stoppedSeen = stoppedSeen || appended == "stopped";
                if (!stoppedSeen) {
                    ASSERT_EQ(appended, std::nullopt) << "frame " << i;
                }
            }
            finished = writer.finish();
            if (stoppedSeen) {
                EXPECT_EQ(finished, "stopped");
            }
            if (finished) {
                EXPECT_EQ(finished, "stopped");
            }
        }
        if (finished) {
            ++stoppedRounds;
        } else {
            EXPECT_EQ(testing::inspectVideo(movie).pts.size(), std::size_t(frames)) << "round " << round;
        }
    }
    EXPECT_TRUE(VideoWriter::abandonedClosed(std::chrono::minutes(2)));
    RecordProperty("stoppedRounds", stoppedRounds);
    fs::remove_all(movie.parent_path());
}

}  // namespace
}  // namespace klipo
