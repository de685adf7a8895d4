#include "editor/domain/export/ReelExporter.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/Failure.hpp"
#include "core/support/TimeTicks.hpp"
#include "render/audio/AudioMixer.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/export/ExportStaging.hpp"
#include "render/media/FrameSequenceGIFEncoder.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/ReelFrameSource.hpp"

namespace klipo::ReelExporter {

namespace fs = std::filesystem;

namespace {

// Sound is handed to the writer in blocks of this many mixer samples.
constexpr int audioBlock = 1024;

// The codec type as a movie file names it.
std::string_view codecTypeIdentifier(CompositionVideoCodec codec) {
    switch (codec) {
        case CompositionVideoCodec::h264: return "avc1";
        case CompositionVideoCodec::hevc: return "hvc1";
        case CompositionVideoCodec::proRes422HQ: return "apch";
        case CompositionVideoCodec::proRes4444: return "ap4h";
    }
    return "avc1";
}

// prefix + the cause + ".", the cause "unknown" when there is none and
// without a full stop of its own.
std::string sentence(std::string_view prefix, std::string cause) {
    while (!cause.empty() && (cause.back() == '.' || cause.back() == ' ')) cause.pop_back();
    if (cause.empty()) cause = "unknown";
    return std::string(prefix) + cause + ".";
}

class FileMovieWriter final : public MovieWriter {
public:
    FileMovieWriter(const fs::path& path, const Settings& s) : writer_(path) {
        if (writer_.addInput(s.video))
            throw Failure("Writer rejected the " + std::string(codecTypeIdentifier(s.video.codec)) + " video input.");
        // A refused sound track leaves a silent movie, not a failure.
        if (s.withAudio) audioRefusal_ = writer_.addAudioInput({});
    }

    std::optional<std::string> audioRefusal() const override { return audioRefusal_; }
    std::optional<std::string> start() override { return writer_.start(); }
    std::optional<std::string> appendVideo(ConstRasterView frame, std::int64_t pts) override {
        return writer_.append(frame, pts);
    }
    std::optional<std::string> appendAudio(const float* left, const float* right, int count) override {
        return writer_.appendAudio(left, right, count);
    }
    std::optional<std::string> finish() override { return writer_.finish(); }

private:
    VideoWriter writer_;
    std::optional<std::string> audioRefusal_;
};

// The next frame, or none after the last; a failure of the reel is a read failure.
std::optional<Frame> readFrame(FrameSource& frames) {
    try {
        std::optional<Frame> frame = frames.next();
        if (frame && (!frame->pixels || frame->pixels->width < 1)) throw Failure("an empty frame");
        return frame;
    } catch (const std::exception& e) {
        throw Failure(sentence("Read failed: ", e.what()));
    }
}

// A built reel's frames as its sequence of output frames: i ÷ fps for every
// i whose time falls before the end, and at least the first.
class BuiltFrames final : public FrameSource {
public:
    explicit BuiltFrames(const EffectsComposition::Built& built)
        : source_(built.frameSource()), fps_(built.fps()) {
        const double frames = std::ceil(built.outputDuration * fps_ - 1e-6);
        count_ = frames >= 1 && std::isfinite(frames) ? std::int64_t(frames) : 1;
    }
    std::optional<Frame> next() override {
        if (index_ >= count_) return std::nullopt;
        Frame frame{source_->frame(index_), MediaTime{index_, fps_}};
        ++index_;
        return frame;
    }

private:
    std::unique_ptr<ReelFrameSource> source_;
    std::int32_t fps_;
    std::int64_t count_ = 1;
    std::int64_t index_ = 0;
};

Reel fromBuilt(EffectsComposition::Built built) {
    Reel reel;
    reel.frames = std::make_unique<BuiltFrames>(built);
    reel.outputDuration = built.outputDuration;
    if (!built.composition->audio.tracks().empty()) {
        reel.audio = built.composition->audio;
        if (built.audioMix) reel.audioMix = built.audioMix->inputParameters;
    }
    return reel;
}

// The reel's sound up to a sample position, as the writer takes it.
class SoundFeed {
public:
    SoundFeed(const Reel& reel, double outputDuration) {
        if (!reel.audio) return;
        mixer_.emplace(*reel.audio, reel.audioMix);
        const double limit = std::floor(std::max(outputDuration, 0.0) * AudioMixer::sampleRate);
        total_ = std::min<std::int64_t>(mixer_->length(), std::isfinite(limit) ? std::int64_t(limit) : 0);
    }

