#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "player/qt/QtAudioOutput.hpp"
#include "player/qt/QtPlayback.hpp"
#include "player/tests/qt/EventLoopWaiting.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* sinkName = "klipo_test_null";

double toSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// A PulseAudio server of this program's own, in a private folder, whose null
// sink (what a machine without a sound card plays to) is the default output.
// It starts before the first test, as Qt settles on its sound server the
// first time it looks for devices.
class PrivateSoundServer final : public ::testing::Environment {
public:
    // Why the tests cannot run here; empty when they can.
    static inline std::string unavailable;

    void SetUp() override {
        folder_ = testing::freshFolder("private-pulse");
        const fs::path runtime = folder_ / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (runtime / "pulse").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (folder_ / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        const std::string socket = (folder_ / "native").string();
        started_ = startServer();
        if (!started_) {
            unavailable = "PulseAudio could not start here (is it installed?)";
            return;
        }
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        static int argc = 1;
        static char name[] = "player-sound-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.id() != sinkName) {
            unavailable = "Qt does not play to the private PulseAudio server (its default output is \"" +
                          device.id().toStdString() + "\")";
            return;
        }
        // Qt's sound service lives on the thread of the first sink opened and
        // follows the server only while that thread runs: an output kept for
        // the whole run, as the editor keeps one for its life, holds it for
        // the outputs each test makes and ends.
        keeper_ = QtAudioOutput::makeForDefaultDevice();
    }

