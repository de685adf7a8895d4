#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "player/playback/PlaybackServices.hpp"

namespace klipo {

// Plays an item's mix through QAudioSink, pulled on a thread of its own
// from `AudioMixer`. The sink's processed time is the clock: the position
// heard is interpolated between its readings with the steady clock.
//
// One sink plays every start, paused (corked) between them: a stream opened
// anew waits on PulseAudio's null sink for up to two seconds before it plays,
// and Qt's sink once stopped asks for a smaller buffer at every start until
// it never plays at all. A sink whose sound server went away is opened again
// by itself, so that it plays by the next start once Qt's sound service is
// back on the server. That service lives on the thread of the first sink the
// process opened and tries a lost server again from there, once, 3 s after
// losing it: the editor keeps one output for its life.
class QtAudioOutput final : public AudioOutput {
public:
    // None when the system has no sound output device.
    static std::shared_ptr<QtAudioOutput> makeForDefaultDevice(const MonotonicClock& clock = MonotonicClock::steady());
    ~QtAudioOutput() override;

    bool start(std::shared_ptr<const PreviewComposition> asset, const AudioMix& mix, double fromSec) override;
    void stop() override;
    std::optional<double> position(std::chrono::nanoseconds now) override;
    // The sink has played, so a start now is heard at once. A sink just
    // opened may take seconds to get there (PulseAudio's null sink does).
    bool ready() const;

    // The time heard since a start, from the sink's readings. A sink that has
    // not begun within `maxStartSec`, or whose time has stood still for
    // `maxStallSec` once begun, is given up: the player then keeps time with
    // its steady clock rather than hold the pictures. One thread at a time.
    class Clock {
    public:
        // A start is heard once the sink has played what it holds, a tenth
        // of a second or so. Beside busy loops on two cores the audio thread
        // or the sound server is held up for as long as 0.6 s now and then
        // (the sound stops meanwhile): these leave room for that, no more.
        static constexpr double maxStartSec = 0.8;
        static constexpr double maxStallSec = 0.8;
        // Between readings the clock runs on the host clock for at most this
        // long, so that pictures never run far ahead of a sink that is late.
        static constexpr double maxInterpolationSec = 0.05;

        void restart(double fromSec, std::chrono::nanoseconds at);
        // `heardSec` of this start's sound had been heard at `at`; below 0
        // while what was queued before it still plays.
        void reading(double heardSec, std::chrono::nanoseconds at);
        void fail() { failed_ = true; }
        // The media time heard at `now`: the start time until the sound
        // begins; none once the sink failed or was given up.
        std::optional<double> position(std::chrono::nanoseconds now);

    private:
        double fromSec_ = 0;
        std::chrono::nanoseconds startedAt_{0};
        bool begun_ = false;
        bool failed_ = false;
        double heardSec_ = 0;
        std::chrono::nanoseconds readAt_{0};
        std::chrono::nanoseconds movedAt_{0};
    };

    struct Impl;

private:
    explicit QtAudioOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace klipo
