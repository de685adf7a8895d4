/*
 * Writes movies from a trimmed recording or from a reel with effects. Both exports describe their
 * pictures as a `FrameProducer` and their sound as an audio composition, then share `writeMovie`.
 * That encodes the pictures into a staging file, mixes the sound and joins the two if there is a
 * sound track, and commits the result to the output path as its last file step. While encoding,
 * one frame is drawn ahead on another thread, and a poller reports progress from a third.
 */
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
#include <utility>

#include "core/support/Failure.hpp"
#include "core/support/TimeTicks.hpp"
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
    struct Frame {
        std::shared_ptr<const Raster> pixels;
        std::int64_t pts = 0;  // in units of `timescale`, increasing
    };
    // Stays 0 for a trim export, which reports no progress.
    std::int64_t count = 0;  // frames expected, for progress
    int width = 0, height = 0, fps = 30;
    std::int32_t timescale = 30;
    // The next frame; none after the last. Called by one drawing at a time.
    std::function<std::optional<Frame>()> next;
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
        // Any codec other than HEVC is written as H.264, and any container other than mov as mp4.
        s.codec = codec_ == OutputConfig::Codec::hevc ? VideoWriter::Codec::hevc : VideoWriter::Codec::h264;
        s.muxer = container_ == OutputConfig::Container::mov ? "mov" : "mp4";
        s.width = producer_.width;
        s.height = producer_.height;
        s.fps = producer_.fps;
        s.timescale = producer_.timescale;
        s.highProfile = true;
        s.bt709 = true;
        if (auto e = writer.addInput(s)) throw Failure(*e);
        if (auto e = writer.start()) throw Failure(*e);
        const auto draw = [this] { return producer_.next(); };
        // Starts the first drawing. From here one frame at most is drawn while another encodes, so
        // a producer never has more than two frames out.
        auto next = std::async(std::launch::async, draw);
        for (std::int64_t written = 1;; ++written) {
            // Waits for the drawing and rethrows what it threw, so a frame that cannot be drawn
            // ends the export.
            std::optional<FrameProducer::Frame> frame = next.get();
            if (!frame) break;
            // Started only after the previous drawing has returned: `next` changes its own state
            // and must not run twice at once. After the last frame it is not called again.
            next = std::async(std::launch::async, draw);
            if (auto e = writer.append(frame->pixels->view(), frame->pts)) {
                // The drawing under way still uses `producer_`, so it has to end before the error
                // leaves `run`.
                next.wait();
                throw Failure(*e);
            }
            done_.store(written);
        }
        if (auto e = writer.finish()) throw Failure(*e);
    }

    FrameProducer producer_;
    OutputConfig::Codec codec_;
    OutputConfig::Container container_;
    // Written by the encoding thread and read by the progress poller, hence atomic.
    std::atomic<std::int64_t> done_{0};
    // Declared last, so it is destroyed before the fields that `run` uses.
    ExportWorker worker_;
};

