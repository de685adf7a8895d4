#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "render/preview/MonotonicClock.hpp"
#include "render/preview/PreviewComposition.hpp"
#include "render/preview/TaskExecutor.hpp"

namespace klipo {

// Calls `tick` every period on the player's thread while started.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void start(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

// Plays an item's mixed sound at rate 1. While it plays, its position is the
// clock the pictures follow.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // False when there is no device or it cannot start; the player then
    // keeps time with its steady clock.
    virtual bool start(std::shared_ptr<const PreviewComposition> asset, const AudioMix& mix, double fromSec) = 0;
    virtual void stop() = 0;
    // The media time heard at host time `now`; none once the device failed.
    virtual std::optional<double> position(std::chrono::nanoseconds now) = 0;
};

// What a playback engine runs on.
struct PlaybackServices {
    const MonotonicClock* clock = &MonotonicClock::steady();
    // The player's thread: every call and callback happens there.
    std::shared_ptr<TaskExecutor> owner;
    // Frame requests start here; at most two are in flight.
    std::shared_ptr<TaskExecutor> workers;
    std::shared_ptr<Ticker> ticker;
    // None: no sound device.
    std::shared_ptr<AudioOutput> audio;
};

}  // namespace klipo