    bool any() const { return total_ > 0; }

    // Appends the sound before `seconds`; the writer's error text on failure.
    std::optional<std::string> feedUntil(double seconds, MovieWriter& writer) {
        const double at = std::floor(seconds * AudioMixer::sampleRate);
        const std::int64_t end = std::min<std::int64_t>(total_, std::isfinite(at) ? std::int64_t(std::max(at, 0.0)) : 0);
        while (written_ < end) {
            const int n = int(std::min<std::int64_t>(audioBlock, end - written_));
            mixer_->read(n, left_, right_);
            if (auto e = writer.appendAudio(left_, right_, n)) return e;
            written_ += n;
        }
        return std::nullopt;
    }
    std::optional<std::string> feedAll(MovieWriter& writer) {
        return feedUntil(double(total_) / AudioMixer::sampleRate + 1, writer);
    }
    // The cue files that played as silence, with the reader's failure.
    std::vector<SoundLeftOut> unreadable() const {
        std::vector<SoundLeftOut> cues;
        if (mixer_)
            for (const auto& [file, why] : mixer_->unreadable())
                cues.push_back(SoundLeftOut::unreadable(SoundLeftOut::Kind::cue, file, why));
        return cues;
    }

private:
    std::optional<AudioMixer> mixer_;
    std::int64_t total_ = 0;
    std::int64_t written_ = 0;
    float left_[audioBlock] = {};
    float right_[audioBlock] = {};
};

// Presentation time ÷ duration, at least 0 and at most 0.99; a non-number is 0.
double frameProgress(MediaTime pts, double outputDuration) {
    const double p = pts.seconds() / outputDuration;
    return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 0.99);
}

// One thread writes: each frame goes after the sound that comes before it,
// so the file's tracks arrive interleaved by time; the first failure ends
// the export and is the one reported.
MovieSound writeMovie(Reel& reel, MovieWriter::Settings settings, const fs::path& file, const OpenMovie& open,
                      const Progress& onProgress) {
    SoundFeed sound(reel, reel.outputDuration);
    settings.withAudio = sound.any();
    const std::unique_ptr<MovieWriter> writer = open(file, settings);
    if (auto e = writer->start()) throw Failure(sentence("Could not start writing: ", *e));
    const std::optional<std::string> refusal = sound.any() ? writer->audioRefusal() : std::nullopt;
    const bool withSound = sound.any() && !refusal;

    while (const auto frame = readFrame(*reel.frames)) {
        const MediaTime pts = frame->time;
        if (withSound)
            if (auto e = sound.feedUntil(pts.seconds(), *writer)) throw Failure(sentence("Append failed: ", *e));
        const std::int64_t ticks =
            checkedTicks(double(pts.value) * double(settings.video.timescale) / double(std::max(pts.timescale, 1)));
        if (auto e = writer->appendVideo(frame->pixels->view(), ticks)) throw Failure(sentence("Append failed: ", *e));
        if (onProgress && reel.outputDuration > 0) onProgress(frameProgress(pts, reel.outputDuration));
    }
    if (withSound)
        if (auto e = sound.feedAll(*writer)) throw Failure(sentence("Append failed: ", *e));
    if (auto e = writer->finish()) throw Failure(sentence("Write failed: ", *e));

    MovieSound outcome;
    if (refusal) {
        // The cues are the reel's whole sound, and none of it is in the file.
        outcome.silent = true;
        std::string why = *refusal;
        while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
        outcome.leftOut.push_back({SoundLeftOut::Kind::cue, {},
                                   "the sound track could not be written" + (why.empty() ? "" : " (" + why + ")")});
    } else {
        outcome.leftOut = sound.unreadable();
    }
    return outcome;
}

void writeGIF(Reel& reel, int width, int height, int fps, const fs::path& file, const Progress& onProgress) {
    const std::int64_t frameCount = gifFrameCount(reel.outputDuration, fps);
    FrameSequenceGIFEncoder gif(file, width, height, fps, int(std::min<std::int64_t>(frameCount, INT32_MAX)));
    std::int64_t added = 0;
    // The file holds the frame count's frames; a source running longer is cut.
    while (added < frameCount) {
        const auto frame = readFrame(*reel.frames);
        if (!frame) break;
        // The encoder writes as it goes: a frame it cannot take is the file
        // failing to be written.
        try {
            gif.addFrame(frame->pixels->view());
        } catch (const Failure&) {
            throw Failure("Could not finalize the GIF file.");
        }
        ++added;
        if (onProgress) onProgress(std::min(double(added) / double(frameCount), 0.99));
    }
    if (added == 0) throw Failure("No frames were rendered.");
    try {
        gif.finalize();
    } catch (const Failure&) {
        throw Failure("Could not finalize the GIF file.");
    }
}

// Units of presentation time in which every frame of `fps` starts on a whole tick.
std::int32_t movieTimescale(std::int64_t fps) { return std::int32_t(std::lcm<std::int64_t>(600, fps)); }

}  // namespace

