#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/domain/export/ExportSettings.hpp"
#include "render/audio/AudioComposition.hpp"
#include "render/audio/SoundLeftOut.hpp"
#include "render/image/Raster.hpp"
#include "render/media/MediaTime.hpp"
#include "render/media/VideoWriter.hpp"

namespace klipo {

struct EffectsSpec;

// Exports a reel project: its recording, trimmed and dressed by the effects
// document, written as a movie with the sound cues or as a looping GIF.
namespace ReelExporter {

// Fractions done, from the thread that writes.
using Progress = std::function<void(double fraction)>;

// One frame of a reel at the output size, premultiplied BGRA.
struct Frame {
    std::shared_ptr<const Raster> pixels;
    MediaTime time;  // presentation time
};

// The frames of a built reel, read once, in order.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame; none after the last. Throws on a failure.
    virtual std::optional<Frame> next() = 0;
};

// What an export reads of a built reel.
struct Reel {
    std::unique_ptr<FrameSource> frames;
    // Seconds of output.
    double outputDuration = 0;
    // The sound-cue lanes and their volumes; none for a silent reel.
    std::optional<AudioComposition> audio;
    std::vector<AudioMixInputParameters> audioMix;
};

// Builds the reel of a document already sized for the export; its errors
// reach the caller unchanged.
using Build = std::function<Reel(const EffectsSpec& sized)>;

// The file of a video export as the writing loop drives it. Each call
// returns the writer's error text, if any.
class MovieWriter {
public:
    struct Settings {
        VideoWriter::Settings video;
        bool withAudio = false;
    };

    virtual ~MovieWriter() = default;
    // Why the sound track asked for was refused, and the movie goes on
    // silent; none when it was taken or not asked for.
    virtual std::optional<std::string> audioRefusal() const = 0;
    virtual std::optional<std::string> start() = 0;
    // `pts` in units of the video settings' timescale.
    virtual std::optional<std::string> appendVideo(ConstRasterView frame, std::int64_t pts) = 0;
    // 48 kHz stereo, as the audio mixer gives it.
    virtual std::optional<std::string> appendAudio(const float* left, const float* right, int count) = 0;
    virtual std::optional<std::string> finish() = 0;
};

// Makes the writer for `path`; throws Failure "Writer rejected the <codec
// type> video input." when the video track cannot be set up.
using OpenMovie = std::function<std::unique_ptr<MovieWriter>(const std::filesystem::path& path,
                                                             const MovieWriter::Settings& settings)>;

// The writer of real files (the media layer's movie writer): the sound track
// is AAC, mono, 44.1 kHz, 96 kbit/s.
OpenMovie movieFiles();

// 0.2 × width × height × max(fps, 1) bits per second, in double precision,
// truncated; 0 (no rate) for ProRes.
std::int64_t averageBitRate(VideoCodec codec, std::int64_t width, std::int64_t height, std::int64_t fps);
// max(1, round(outputDuration × fps)), halves away from zero.
std::int64_t gifFrameCount(double outputDuration, std::int64_t fps);

// Renders the recording between the trim points under the effects document
// (sized by the settings) and writes it to `output` as `exportBuilt` does.
// Throws Failure: the reel builder's errors unchanged, or the export's own.
MovieSound exportReel(const std::filesystem::path& rawVideo, double trimStart, double trimEnd, const EffectsSpec& spec,
                int sourceWidth, int sourceHeight, const Settings& settings, const std::filesystem::path& output,
                const Progress& onProgress);

// The export with its parts given: `build` makes the reel, `open` the movie
// writer. Sizes the document by the settings (sides and rate the writers
// cannot take fail before anything is built), builds, writes into a hidden
// file beside `output` and moves it over `output` only when complete, then
// reports exactly 1.0. A failure leaves what was at `output` as it was and
// nothing else behind. Blocks; progress comes from the calling thread.
// Says what of the reel's sound did not reach the movie: a sound track the
// writer refused (the movie is silent) or a cue that played as silence;
// nothing for a GIF, which has no sound.
MovieSound exportBuilt(const EffectsSpec& spec, const Settings& settings, const std::filesystem::path& output,
                 const Build& build, const OpenMovie& open, const Progress& onProgress);

}  // namespace ReelExporter
}  // namespace klipo
