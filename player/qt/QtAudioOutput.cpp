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
// Small enough that the sink's processed time stays close to what is heard,
// large enough to ride out a busy moment of the machine.
constexpr int bufferMilliseconds = 60;
// How often the audio thread reads the sink's clock.
constexpr int sampleMilliseconds = 5;
// Between readings the clock runs on the steady clock for at most this long,
// so a stalled device stops the pictures instead of letting them run away.
constexpr double maxInterpolationSec = 0.05;
// A device that has not begun to play by then is given up for the steady clock.
constexpr double maxStartSec = 0.5;

double toSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// The mix as the sink pulls it: interleaved stereo, float or 16-bit.
class MixerDevice final : public QIODevice {
public:
    MixerDevice(AudioMixer& mixer, bool floatSamples) : mixer_(mixer), float_(floatSamples) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (qint64(1) << 30) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const int bytesPerFrame = float_ ? 8 : 4;
        int frames = int(std::min<qint64>(maxlen / bytesPerFrame, 8192));
        if (frames <= 0) return 0;
        left_.resize(size_t(frames));
        right_.resize(size_t(frames));
        mixer_.read(frames, left_.data(), right_.data());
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
    AudioMixer& mixer_;
    bool float_;
    std::vector<float> left_, right_;
};
}  // namespace

struct QtAudioOutput::Impl {
    const MonotonicClock& clock;
    QAudioDevice device;
    QAudioFormat format;
    QThread thread;
    QObject* worker = nullptr;  // lives on `thread`

    // Audio thread only.
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<MixerDevice> io;
    std::shared_ptr<const PreviewComposition> mixedAsset;
    std::unique_ptr<QTimer> sampler;

    // The published clock.
    std::mutex lock;
    std::uint64_t session = 0;
    bool failed = false;
    double baseSec = 0;
    std::chrono::nanoseconds startedAt{0};
    bool sampled = false;
    double processedSec = 0;
    std::chrono::nanoseconds sampledAt{0};

    Impl(const MonotonicClock& c, QAudioDevice d, QAudioFormat f) : clock(c), device(std::move(d)), format(f) {}

    void publish(std::uint64_t forSession, qint64 processedUs) {
        std::lock_guard guard(lock);
        if (forSession != session) return;
        sampled = processedUs > 0;
        processedSec = double(processedUs) / 1e6;
        sampledAt = clock.now();
    }
    void fail(std::uint64_t forSession) {
        std::lock_guard guard(lock);
        if (forSession == session) failed = true;
    }

    // On the audio thread.
    void begin(std::uint64_t forSession, std::shared_ptr<const PreviewComposition> asset, AudioMix mix, double fromSec) {
        if (asset != mixedAsset || !mixer) {
            if (sink) sink->stop();
            io.reset();
            mixer = std::make_unique<AudioMixer>(asset->audio, mix.inputParameters);
            mixedAsset = std::move(asset);
            io = std::make_unique<MixerDevice>(*mixer, format.sampleFormat() == QAudioFormat::Float);
            io->open(QIODevice::ReadOnly);
        }
        mixer->seek(checkedTicks(std::max(fromSec, 0.0) * AudioMixer::sampleRate));
        if (!sink) {
            sink = std::make_unique<QAudioSink>(device, format);
            sink->setBufferSize(format.bytesForDuration(bufferMilliseconds * 1000));
            sampler = std::make_unique<QTimer>();
            sampler->setTimerType(Qt::PreciseTimer);
        }
        QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
        QObject::disconnect(sampler.get(), nullptr, nullptr, nullptr);
        QObject::connect(sink.get(), &QAudioSink::stateChanged, sink.get(), [this, forSession](QAudio::State state) {
            if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) fail(forSession);
        });
        QObject::connect(sampler.get(), &QTimer::timeout, sampler.get(), [this, forSession] {
            if (sink) publish(forSession, sink->processedUSecs());
        });
        sink->start(io.get());
        if (sink->error() == QAudio::OpenError || sink->state() == QAudio::StoppedState) fail(forSession);
        sampler->start(sampleMilliseconds);
    }
    void end() {
        if (sampler) sampler->stop();
        if (sink) {
            QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
            sink->stop();
        }
    }
    void release() {
        end();
        sampler.reset();
        sink.reset();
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
        impl_->failed = false;
        impl_->sampled = false;
        impl_->baseSec = fromSec;
        impl_->startedAt = impl_->clock.now();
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

std::optional<double> QtAudioOutput::position(std::chrono::nanoseconds now) {
    std::lock_guard guard(impl_->lock);
    if (impl_->failed) return std::nullopt;
    if (!impl_->sampled) {
        if (toSeconds(now - impl_->startedAt) > maxStartSec) {
            impl_->failed = true;
            return std::nullopt;
        }
        return impl_->baseSec;  // the sound has not started yet: the pictures wait
    }
    double ahead = std::clamp(toSeconds(now - impl_->sampledAt), 0.0, maxInterpolationSec);
    return impl_->baseSec + impl_->processedSec + ahead;
}

}  // namespace klipo
