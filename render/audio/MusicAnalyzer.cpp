/*
 * Turns a music file into tempo, beat grid, drop, sections and onsets. The file is first decoded
 * whole into mono samples at one fixed rate. An onset novelty curve taken from them then drives
 * tempo, beat phase and onsets, while loudness gives the drop and the sections. The steps depend
 * on each other in that order, and input without a usable tempo gives a result that holds just its
 * duration.
 */
#include "render/audio/MusicAnalyzer.hpp"

#include <algorithm>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/audio/MusicAnalyzerStages.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// The answer for input that is too short, silent or without a tempo: the other fields keep their
// defaults, and nothing is thrown.
BeatAnalysis emptyAnalysis(double durationSec) {
    BeatAnalysis a;
    a.durationSec = durationSec;
    return a;
}

// Mono at the analysis rate, every input channel weighted equally (the
// resampler's own down-mix would weight a stereo pair by √½ each).
ff::ChunkedResampler monoResampler(const AVCodecContext* decoder) {
    AVChannelLayout in;
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &decoder->ch_layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, MusicAnalyzer::sampleRate, &in,
                                 decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    // Read before the uninit below, which clears the layout and its channel count.
    int channels = in.nb_channels;
    av_channel_layout_uninit(&in);
    if (rc < 0 || !raw) throw Failure(ff::errorText(rc < 0 ? rc : AVERROR(ENOMEM)));
    // Owns the context from here on, so the throws below free it.
    ff::Swr swr(raw);
    if (channels < 1) throw Failure(ff::errorText(AVERROR(EINVAL)));
    // One output row with a weight per input channel: stereo gets 0.5 each, so 0.8 and 0.4 mix to
    // 0.6. The weights add up to 1, so the mix cannot exceed the loudest channel. The matrix must
    // be set before swr_init, which otherwise builds its own.
    std::vector<double> matrix(std::size_t(channels), 1.0 / channels);
    rc = swr_set_matrix(raw, matrix.data(), channels);
    if (rc >= 0) rc = swr_init(raw);
    if (rc < 0) throw Failure(ff::errorText(rc));
    return ff::ChunkedResampler(std::move(swr), AV_SAMPLE_FMT_FLT, 1);
}

}  // namespace

// Decodes the first audio stream in file order. Damaged input throws with the file's name in the
// message, and so does a track longer than the limit; a shortened result is never returned.
std::vector<float> MusicAnalysis::decodeMono(const fs::path& url, double maxDurationSec) {
    constexpr int sampleRate = MusicAnalyzer::sampleRate;
    const std::string name = url.filename().string();
    ff::Input input = ff::openInput(url);
    int stream = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = int(i);
            break;
        }
    }
    if (stream < 0) throw Failure("No audio track in " + name + ".");
    // Lets the demuxer drop packets of the other streams, such as video or cover art, instead of
    // handing them out.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;

    ff::Codec decoder;
    ff::ChunkedResampler resampler;
    try {
        ff::checkSampleRate(input->streams[stream]->codecpar->sample_rate);
        decoder = ff::openDecoder(input->streams[stream], 1);
        resampler = monoResampler(decoder.get());
    } catch (const Failure& f) {
        throw Failure("Could not decode " + name + ": " + f.message() + ".");
    }

    const std::size_t maxSamples = std::size_t(maxDurationSec * sampleRate);
    std::vector<float> samples;
    // The container gives its duration in microseconds, so 2,000,000 means 2 s. It is just a hint
    // for the allocation: the cap keeps an exaggerated one from reserving more than the limit, and
    // the 4096 extra samples absorb a slight underestimate.
    if (input->duration > 0)
        samples.reserve(std::min(maxSamples, std::size_t(double(input->duration) / AV_TIME_BASE * sampleRate) + 4096));
    auto failed = [&](int rc) { return Failure("Audio decode failed for " + name + ": " + ff::errorText(rc) + "."); };
    // Appends what the resampler gives for `frame` (null drains it).
    auto convert = [&](const AVFrame* frame) {
        int rc = resampler.convert(frame, [&](std::uint8_t* const* planes, int count) {
            const auto* block = reinterpret_cast<const float*>(planes[0]);
            samples.insert(samples.end(), block, block + count);
            // Checked after every chunk, since the declared duration may be absent or wrong;
            // decoding stops soon after the limit is passed. Exactly `maxSamples` is still
            // accepted.
            if (samples.size() > maxSamples) throw Failure("Audio too long to analyse: " + name + ".");
        });
        if (rc < 0) throw failed(rc);
    };

    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    // Takes out all frames that are ready. It runs after every packet, because a decoder with
    // undelivered frames may refuse the next one.
    auto drainDecoder = [&] {
        for (;;) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw failed(rc);
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) throw failed(rc);
        if (packet->stream_index == stream) {
            rc = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) throw failed(rc);
            drainDecoder();
        } else {
            av_packet_unref(packet.get());
        }
    }
    // The order matters: the null packet releases the decoder's delayed frames, these pass through
    // the resampler, and only then is the resampler drained. Draining it earlier would put its
    // tail before the last frames.
    avcodec_send_packet(decoder.get(), nullptr);
    drainDecoder();
    convert(nullptr);
    return samples;
}

BeatAnalysis MusicAnalyzer::analyze(const fs::path& url) {
    return analyze(MusicAnalysis::decodeMono(url, maxDurationSec), sampleRate);
}

BeatAnalysis MusicAnalyzer::analyze(std::span<const float> samples, double rate) {
    using namespace MusicAnalysis;
    // Written as a negation so that NaN is turned away along with zero and negative rates, before
    // the division below.
    if (!(rate > 0)) return emptyAnalysis(0);
    const double durationSec = double(samples.size()) / rate;
    if (durationSec < 3.0) return emptyAnalysis(durationSec);

    std::vector<double> novelty = onsetNovelty(samples, rate);
    // A curve with no peak above 1e-9, as silence gives, has no onsets to measure a tempo from.
    if (novelty.empty() || !(*std::max_element(novelty.begin(), novelty.end()) > 1e-9))
        return emptyAnalysis(durationSec);
    const double frameRate = rate / hopSize;
    std::optional<Tempo> tempo = estimateTempo(novelty, frameRate);
    if (!tempo) return emptyAnalysis(durationSec);

    BeatAnalysis a;
    a.durationSec = durationSec;
    a.bpm = tempo->bpm;
    a.confidence = tempo->confidence;
    a.alternativeBpm = tempo->alternativeBpm;
    // Novelty frames per beat: at 100 frames a second and 120 bpm, 100 × 60 / 120 = 50.
    double periodFrames = frameRate * 60 / tempo->bpm;
    // The phase that fits the whole grid is then moved to a novelty peak, so the first beat sits
    // on an actual onset. The beat count below starts from this adjusted time.
    double phase = snapToNoveltyPeak(beatPhaseFrames(novelty, periodFrames), novelty, frameRate);
    a.firstBeatSec = frameTime(phase, rate);
    a.beatCount = beatCount(a.firstBeatSec, a.bpm, durationSec);

    Loudness level = loudness(samples, rate);
    a.dropSec = level.dropSec;
    // The drop is moved onto the beat grid only if the grid has a beat; otherwise the time found
    // from loudness stands.
    if (level.dropSec && a.beatCount >= 1)
        a.dropSec = dropOnBeatGrid(*level.dropSec, a.firstBeatSec, a.bpm, a.beatCount);
    a.sections = std::move(level.sections);
    a.onsetsSec = pickOnsets(novelty, frameRate, rate);
    return a;
}

}  // namespace klipo
