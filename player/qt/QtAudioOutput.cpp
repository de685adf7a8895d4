#include "player/qt/QtAudioOutput.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/support/TimeTicks.hpp"
#include "render/audio/AudioMixer.hpp"

namespace klipo {

namespace {
// What a start waits for before it is heard (the sink keeps playing what it
// holds), and what the audio thread can be late by before the sound runs dry:
// on PulseAudio's null sink a stream that ran dry may wait most of a second.
constexpr int bufferMilliseconds = 120;
// How often the audio thread reads the sink's clock.
constexpr int sampleMilliseconds = 5;
// A stream opened on PulseAudio's null sink plays its first few hundredths
// and then may wait up to two seconds before it plays on; once it has
// played this long it plays at once whenever resumed.
constexpr double flowingSec = 0.5;
// A sink whose device went away (the sound server ended) is opened again
// this often until one plays, so that it flows by the next start once the
// server is back: one opened only at the start may not play for seconds.
constexpr int reopenMilliseconds = 1000;
// After a stop the sink plays out what it holds of the mix before it pauses,
// so that the next start does not begin with it; a sink that does not play
// it out by then pauses anyway, and one that has played nothing since is
// replaced.
constexpr double maxDrainSec = 0.5;

double toSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// The mix as the sink pulls it (interleaved stereo, float or 16-bit), or
// silence while none plays. Counts the frames it hands over: the sink's
// processed time reaches a frame when it is heard.
class MixerDevice final : public QIODevice {
public:
    explicit MixerDevice(bool floatSamples) : float_(floatSamples) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (qint64(1) << 30) + QIODevice::bytesAvailable(); }

    void play(AudioMixer* mixer) { mixer_ = mixer; }
    std::int64_t framesHanded() const { return handed_; }
    // A new stream counts from zero.
    void restartCount() { handed_ = 0; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const int bytesPerFrame = float_ ? 8 : 4;
        int frames = int(std::min<qint64>(maxlen / bytesPerFrame, 8192));
        if (frames <= 0) return 0;
        handed_ += frames;
        if (!mixer_) {
            std::memset(data, 0, std::size_t(frames) * std::size_t(bytesPerFrame));
            return qint64(frames) * bytesPerFrame;
        }
        left_.resize(size_t(frames));
        right_.resize(size_t(frames));
        mixer_->read(frames, left_.data(), right_.data());
        if (float_) {
            auto* out = reinterpret_cast<float*>(data);
            for (int i = 0; i < frames; ++i) {
                out[2 * i] = left_[size_t(i)];
                out[2 * i + 1] = right_[size_t(i)];
            }
        } else {
            auto* out = reinterpret_cast<qint16*>(data);
            auto s16 = [](float v) { return qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
            for (int i = 0; i < frames; ++i) {
                out[2 * i] = s16(left_[size_t(i)]);
                out[2 * i + 1] = s16(right_[size_t(i)]);
            }
        }
        return qint64(frames) * bytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool float_;
    AudioMixer* mixer_ = nullptr;
    std::int64_t handed_ = 0;
    std::vector<float> left_, right_;
};
}  // namespace

void QtAudioOutput::Clock::restart(double fromSec, std::chrono::nanoseconds at) {
    *this = Clock();
    fromSec_ = fromSec;
    startedAt_ = at;
}

void QtAudioOutput::Clock::reading(double heardSec, std::chrono::nanoseconds at) {
    if (failed_ || heardSec < 0) return;
    if (!begun_ || heardSec > heardSec_) movedAt_ = at;
    begun_ = true;
    heardSec_ = std::max(heardSec_, heardSec);
    readAt_ = at;
}

std::optional<double> QtAudioOutput::Clock::position(std::chrono::nanoseconds now) {
    if (failed_) return std::nullopt;
    if (!begun_) {
        if (toSeconds(now - startedAt_) > maxStartSec) failed_ = true;
        return failed_ ? std::nullopt : std::optional(fromSec_);  // not heard yet: the pictures wait
    }
    // Readings that stop coming count as a time standing still.
    if (toSeconds(now - movedAt_) > maxStallSec) {
        failed_ = true;
        return std::nullopt;
    }
    return fromSec_ + heardSec_ + std::clamp(toSeconds(now - readAt_), 0.0, maxInterpolationSec);
}

struct QtAudioOutput::Impl {
    const MonotonicClock& clock;
    QAudioDevice device;
    QAudioFormat format;
    QThread thread;
    QObject* worker = nullptr;  // lives on `thread`