// Reports a session's progress every 150 ms from a thread of its own until
// stopped; stopping joins it, so no report follows.
class ProgressPoller {
public:
    // Keeps a reference to the session, which must outlive the poller, but a copy of `report`.
    // With an empty `report` no thread is started and `stop` has nothing to join.
    ProgressPoller(const FramesExportSession& session, const VideoPostProcess::Progress& report) {
        if (!report) return;
        thread_ = std::thread([this, &session, report] {
            std::unique_lock guard(lock_);
            while (!stopped_) {
                // Runs with `lock_` held, so `stop` waits for a report in progress, and a report
                // must not call `stop` itself. The first one comes right at the start.
                report(session.progress());
                // Releases the lock while waiting. The condition ends the wait early on `stop` and
                // ignores stray wake-ups.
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

// Ticks of a trim export's frame times: frames of every common rate (29.97
// too) and of a phone's 1/600 s clock fall on whole ticks.
constexpr std::int32_t trimTimescale = 60000;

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
        // Declared after the session, so it is destroyed first: its thread is joined while the
        // session still exists, and no late report can follow the final 1.0.
        ProgressPoller poller(session, onProgress);
        klipoExport(session, video, fileType(config.container));
    }
    fs::path finished = video;
    // Without a sound track the encoded video is already the finished movie.
    if (!audio.tracks().empty()) {
        const fs::path sound = staging.file("sound.m4a");
        AudioMixExportSession mixing(audio, mix);
        klipoExport(mixing, sound, ExportFileType::appleM4A);
        finished = staging.file("movie" + ext);
        PassthroughExportSession muxing(video, sound);
        klipoExport(muxing, finished, fileType(config.container));
    }
    // Reached only when no step above has thrown, so a failed export does not commit a partial
    // movie.
    staging.commit(finished);
    if (onProgress) onProgress(1.0);
}

}  // namespace

void VideoPostProcess::exportVideo(const fs::path& rawVideo, double startSeconds, double endSeconds,
                                   const fs::path& output, const OutputConfig& config) {
    const MediaInfo info = MediaProbe::read(rawVideo);
    // A negative or NaN start becomes 0, since both fail the comparison.
    const double start = startSeconds >= 0 ? startSeconds : 0;
    // NaN means up to the end of the recording, and a later end is cut to it: 2 to 99 s of a 10 s
    // recording becomes 2 to 10 s.
    const double end = std::isnan(endSeconds) ? info.durationSec : std::min(endSeconds, info.durationSec);
    // The negated form also refuses a NaN duration, besides an empty or reversed window.
    if (!(start < end)) throw Failure(EffectsComposition::emptyTrimMessage(start, end));
    if (!info.hasVideo) throw Failure("Raw recording has no video track.");

    // Every frame of the window at its own time: a phone's recording changes
    // its rate with what the screen does, and resampling it at one rate
    // would drop the frames of its busiest stretches.
    auto frames = std::make_shared<ClipFrameSequence>(rawVideo, start, end);
    // Read ahead because the movie's size comes from the first picture. The producer hands this
    // frame out first, so it is not lost.
    auto first = frames->next();
    if (!first) throw Failure("Export failed: the recording's pictures cannot be read.");
    FrameProducer producer;
    producer.width = first->picture->width;
    producer.height = first->picture->height;
    // A whole nominal rate for the writer, such as 30 for 29.97, or 30 when the recording gives
    // none. The frames' times do not depend on it.
    producer.fps = info.videoFrameRate > 0 ? std::clamp(int(std::lround(info.videoFrameRate)), 1, 240) : 30;
    producer.timescale = trimTimescale;
    producer.next = [frames, pending = std::move(first), lastPts = std::int64_t(-1)]() mutable
        -> std::optional<FrameProducer::Frame> {
        // Gives the frame read ahead on the first call and empties `pending`; later calls read on
        // from the sequence.
        std::optional<ClipFrameSequence::Frame> frame = pending ? std::exchange(pending, std::nullopt) : frames->next();
        if (!frame) return std::nullopt;
        // Keeps times strictly increasing even when two frames round to the same tick: two frames
        // at tick 1000 are written at 1000 and 1001. At 29.97 fps frames lie 2002 ticks apart.
        // Starting from −1 lets the first frame have tick 0.
        lastPts = std::max(checkedTicks(frame->seconds * trimTimescale), lastPts + 1);
        return FrameProducer::Frame{std::move(frame->picture), lastPts};
    };

    AudioComposition audio;
    // The sound is cut to the same window as the pictures and put at time 0 of the movie. Without
    // sound the composition keeps no track, and `writeMovie` skips mixing.
    if (info.hasAudio)
        audio.addAudioTrack()->insertTimeRange(rawVideo, MediaTime::fromSeconds(start),
                                               MediaTime::fromSeconds(end - start), MediaTime{0, 600});
    writeMovie(std::move(producer), audio, {}, output, config, {});
}

void VideoPostProcess::exportEffects(const fs::path& rawVideo, double trimStartSeconds, double trimEndSeconds,
                                     const EffectsSpec& spec, int sourceWidth, int sourceHeight,
                                     const fs::path& output, const OutputConfig& config, const Progress& onProgress) {
    auto built = std::make_shared<EffectsComposition::Built>(
        EffectsComposition::make(rawVideo, trimStartSeconds, trimEndSeconds, spec, sourceWidth, sourceHeight));
    std::shared_ptr<ReelFrameSource> frames = built->frameSource();
    FrameProducer producer;
    producer.width = built->width();
    producer.height = built->height();
    producer.fps = built->fps();
    // The frame index can then serve as the time: at 30 fps, frame 45 has tick 45, which is 1.5 s.
    producer.timescale = producer.fps;  // one tick per frame at any rate
    producer.count = frames->frameCount();
    // The lambda owns the frame source and its own counter, so each call continues where the last
    // one stopped.
    producer.next = [frames, count = producer.count, i = std::int64_t(0)]() mutable
        -> std::optional<FrameProducer::Frame> {
        if (i >= count) return std::nullopt;
        // May throw when the frame cannot be drawn; the error then travels through the drawing's
        // future to the encoding thread.
        FrameProducer::Frame frame{frames->frame(i), i};
        ++i;
        return frame;
    };
    // A reel without an audio mix passes an empty parameter list, while its sound tracks are still
    // used.
    writeMovie(std::move(producer), built->composition->audio,
               built->audioMix ? built->audioMix->inputParameters : std::vector<AudioMixInputParameters>{}, output,
               config, onProgress);
}

// The service methods only forward to the static functions, so a change in export behaviour
// belongs there.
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
