#include "render/reelexport/VideoExport.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/support/Failure.hpp"
#include "render/audio/AudioComposition.hpp"
#include "render/audio/AudioMixExportSession.hpp"
#include "render/export/ExportSession.hpp"
#include "render/export/ExportStaging.hpp"
#include "render/media/MediaProbe.hpp"
#include "render/media/SequentialClipReader.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/ReelFrameSource.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Draws the frames of a movie, one after the other; the next is drawn while
// the previous one encodes.
struct FrameProducer {
    std::int64_t count = 0;
    int width = 0, height = 0, fps = 30;
    std::function<std::shared_ptr<const Raster>(std::int64_t index)> frame;
};

// Encodes the frames of a producer into one video track on its own thread.
class FramesExportSession final : public ExportSession {
public:
    FramesExportSession(FrameProducer producer, OutputConfig::Codec codec, OutputConfig::Container container)
        : producer_(std::move(producer)), codec_(codec), container_(container) {}

    void exportAsynchronously(std::function<void()> completion) override {
        worker_.start([this] { run(); }, std::move(completion));
    }
    ExportStatus status() const override { return worker_.status(); }
    std::optional<std::string> errorDescription() const override { return worker_.errorDescription(); }
    // The share of frames written; the end is reported by the export itself.
    double progress() const { return std::min(double(done_.load()) / double(std::max<std::int64_t>(producer_.count, 1)), 0.99); }

private:
    void run() {
        VideoWriter writer(outputURL);
        VideoWriter::Settings s;
        s.codec = codec_ == OutputConfig::Codec::hevc ? VideoWriter::Codec::hevc : VideoWriter::Codec::h264;
        s.muxer = container_ == OutputConfig::Container::mov ? "mov" : "mp4";
        s.width = producer_.width;
        s.height = producer_.height;
        s.fps = producer_.fps;
        s.timescale = producer_.fps;  // one tick per frame at any rate
        s.highProfile = true;
        s.bt709 = true;
        if (auto e = writer.addInput(s)) throw Failure(*e);
        if (auto e = writer.start()) throw Failure(*e);
        std::future<std::shared_ptr<const Raster>> next;
        if (producer_.count > 0) next = std::async(std::launch::async, producer_.frame, 0);
        for (std::int64_t i = 0; i < producer_.count; ++i) {
            std::shared_ptr<const Raster> frame = next.get();
            if (i + 1 < producer_.count) next = std::async(std::launch::async, producer_.frame, i + 1);
            if (auto e = writer.append(frame->view(), i)) {
                if (next.valid()) next.wait();
                throw Failure(*e);
            }
            done_.store(i + 1);
        }
        if (auto e = writer.finish()) throw Failure(*e);
    }

    FrameProducer producer_;
    OutputConfig::Codec codec_;
    OutputConfig::Container container_;
    std::atomic<std::int64_t> done_{0};
    ExportWorker worker_;
};

// Reports a session's progress every 150 ms from a thread of its own until
// stopped; stopping joins it, so no report follows.
class ProgressPoller {
public:
    ProgressPoller(const FramesExportSession& session, const VideoPostProcess::Progress& report) {
        if (!report) return;
        thread_ = std::thread([this, &session, report] {
            std::unique_lock guard(lock_);
            while (!stopped_) {
                report(session.progress());
                wake_.wait_for(guard, std::chrono::milliseconds(150), [&] { return stopped_; });
            }
        });
    }
    ~ProgressPoller() { stop(); }
    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

ExportFileType fileType(OutputConfig::Container container) {
    return container == OutputConfig::Container::mov ? ExportFileType::quickTimeMovie : ExportFileType::mpeg4;
}

// Encodes the frames, mixes the sound under them when there is any, and
// moves the finished movie over `output`.
void writeMovie(FrameProducer producer, const AudioComposition& audio,
                const std::vector<AudioMixInputParameters>& mix, const fs::path& output, const OutputConfig& config,
                const VideoPostProcess::Progress& onProgress) {
    ExportStaging staging(output);
    const std::string ext = config.container == OutputConfig::Container::mov ? ".mov" : ".mp4";
    const fs::path video = staging.file("video" + ext);
    {
        FramesExportSession session(std::move(producer), config.codec, config.container);
        ProgressPoller poller(session, onProgress);
        klipoExport(session, video, fileType(config.container));
    }
    fs::path finished = video;
    if (!audio.tracks().empty()) {
        const fs::path sound = staging.file("sound.m4a");
        AudioMixExportSession mixing(audio, mix);
        klipoExport(mixing, sound, ExportFileType::appleM4A);
        finished = staging.file("movie" + ext);
        PassthroughExportSession muxing(video, sound);
        klipoExport(muxing, finished, fileType(config.container));
    }
    staging.commit(finished);
    if (onProgress) onProgress(1.0);
}

}  // namespace