    // Audio thread only.
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<MixerDevice> io;
    std::unique_ptr<AudioMixer> mixer;
    std::shared_ptr<const PreviewComposition> mixedAsset;
    std::unique_ptr<QTimer> sampler;
    std::unique_ptr<QTimer> reopener;
    std::uint64_t playing = 0;  // the session the sink plays, or 0
    std::int64_t startFrame = 0;
    bool flowing = false;  // the sink's time has moved past `flowingSec`
    // Not playing and not paused yet: playing out the mix, or silence until flowing.
    bool idling = false;
    std::int64_t drainFrame = 0;
    std::chrono::nanoseconds drainFrom{0};
    qint64 drainFromUs = 0;

    // The published clock.
    std::mutex lock;
    std::uint64_t session = 0;
    Clock heard;
    std::uint64_t abandoned = 0;
    bool ready = false;

    Impl(const MonotonicClock& c, QAudioDevice d, QAudioFormat f) : clock(c), device(std::move(d)), format(f) {}

    double framesToSeconds(std::int64_t frames) const { return double(frames) / format.sampleRate(); }
    qint64 framesToMicroseconds(std::int64_t frames) const { return frames * 1000000 / format.sampleRate(); }

    void publish(std::uint64_t forSession, double heardSec) {
        std::lock_guard guard(lock);
        if (forSession == session) heard.reading(heardSec, clock.now());
    }
    void fail(std::uint64_t forSession) {
        std::lock_guard guard(lock);
        if (forSession == session) heard.fail();
    }

    // On the audio thread from here.