    void TearDown() override {
        keeper_.reset();
        if (started_) stopServer(SIGTERM);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Daemonized, it returns once its modules are loaded. Should this
    // program die first, the server leaves soon after Qt's connection.
    static bool startServer() {
        return testing::runProgram({"pulseaudio", "--daemonize=yes", "-n", "--exit-idle-time=10",
                                    "--use-pid-file=yes", "--log-target=newfile:" + (folder_ / "log").string(), "-L",
                                    std::string("module-null-sink sink_name=") + sinkName, "-L",
                                    "module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "native").string()});
    }
    // Waits until it has gone, as it clears its files on the way out (or,
    // killed, leaves them).
    static void stopServer(int signal) {
        pid_t pid = 0;
        std::ifstream(folder_ / "runtime" / "pulse" / "pid") >> pid;
        // Watched through a descriptor of its own: it is no child of ours.
        const int process = pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (process < 0) return;
        if (::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0) {
            pollfd gone{process, POLLIN, 0};
            ::poll(&gone, 1, 10000);
        }
        ::close(process);
        if (signal == SIGKILL) {
            std::error_code ignored;
            fs::remove(folder_ / "runtime" / "pulse" / "pid", ignored);
            fs::remove(folder_ / "native", ignored);
        }
    }

private:
    static inline fs::path folder_;
    bool started_ = false;
    QCoreApplication* app_ = nullptr;  // lives until the program ends, as Qt's sound backend does
    std::shared_ptr<QtAudioOutput> keeper_;
};

const auto* const soundServer = ::testing::AddGlobalTestEnvironment(new PrivateSoundServer);

using testing::processUntil;

class SoundOnNullSink : public ::testing::Test {
protected:
    static constexpr double soundSec = 1.5;

    static void SetUpTestSuite() {
        if (!PrivateSoundServer::unavailable.empty()) return;
        folder = new fs::path(testing::freshFolder("sound-on-null-sink"));
        SyntheticSource::blackClip(1, 160, 90, 30, *folder / "carrier.mov");
        std::vector<float> tone(std::size_t(soundSec * 48000) * 2);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.2f * float(std::sin(double(i / 2) * 0.0577));
        writePcmWav(*folder / "tone.wav", tone, 48000, 2);
    }
    static void TearDownTestSuite() {
        if (!folder) return;
        fs::remove_all(*folder);
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (!PrivateSoundServer::unavailable.empty()) GTEST_SKIP() << PrivateSoundServer::unavailable;
    }

    // An item of `soundSec` whose sound is the tone.
    static CompositionPreview::Built item() {
        CompositionAudio audio;
        audio.music = MusicBed{};
        audio.music->path = "tone.wav";
        audio.music->fadeOutSec = 0;
        auto drawer = std::make_shared<testing::FakeDrawer>(false, nullptr);
        return CompositionPreview::make(testing::sourceOf(drawer, soundSec), audio, *folder, *folder / "carrier.mov");
    }

    // An output whose sink has begun to play, as the editor's has by the
    // time anyone presses Play: a stream just opened on the null sink may
    // not play for two seconds, and a start before then is given up.
    static std::shared_ptr<QtAudioOutput> readyOutput() {
        auto output = QtAudioOutput::makeForDefaultDevice();
        if (output && !processUntil([&] { return output->ready(); }, 10000)) return nullptr;
        return output;
    }

    // The output, once its sound has begun from `fromSec`, says where the
    // sound is all along, moving as real time does: never ahead of it by more
    // than the few hundredths it guesses between readings, and behind it
    // only by what a busy machine delays (the sound runs dry beside busy
    // loops, as long as half a second at a time).
    static void expectPlaysOn(AudioOutput& output, double fromSec) {
        const MonotonicClock& clock = MonotonicClock::steady();
        std::optional<double> p;
        ASSERT_TRUE(processUntil([&] { return !(p = output.position(clock.now())) || *p > fromSec + 0.01; }, 5000))
            << "the sound never began";
        ASSERT_TRUE(p) << "given up before the sound began";
        const auto t0 = clock.now();
        const double p0 = *p;
        bool lost = false;
        std::chrono::nanoseconds t1{};
        processUntil(
            [&] {
                t1 = clock.now();
                if (!(p = output.position(t1))) lost = true;
                return lost || t1 - t0 >= 1s;
            },
            5000);
        ASSERT_FALSE(lost) << "given up while the sound played";
        const double moved = *p - p0, elapsed = toSeconds(t1 - t0);
        EXPECT_LE(moved, elapsed + 0.06) << "ahead of real time";
        EXPECT_GE(moved, elapsed * 0.3) << "held back: the sound is not playing";
    }

    static inline fs::path* folder = nullptr;
};

// The sound restarts as the player restarts it: again from the start once it
// has played to the end, or elsewhere for a seek while playing. Every start
// plays, however many came before.
TEST_F(SoundOnNullSink, EveryRestartPlaysAndTheClockMovesWithIt) {
    auto output = readyOutput();
    ASSERT_TRUE(output) << "the sink never began to play";
    const auto built = item();
    ASSERT_TRUE(built.audioMix);

    struct Case {
        const char* name;
        double playUntilSec;  // then it stops and starts again
        double thenFromSec;
    };
    const Case cases[] = {
        {"played to the end, then again from the start", soundSec, 0},
        {"a seek while playing", 0.3, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(output->start(built.composition, *built.audioMix, 0));
        ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, 0));
        for (int restart = 1; restart <= 3; ++restart) {
            SCOPED_TRACE(::testing::Message() << "restart " << restart);
            std::optional<double> p;
            ASSERT_TRUE(processUntil(
                [&] { return !(p = output->position(MonotonicClock::steady().now())) || *p >= c.playUntilSec; },
                10000));
            ASSERT_TRUE(p) << "given up while the sound played";
            output->stop();
            ASSERT_TRUE(output->start(built.composition, *built.audioMix, c.thenFromSec));
            ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, c.thenFromSec));
        }
        output->stop();
    }
}

// A device that stops taking sound once it has begun (here the sink is
// suspended under the player) gives the pictures back to the steady clock
// instead of holding them; the next start plays again.
TEST_F(SoundOnNullSink, ASinkThatStopsTakingSoundIsGivenUpAndTheNextStartPlays) {
    auto output = readyOutput();
    ASSERT_TRUE(output) << "the sink never began to play";
    const auto built = item();
    ASSERT_TRUE(output->start(built.composition, *built.audioMix, 0));
    ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, 0));

    ASSERT_TRUE(testing::runProgram({"pactl", "suspend-sink", sinkName, "1"}));
    const auto suspended = MonotonicClock::steady().now();
    EXPECT_TRUE(processUntil([&] { return !output->position(MonotonicClock::steady().now()); }, 10000))
        << "the pictures are still held " << toSeconds(MonotonicClock::steady().now() - suspended)
        << " s after the sink stopped";

    ASSERT_TRUE(testing::runProgram({"pactl", "suspend-sink", sinkName, "0"}));
    ASSERT_TRUE(processUntil([&] { return output->ready(); }, 10000)) << "no sink played again";
    ASSERT_TRUE(output->start(built.composition, *built.audioMix, 0.5));
    ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, 0.5));
    output->stop();
}

