#pragma once

#include <memory>

#include "player/playback/PlaybackServices.hpp"

namespace klipo {

// Plays an item's mix through QAudioSink, pulled on a thread of its own
// from `AudioMixer`. The sink's processed time is the clock: the position
// heard is interpolated between its readings with the steady clock.
class QtAudioOutput final : public AudioOutput {
public:
    // None when the system has no sound output device.
    static std::shared_ptr<QtAudioOutput> makeForDefaultDevice(const MonotonicClock& clock = MonotonicClock::steady());
    ~QtAudioOutput() override;

    bool start(std::shared_ptr<const PreviewComposition> asset, const AudioMix& mix, double fromSec) override;
    void stop() override;
    std::optional<double> position(std::chrono::nanoseconds now) override;

    struct Impl;

private:
    explicit QtAudioOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace klipo