    // A stream of its own, played on silence until it flows and then paused
    // until a start: a stream opened at the start may not play for seconds.
    void open() {
        close();
        if (!io) {
            io = std::make_unique<MixerDevice>(format.sampleFormat() == QAudioFormat::Float);
            // Unbuffered: what the sink reads is what it plays, frame for frame.
            io->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        io->play(nullptr);
        io->restartCount();
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setBufferSize(format.bytesForDuration(bufferMilliseconds * 1000));
        sink->start(io.get());
        if (sink->state() == QAudio::StoppedState) {
            close();
            reopenLater();
            return;
        }
        idle();
    }
    // Until a sink opens again, as the sound server comes back.
    void reopenLater() {
        if (!reopener) {
            reopener = std::make_unique<QTimer>();
            reopener->setSingleShot(true);
            QObject::connect(reopener.get(), &QTimer::timeout, reopener.get(), [this] {
                if (!sink) open();
            });
        }
        reopener->start(reopenMilliseconds);
    }
    void close() {
        if (sampler) sampler->stop();
        idling = false;
        flowing = false;
        {
            std::lock_guard guard(lock);
            ready = false;
        }
        if (!sink) return;
        sink->stop();
        sink.reset();
    }
    // Silence from here; the sink pauses once what it holds is heard.
    void idle() {
        io->play(nullptr);
        idling = true;
        drainFrame = io->framesHanded();
        drainFrom = clock.now();
        drainFromUs = sink->processedUSecs();
        sample();
    }

    void begin(std::uint64_t forSession, std::shared_ptr<const PreviewComposition> asset, AudioMix mix, double fromSec) {
        if (asset != mixedAsset || !mixer) {
            if (io) io->play(nullptr);
            mixer = std::make_unique<AudioMixer>(asset->audio, mix.inputParameters);
            mixedAsset = std::move(asset);
        }
        mixer->seek(checkedTicks(std::max(fromSec, 0.0) * AudioMixer::sampleRate));
        // A sink that stopped is never started again.
        if (!sink || sink->state() == QAudio::StoppedState) open();
        if (!sink) {
            fail(forSession);
            return;
        }
        playing = forSession;
        idling = false;
        startFrame = io->framesHanded();
        io->play(mixer.get());
        if (sink->state() == QAudio::SuspendedState) sink->resume();
        if (sink->state() == QAudio::StoppedState) fail(forSession);
        sample();
    }
    void end() { withdraw(playing); }
    // The player gave the sound up: it must not come back out of step.
    void withdraw(std::uint64_t forSession) {
        if (!playing || playing != forSession) return;
        playing = 0;
        if (sink) idle();
    }

    void sample() {
        if (!sampler) {
            sampler = std::make_unique<QTimer>();
            sampler->setTimerType(Qt::PreciseTimer);
            QObject::connect(sampler.get(), &QTimer::timeout, sampler.get(), [this] { sample(); });
        }
        if (!sink || (!playing && !idling)) {
            sampler->stop();
            return;
        }
        if (sink->state() == QAudio::StoppedState) {
            // Its device went away: another is opened as soon as one plays.
            if (playing) fail(playing);
            close();
            reopenLater();
            return;
        }
        const qint64 processedUs = sink->processedUSecs();
        const double processedSec = double(processedUs) / 1e6;
        if (!flowing && processedSec >= flowingSec) {
            flowing = true;
            std::lock_guard guard(lock);
            ready = true;
        }
        if (playing) {
            publish(playing, processedSec - framesToSeconds(startFrame));
        } else if (flowing) {
            const bool drained = processedUs >= framesToMicroseconds(drainFrame);
            const bool overdue = toSeconds(clock.now() - drainFrom) > maxDrainSec;
            if (!drained && overdue && processedUs == drainFromUs) {
                // Not a frame heard since the stop: a fresh sink for the next start.
                open();
                return;
            }
            if (drained || overdue) {
                idling = false;
                sink->suspend();
                sampler->stop();
                return;
            }
        }
        if (!sampler->isActive()) sampler->start(sampleMilliseconds);
    }

    void release() {
        reopener.reset();
        close();
        sampler.reset();
        io.reset();
        mixer.reset();
        mixedAsset.reset();
    }
};

std::shared_ptr<QtAudioOutput> QtAudioOutput::makeForDefaultDevice(const MonotonicClock& clock) {
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    QAudioFormat format;
    format.setSampleRate(AudioMixer::sampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return nullptr;
    auto impl = std::make_unique<Impl>(clock, device, format);
    impl->worker = new QObject;
    impl->worker->moveToThread(&impl->thread);
    impl->thread.setObjectName("klipo.preview.audio");
    impl->thread.start();
    Impl* raw = impl.get();
    QMetaObject::invokeMethod(raw->worker, [raw] { raw->open(); }, Qt::QueuedConnection);
    return std::shared_ptr<QtAudioOutput>(new QtAudioOutput(std::move(impl)));
}

QtAudioOutput::QtAudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

QtAudioOutput::~QtAudioOutput() {
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->worker,
        [impl] {
            impl->release();
            delete impl->worker;
        },
        Qt::BlockingQueuedConnection);
    impl->thread.quit();
    impl->thread.wait();
}

bool QtAudioOutput::start(std::shared_ptr<const PreviewComposition> asset, const AudioMix& mix, double fromSec) {
    if (!asset) return false;
    std::uint64_t session;
    {
        std::lock_guard guard(impl_->lock);
        session = ++impl_->session;
        impl_->heard.restart(fromSec, impl_->clock.now());
    }
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl->worker, [impl, session, asset = std::move(asset), mix, fromSec] { impl->begin(session, asset, mix, fromSec); },
        Qt::QueuedConnection);
    return true;
}

void QtAudioOutput::stop() {
    {
        std::lock_guard guard(impl_->lock);
        ++impl_->session;
    }
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(impl->worker, [impl] { impl->end(); }, Qt::QueuedConnection);
}

bool QtAudioOutput::ready() const {
    std::lock_guard guard(impl_->lock);
    return impl_->ready;
}

std::optional<double> QtAudioOutput::position(std::chrono::nanoseconds now) {
    std::lock_guard guard(impl_->lock);
    auto p = impl_->heard.position(now);
    if (!p && impl_->abandoned != impl_->session) {
        // Once the pictures leave it, the sound must not come back out of step.
        impl_->abandoned = impl_->session;
        Impl* impl = impl_.get();
        QMetaObject::invokeMethod(
            impl->worker, [impl, session = impl_->session] { impl->withdraw(session); }, Qt::QueuedConnection);
    }
    return p;
}

}  // namespace klipo