OpenMovie movieFiles() {
    return [](const fs::path& path, const MovieWriter::Settings& settings) -> std::unique_ptr<MovieWriter> {
        return std::make_unique<FileMovieWriter>(path, settings);
    };
}

std::int64_t averageBitRate(VideoCodec codec, std::int64_t width, std::int64_t height, std::int64_t fps) {
    if (isProRes(codec)) return 0;
    return std::int64_t(0.2 * double(width) * double(height) * double(std::max<std::int64_t>(fps, 1)));
}

std::int64_t gifFrameCount(double outputDuration, std::int64_t fps) {
    const double frames = std::round(outputDuration * double(fps));
    if (!(frames >= 1)) return 1;
    return frames >= 9.0e18 ? INT64_MAX : std::int64_t(frames);
}

MovieSound exportReel(const fs::path& rawVideo, double trimStart, double trimEnd, const EffectsSpec& spec,
                      int sourceWidth, int sourceHeight, const Settings& settings, const fs::path& output,
                      const Progress& onProgress) {
    const Build build = [&](const EffectsSpec& sized) {
        return fromBuilt(
            EffectsComposition::make(rawVideo, trimStart, trimEnd, sized, sourceWidth, sourceHeight, std::nullopt));
    };
    return exportBuilt(spec, settings, output, build, movieFiles(), onProgress);
}

MovieSound exportBuilt(const EffectsSpec& spec, const Settings& settings, const fs::path& output, const Build& build,
                       const OpenMovie& open, const Progress& onProgress) {
    const Dimensions size =
        targetDimensions(spec.output.widthPx, spec.output.heightPx, settings.resolution, settings.format);
    const std::int64_t fps = targetFps(settings.fps, settings.format);
    // Sizes come from the document: what no writer takes fails before any work.
    CompositionOutputLimits::check(size.width, size.height, fps);

    EffectsSpec sized = spec;
    sized.output.widthPx = size.width;
    sized.output.heightPx = size.height;
    sized.output.fps = fps;

    // Claimed before the build so a folder at `output` fails first; gone on
    // every way out, leaving `output` untouched unless committed.
    ExportStaging staging(output);
    Reel reel = build(sized);
    if (!reel.frames) throw Failure("No frames were rendered.");
    const fs::path file = staging.file(output.filename().string());

    const int w = int(size.width), h = int(size.height), f = int(fps);
    MovieSound sound;
    if (settings.format == ExportFormat::gif) {
        writeGIF(reel, w, h, f, file, onProgress);
    } else {
        MovieWriter::Settings movie;
        movie.video.codec = avCodec(settings.codec);
        movie.video.muxer =
            effectiveContainer(settings.codec, settings.container) == OutputConfig::Container::mov ? "mov" : "mp4";
        movie.video.width = w;
        movie.video.height = h;
        movie.video.fps = f;
        movie.video.timescale = movieTimescale(fps);
        movie.video.averageBitRate = averageBitRate(settings.codec, size.width, size.height, fps);
        movie.video.bt709 = true;
        sound = writeMovie(reel, movie, file, open, onProgress);
    }
    staging.commit(file);
    if (onProgress) onProgress(1.0);
    return sound;
}

}  // namespace klipo::ReelExporter