void VideoPostProcess::exportVideo(const fs::path& rawVideo, double startSeconds, double endSeconds,
                                   const fs::path& output, const OutputConfig& config) {
    const MediaInfo info = MediaProbe::read(rawVideo);
    const double start = startSeconds >= 0 ? startSeconds : 0;
    const double end = std::isnan(endSeconds) ? info.durationSec : std::min(endSeconds, info.durationSec);
    if (!(start < end)) throw Failure(EffectsComposition::emptyTrimMessage(start, end));
    if (!info.hasVideo) throw Failure("Raw recording has no video track.");

    auto reader = std::make_shared<SequentialClipReader>(rawVideo, start, end, false);
    auto first = reader->frame(0, false);
    if (!first) throw Failure("Export failed: the recording's pictures cannot be read.");
    const int fps = info.videoFrameRate > 0 ? std::clamp(int(std::lround(info.videoFrameRate)), 1, 240) : 30;
    FrameProducer producer;
    producer.width = first->width;
    producer.height = first->height;
    producer.fps = fps;
    // Frames whose time lies inside the window.
    producer.count = std::max<std::int64_t>(1, std::int64_t(std::ceil((end - start) * fps - 1e-6)));
    producer.frame = [reader, fps, first](std::int64_t i) -> std::shared_ptr<const Raster> {
        // The reader is used by one drawing at a time: the encoder waits
        // for each frame before asking the next.
        auto picture = reader->frame(double(i) / fps, false);
        return picture ? picture : first;
    };

    AudioComposition audio;
    if (info.hasAudio)
        audio.addAudioTrack()->insertTimeRange(rawVideo, MediaTime::fromSeconds(start),
                                               MediaTime::fromSeconds(end - start), MediaTime{0, 600});
    writeMovie(std::move(producer), audio, {}, output, config, {});
}

void VideoPostProcess::exportEffects(const fs::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                                     const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                     const fs::path& output, const OutputConfig& config, const Progress& onProgress) {
    auto built = std::make_shared<EffectsComposition::Built>(
        EffectsComposition::make(rawVideo, trimStartSeconds, trimEndSeconds, spec, sourceWidth, sourceHeight,
                                 std::vector<TransitionSource>{}));
    std::shared_ptr<ReelFrameSource> frames = built->frameSource();
    FrameProducer producer;
    producer.width = built->width();
    producer.height = built->height();
    producer.fps = built->fps();
    producer.count = frames->frameCount();
    producer.frame = [frames](std::int64_t i) { return frames->frame(i); };
    writeMovie(std::move(producer), built->composition->audio,
               built->audioMix ? built->audioMix->inputParameters : std::vector<AudioMixInputParameters>{}, output,
               config, onProgress);
}

void VideoExportServiceImpl::exportVideo(const fs::path& rawVideo, double startSeconds, double endSeconds,
                                         const fs::path& output, const OutputConfig& config) const {
    VideoPostProcess::exportVideo(rawVideo, startSeconds, endSeconds, output, config);
}

void VideoExportServiceImpl::exportEffects(const fs::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                                           const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                           const fs::path& output, const OutputConfig& config,
                                           const VideoPostProcess::Progress& onProgress) const {
    VideoPostProcess::exportEffects(rawVideo, trimStartSeconds, trimEndSeconds, spec, sourceWidth, sourceHeight,
                                    output, config, onProgress);
}

}  // namespace klipo
