/*
 * Ties the playback engine to Qt. Posted work is queued to the event loop of the thread that built
 * the executor, and a Qt timer drives the ticks. The factory bundles both with a worker pool and,
 * if asked, a sound output, and moves the bundle into the engine; it has to run on the player's
 * thread, as Qt objects belong to the thread they are created on.
 */
#include "player/qt/QtPlayback.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "player/qt/QtAudioOutput.hpp"

namespace klipo {

QtThreadExecutor::QtThreadExecutor() : receiver_(new QObject) {}

QtThreadExecutor::~QtThreadExecutor() {
    // The last owner may let go on another thread; the receiver goes on its own.
    receiver_->deleteLater();
}

void QtThreadExecutor::post(std::function<void()> work) {
    // Queued even when called on the receiver's own thread, so the work never runs inside post().
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

struct QtTicker::Timer {
    QTimer timer;
};

QtTicker::QtTicker() : timer_(std::make_unique<Timer>()) { timer_->timer.setTimerType(Qt::PreciseTimer); }

QtTicker::~QtTicker() = default;

void QtTicker::start(std::chrono::milliseconds period, std::function<void()> tick) {
    // Connections add up, so without this a second start would fire the old tick as well as the
    // new one.
    QObject::disconnect(&timer_->timer, nullptr, nullptr, nullptr);
    QObject::connect(&timer_->timer, &QTimer::timeout, &timer_->timer, std::move(tick));
    timer_->timer.start(period);
}

void QtTicker::stop() { timer_->timer.stop(); }

std::unique_ptr<PlaybackEngine> QtPlayback::makePlayer(Options options) {
    PlaybackServices services;
    services.owner = std::make_shared<QtThreadExecutor>();
    services.workers = std::make_shared<BackgroundTaskExecutor>(PlaybackEngine::maxInFlight);
    services.ticker = std::make_shared<QtTicker>();
    if (options.sound) services.audio = QtAudioOutput::makeForDefaultDevice();
    return std::make_unique<PlaybackEngine>(std::move(services));
}

}  // namespace klipo
