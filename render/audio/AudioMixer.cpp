/*
 * Mixes segments by laying them out once, at construction, as sample ranges on one output
 * timeline. Each read starts from silence, walks those ranges, opens a decoder for a segment the
 * block first touches, and adds its samples scaled by the track's volume curve. The decoder then
 * stays open between reads, so blocks must be pulled in order. A seek drops the open decoders, and
 * the next read reopens them at the new place.
 */
#include "render/audio/AudioMixer.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/Failure.hpp"
#include "core/support/TimeTicks.hpp"
#include "render/image/UnreadableFiles.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Sizes just the first allocation of the FIFO, 4 × 1024 = 4096 samples; av_audio_fifo_write
// enlarges it when a decoded frame needs more room.
constexpr int blockSize = 1024;

// Decodes one segment's range of its file as 48 kHz stereo float, sample by
// sample in order; silence after the file ends.
class SegmentSource {
public:
    SegmentSource(const fs::path& path, double startSec) {
        input_ = ff::openInput(path);
        stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw Failure("No audio track.");
        ff::checkSampleRate(input_->streams[stream_]->codecpar->sample_rate);
        decoder_ = ff::openDecoder(input_->streams[stream_], 1);
        AVChannelLayout inLayout;
        // Some decoders know just their channel count. The default layout for that count then
        // gives the resampler something to map to stereo.
        if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, decoder_->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &decoder_->ch_layout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* swr = nullptr;
        int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, AudioMixer::sampleRate, &inLayout,
                                     decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (rc < 0 || !swr) throw Failure(ff::errorText(rc));
        // Ownership passes to the resampler before swr_init, so a throw from here on still frees
        // the context.
        resampler_ = ff::ChunkedResampler(ff::Swr(swr), AV_SAMPLE_FMT_FLTP, 2);
        rc = swr_init(swr);
        if (rc < 0) throw Failure(ff::errorText(rc));
        fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, blockSize * 4);
        if (!fifo_) throw Failure("Out of memory.");
        packet_ = ff::makePacket();
        frame_ = ff::makeFrame();
        startSec_ = startSec;
        if (startSec > 0) {
            AVRational tb = input_->streams[stream_]->time_base;
            // Seconds become ticks of the stream's time base: 2.5 s at 1/44100 is 110250. Rounding
            // down and seeking backward both land at or before the wanted sample, never past it;
            // decodeMore cuts off the surplus.
            const std::int64_t ts = checkedTicks(startSec * tb.den / tb.num, TickRounding::down);
            av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
        }
    }
    ~SegmentSource() { av_audio_fifo_free(fifo_); }

    // Fills `n` samples of both channels.
    void pull(int n, float* left, float* right) {
        while (av_audio_fifo_size(fifo_) < n && !ended_) decodeMore();
        // Falls short of `n` only once decoding has ended; the fills below turn the missing tail
        // into silence.
        int have = std::min(n, av_audio_fifo_size(fifo_));
        void* planes[2] = {left, right};
        if (have > 0) av_audio_fifo_read(fifo_, planes, have);
        std::fill(left + have, left + n, 0.0f);
        std::fill(right + have, right + n, 0.0f);
    }

private:
    // Makes one step: takes a decoded frame, or feeds one packet when the decoder has none ready.
    // pull repeats it until the FIFO holds enough or `ended_` is set, so every path that can give
    // nothing more must set that flag.
    void decodeMore() {
        int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (rc == 0) {
            if (!positioned_) {
                positioned_ = true;
                std::int64_t ts = frame_->best_effort_timestamp;
                AVRational tb = input_->streams[stream_]->time_base;
                double frameStart = ts == AV_NOPTS_VALUE ? 0.0 : double(ts * tb.num) / double(tb.den);
                // Counted from where the first frame really starts, not from where the seek aimed.
                // For a start at 2.5 s and a frame at 2.48 s, 0.02 × 48000 = 960 samples are
                // dropped. A frame that starts later than asked drops none.
                discard_ = std::max<std::int64_t>(0, checkedTicks((startSec_ - frameStart) * AudioMixer::sampleRate));
            }
            convert(frame_.get());
            av_frame_unref(frame_.get());
            return;
        }
        // A decoding error ends the segment just as the end of the stream does: what was decoded
        // is kept and the rest plays as silence.
        if (rc == AVERROR_EOF || (rc != AVERROR(EAGAIN))) {
            convert(nullptr);  // what the resampler still holds
            ended_ = true;
            return;
        }
        if (eofSent_) {
            ended_ = true;
            return;
        }
        rc = av_read_frame(input_.get(), packet_.get());
        // A read error is handled like the end of the file. The null packet makes the decoder give
        // out the frames it still delays, before it reports its own end.
        if (rc < 0) {
            avcodec_send_packet(decoder_.get(), nullptr);
            eofSent_ = true;
            return;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }

    void convert(const AVFrame* in) {
        resampler_.convert(in, [&](std::uint8_t* const* planes, int got) {
            // The cut is counted in output samples, after resampling, and can span several chunks:
            // with 960 to drop, a chunk of 1024 keeps its last 64.
            int skip = int(std::min<std::int64_t>(discard_, got));
            discard_ -= skip;
            if (got - skip <= 0) return;
            void* kept[2] = {reinterpret_cast<float*>(planes[0]) + skip, reinterpret_cast<float*>(planes[1]) + skip};
            av_audio_fifo_write(fifo_, kept, got - skip);
        });
    }

    ff::Input input_;
    ff::Codec decoder_;
    ff::ChunkedResampler resampler_;
    ff::Packet packet_;
    ff::Frame frame_;
    AVAudioFifo* fifo_ = nullptr;
    int stream_ = -1;
    double startSec_ = 0;
    std::int64_t discard_ = 0;
    bool positioned_ = false, eofSent_ = false, ended_ = false;
};

