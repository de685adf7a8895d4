#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "render/image/Raster.hpp"
#include "render/media/VideoCodec.hpp"

namespace klipo {

// One video track, and optionally one AAC track, into a movie file, fed
// premultiplied BGRA frames and 48 kHz stereo float sound. The movie encoder,
// the carrier clip and the reel exporter write through it; FFmpeg stays in
// its source file. Stages report failures as FFmpeg's sentence so each caller
// words its own message.
class VideoWriter {
public:
    using Codec = CompositionVideoCodec;

    struct Settings {
        Codec codec = Codec::h264;
        std::string muxer = "mov";  // "mp4" or "mov"
        int width = 0;
        int height = 0;
        int fps = 30;
        // Units of presentation times handed to `append`.
        std::int32_t timescale = 600;
        // 0 leaves the rate to the encoder (constant quality).
        std::int64_t averageBitRate = 0;
        // The H.264 High profile; otherwise the encoder picks it.
        bool highProfile = false;
        // Tag and convert as ITU-R BT.709 (primaries, transfer, matrix).
        bool bt709 = false;
        // H.264 only: a key frame exactly every n frames (no scene cuts);
        // 0 leaves the encoder's default.
        int keyFrameInterval = 0;
        // The processors the encoder and its conversion share; 0 takes those
        // the process may use (usableProcessors), not the machine's.
        int encoderThreads = 0;
        // H.264 only: every picture decodes to exactly the pixels handed in
        // (quantizer 0). x264's lossy pictures hang on its thread count and
        // on which of the processor's instructions it finds, so footage that
        // must decode to the same pixels on every machine is written so.
        bool lossless = false;
        // Once requested, the file is thrown away: a wait for room ends, the
        // frames not yet encoded are dropped, `finish` takes no more from the
        // encoder, and every later call fails with "stopped".
        std::stop_token stop;
    };

    // The sound track: AAC at `sampleRate` with `channels`, resampled and
    // mixed down from what `appendAudio` takes.
    struct AudioSettings {
        int sampleRate = 44100;
        int channels = 1;
        std::int64_t bitRate = 96000;
    };
    // The rate of the sound handed to `appendAudio` (the audio mixer's).
    static constexpr int audioInputSampleRate = 48000;
    // The threads `codec`'s encoder is opened with for `processors` and a
    // picture `height` high: the count its library would choose on a machine
    // of that many (0 where it sizes itself from its pool, which the writer
    // sizes so).
    static int threadsFor(Codec codec, int processors, int height);

    explicit VideoWriter(std::filesystem::path path);
    // A writer that goes unfinished (stopped, failed) writes nothing more:
    // its file is thrown away. The frames handed over and not yet encoded
    // are dropped, no packet is taken from the encoders and the file is
    // closed as it stands, without its index. What the encoder's own
    // threads had begun (seconds of x264's work on a busy machine) ends on a
    // thread of its own, which its owner does not wait for.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Sets up the encoder and the track; the error text when the encoder
    // refuses the settings (an odd size for a 4:2:0 codec, say).
    std::optional<std::string> addInput(const Settings& settings);
    // Adds the sound track; after `addInput`, before `start`. The error text
    // when the encoder refuses the settings.
    std::optional<std::string> addAudioInput(const AudioSettings& settings);
    // Opens the file and writes its header; the error text on failure.
    std::optional<std::string> start();
    // Encodes one frame at `pts` (in `timescale` units). The raster is cut
    // to the canvas (0, 0, width, height), whose origin is the bottom-left
    // corner: a larger raster loses its right columns and top rows; pixels
    // it lacks count as transparent black. Returns the error text when the encoder or the file failed;
    // once failed, every later call fails with the same text.
    std::optional<std::string> append(ConstRasterView frame, std::int64_t pts);
    // Lends `into` the place to paint rows top… top + rows − 1 of the next
    // frame in, instead of handing over a frame painted elsewhere:
    // premultiplied pixels of the canvas, top row first, contents undefined.
    // A frame is lent in parts in order, from row 0, each handed over by
    // `appendFrameRows` before the next is asked for. A codec whose chroma
    // keeps every row (ProRes) converts each part as it comes, so only a
    // part waits in memory; the others gather the whole frame first. Waits
    // while the parts handed over before are being converted; the same
    // rows until they are appended. Shares the failure rule of `append`.
    std::optional<std::string> frameRows(int top, int rows, RasterView& into);
    // Hands over the rows lent last; with the frame's last row the frame is
    // encoded at `pts`. The failure rule of `append`.
    std::optional<std::string> appendFrameRows(std::int64_t pts);
    // Encodes the next `count` samples of the two channels (at
    // `audioInputSampleRate`), following those before: the sound starts at
    // time 0. Shares the failure rule of `append`.
    std::optional<std::string> appendAudio(const float* left, const float* right, int count);
    // Flushes the encoders and ends the file; the error text on failure,
    // "stopped" once the stop is requested.
    std::optional<std::string> finish();

    // The muxer actually used: ProRes always goes into QuickTime.
    const std::string& muxer() const;

    // True once the encoders of the writers that went unfinished have all
    // closed, waiting up to `patience` for it. The process's exit handlers
    // wait for them (the encoder libraries' own statics go after them); a
    // process that must end sooner ends without its statics instead.
    static bool abandonedClosed(std::chrono::milliseconds patience = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether this build's FFmpeg has the codec's encoder.
bool encoderAvailable(VideoWriter::Codec codec);

}  // namespace klipo
