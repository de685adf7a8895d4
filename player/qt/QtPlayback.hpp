#pragma once

#include <memory>

#include "player/playback/PlaybackEngine.hpp"

class QObject;

namespace klipo {

// Runs work on the thread that made it, through that thread's Qt event loop.
class QtThreadExecutor final : public TaskExecutor {
public:
    QtThreadExecutor();
    ~QtThreadExecutor() override;
    void post(std::function<void()> work) override;

private:
    QObject* receiver_;
};

// A Qt timer on the player's thread.
class QtTicker final : public Ticker {
public:
    QtTicker();
    ~QtTicker() override;
    void start(std::chrono::milliseconds period, std::function<void()> tick) override;
    void stop() override;

private:
    struct Timer;
    std::unique_ptr<Timer> timer_;
};

struct QtPlayback {
    struct Options {
        // Off: pictures only, on the steady clock (the gallery's muted loop
        // needs no sound device at all).
        bool sound = true;
    };
    // The preview player on the calling thread's event loop (the thread must
    // run one, under a QCoreApplication): a Qt timer clock, frame requests
    // on two worker threads, the sound through QAudioSink on a thread of its
    // own, or the steady clock when there is no sound device.
    static std::unique_ptr<PlaybackEngine> makePlayer(Options options);
    static std::unique_ptr<PlaybackEngine> makePlayer() { return makePlayer(Options{}); }
};

}  // namespace klipo