std::int64_t toSamples(MediaTime t) { return checkedTicks(t.seconds() * AudioMixer::sampleRate); }

// Points into the composition and mix that Impl owns, so neither may change after construction.
// `source` is null until a read reaches the segment, and again once it is finished.
struct PlacedSegment {
    const AudioSegment* segment;
    const VolumeCurve* volume;  // null: level 1
    std::int64_t begin, end;    // output samples
    std::unique_ptr<SegmentSource> source;
    bool done = false;
    bool unreadable = false;  // said once, then silent for good
};

}  // namespace

struct AudioMixer::Impl {
    AudioComposition composition;
    std::vector<AudioMixInputParameters> mix;
    std::vector<PlacedSegment> placed;
    std::int64_t length = 0;
    std::int64_t position = 0;
    std::vector<float> segL, segR;
    std::vector<std::pair<fs::path, std::string>> unreadable;
};

// The pointers are taken from the copies in Impl, not from the arguments, which may be gone by the
// first read. If several parameters name one track, the last wins.
AudioMixer::AudioMixer(const AudioComposition& composition, const std::vector<AudioMixInputParameters>& mix)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.composition = composition;
    m.mix = mix;
    for (const auto& track : m.composition.tracks()) {
        const VolumeCurve* curve = nullptr;
        for (const auto& p : m.mix)
            if (p.trackID == track.trackID) curve = &p.volume;
        for (const auto& s : track.segments) {
            std::int64_t begin = toSamples(s.at);
            m.placed.push_back({&s, curve, begin, begin + toSamples(s.duration), nullptr});
            m.length = std::max(m.length, m.placed.back().end);
        }
    }
}

AudioMixer::~AudioMixer() = default;

std::int64_t AudioMixer::length() const { return impl_->length; }
const std::vector<std::pair<fs::path, std::string>>& AudioMixer::unreadable() const { return impl_->unreadable; }
std::int64_t AudioMixer::position() const { return impl_->position; }

// `done` is worked out anew, so jumping back revives finished segments. `unreadable` is left set,
// so a file that failed is not tried again.
void AudioMixer::seek(std::int64_t sample) {
    Impl& m = *impl_;
    m.position = std::max<std::int64_t>(0, sample);
    for (auto& p : m.placed) {
        p.source.reset();
        p.done = p.end <= m.position;
    }
}

void AudioMixer::read(int n, float* L, float* R) {
    Impl& m = *impl_;
    std::fill(L, L + n, 0.0f);
    std::fill(R, R + n, 0.0f);
    if (m.segL.size() < std::size_t(n)) {
        m.segL.resize(std::size_t(n));
        m.segR.resize(std::size_t(n));
    }
    const std::int64_t pos = m.position;
    for (auto& p : m.placed) {
        // Ranges are half open: a segment that ends exactly at `pos`, or begins exactly at `pos +
        // n`, has no sample in this block.
        if (p.done || p.unreadable || p.end <= pos || p.begin >= pos + n) continue;
        // The overlap of block and segment. With `pos` 48000, `n` 1024 and a segment beginning at
        // 48500, samples 48500 to 49024 are pulled, 524 of them, and land from index 500 on.
        std::int64_t from = std::max(pos, p.begin), to = std::min(pos + n, p.end);
        if (!p.source) {
            // Zero when playback runs into the segment's start; after a seek into its middle, the
            // distance already passed, so the sound stays aligned with the timeline.
            double offset = double(from - p.begin) / sampleRate;
            try {
                p.source = std::make_unique<SegmentSource>(p.segment->source, p.segment->sourceStart.seconds() + offset);
            } catch (const Failure& f) {
                p.unreadable = true;
                reportUnreadableFile(p.segment->source, "sound", f.message());
                // Several segments may play the same file. Each is marked and reported by itself,
                // but the list names the file once, with its first failure.
                const bool known = std::any_of(m.unreadable.begin(), m.unreadable.end(),
                                               [&](const auto& u) { return u.first == p.segment->source; });
                if (!known) m.unreadable.emplace_back(p.segment->source, f.message());
                continue;
            }
        }
        int count = int(to - from);
        p.source->pull(count, m.segL.data(), m.segR.data());
        for (int k = 0; k < count; ++k) {
            std::int64_t sample = from + k;
            // The curve is asked at the time on the composition's timeline, not within the
            // segment, and for each sample, so ramps have no steps at block borders.
            float g = p.volume ? p.volume->level(double(sample) / sampleRate) : 1.0f;
            L[sample - pos] += m.segL[std::size_t(k)] * g;
            R[sample - pos] += m.segR[std::size_t(k)] * g;
        }
        // Frees the decoder as soon as the last sample is mixed rather than at the next seek or
        // destruction.
        if (to == p.end) {
            p.source.reset();
            p.done = true;
        }
    }
    m.position += n;
}

}  // namespace klipo