// The sound server killed while the sound plays and started again: the
// pictures go on meanwhile, a sink opens again by itself once Qt's sound
// service is back on the server, and the first start then plays.
TEST_F(SoundOnNullSink, TheFirstStartAfterTheServerIsBackPlays) {
    auto output = readyOutput();
    ASSERT_TRUE(output) << "the sink never began to play";
    const auto built = item();
    {
        ASSERT_TRUE(output->start(built.composition, *built.audioMix, 0));
        ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, 0));
        PrivateSoundServer::stopServer(SIGKILL);
        // Qt's sound service tries the server again 3 s after losing it:
        // back before then (a busy machine takes its time to start one), it
        // is found.
        ASSERT_TRUE(PrivateSoundServer::startServer());
        EXPECT_TRUE(processUntil([&] { return !output->position(MonotonicClock::steady().now()); }, 10000))
            << "the pictures are held by a server that is gone";
        output->stop();
        ASSERT_TRUE(processUntil([&] { return output->ready(); }, 15000)) << "no sink played again";
        ASSERT_TRUE(output->start(built.composition, *built.audioMix, 0.2));
        ASSERT_NO_FATAL_FAILURE(expectPlaysOn(*output, 0.2));
        output->stop();
    }
}

// The editor's player on the sound: played to the end and played again, or
// sought while playing, its time moves on the sound's clock.
TEST_F(SoundOnNullSink, ThePlayersTimeMovesOnTheSoundAfterEveryStart) {
    auto output = readyOutput();
    ASSERT_TRUE(output) << "the sink never began to play";
    PlaybackServices services;  // as QtPlayback::makePlayer makes them
    services.owner = std::make_shared<QtThreadExecutor>();
    services.workers = std::make_shared<BackgroundTaskExecutor>(PlaybackEngine::maxInFlight);
    services.ticker = std::make_shared<QtTicker>();
    services.audio = output;
    auto player = std::make_unique<PlaybackEngine>(std::move(services));
    player->replaceCurrentItem(PlayerItem::make(item()));
    int ended = 0;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ++ended; });
    bool steady = false;
    // Until the time reaches `untilSec`, or the sound is given up.
    auto playsTo = [&](double untilSec) {
        steady = false;
        return processUntil(
                   [&] {
                       // The clock waits for a seek's frame before the sound starts.
                       steady = player->rate() > 0 && !player->audioClockLeads() && !player->clockWaitsForSeek();
                       return steady || player->currentTime().seconds() >= untilSec;
                   },
                   5000) &&
               !steady;
    };

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "play " << round);
        // At the end the editor goes back to the start.
        player->seek({0, 600}, nullptr);
        ended = 0;
        player->play();
        EXPECT_TRUE(playsTo(soundSec * 0.5)) << (steady ? "the sound was given up" : "held") << " at "
                                             << player->currentTime().seconds() << " s";
        ASSERT_TRUE(processUntil([&] { return ended > 0; }, 10000)) << "never reached the end";
    }

    SCOPED_TRACE("a seek while playing");
    player->seek({0, 600}, nullptr);
    player->play();
    ASSERT_TRUE(playsTo(0.3));
    player->seek(MediaTime::fromSeconds(0.6), nullptr);
    EXPECT_TRUE(playsTo(1.2)) << (steady ? "the sound was given up" : "held") << " at "
                              << player->currentTime().seconds() << " s";
    player->pause();
    player.reset();
}

}  // namespace
}  // namespace klipo
