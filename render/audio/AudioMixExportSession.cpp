/*
 * Runs two kinds of export through a worker: one mixes the tracks and encodes them as AAC, the
 * other copies a finished picture track and an optional sound track into one movie without
 * encoding again. Both add their streams, open the output, write packets and close with the
 * trailer, and that order is required by the muxer. Errors and stop requests leave either job as a
 * thrown Failure.
 */
#include "render/audio/AudioMixExportSession.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/support/Failure.hpp"
#include "render/audio/AudioMixer.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// Called once per audio frame or copied packet, so a stop takes effect between two writes.
void stopWhenAsked(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Failure("The export was stopped.");
}

void renderMix(const AudioComposition& composition, const std::vector<AudioMixInputParameters>& mix,
               const fs::path& path, const std::stop_token& stop,
               std::vector<std::pair<fs::path, std::string>>& unreadable) {
    AudioMixer mixer(composition, mix);
    struct Collect {
        AudioMixer& mixer;
        std::vector<std::pair<fs::path, std::string>>& into;
        // The destructor hands over the list on every way out, a thrown Failure included. Being
        // declared after the mixer, this object is destroyed first and can still read it.
        ~Collect() { into = mixer.unreadable(); }
    } collect{mixer, unreadable};
    const std::int64_t total = mixer.length();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw Failure("No AAC encoder.");
    ff::Output out = ff::makeOutput(path, "ipod");
    ff::Codec enc(avcodec_alloc_context3(codec));
    AVCodecContext* c = enc.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = AudioMixer::sampleRate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    c->bit_rate = 192000;
    c->time_base = AVRational{1, AudioMixer::sampleRate};
    // Such containers keep the codec's setup in their header instead of in the packets. The flag
    // has to be set before the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) throw Failure(ff::errorText(rc));
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st) throw Failure("Out of memory.");
    // Copied only after avcodec_open2, which fills in the setup data the muxer needs.
    avcodec_parameters_from_context(st->codecpar, c);
    st->time_base = c->time_base;
    AVDictionary* opts = nullptr;
    // Moves the index to the front of the file, so playback can begin before all of it has been
    // read.
    av_dict_set(&opts, "movflags", "+faststart", 0);
    rc = ff::openOutputFile(out.get(), path, &opts);
    // Freed before the result is checked, so that a failure does not leak the entries left in it.
    av_dict_free(&opts);
    if (rc < 0) throw Failure(ff::errorText(rc));

    ff::Packet packet = ff::makePacket();
    // Takes every packet the encoder has ready. EAGAIN means it wants another frame first, and EOF
    // that it has been flushed.
    auto drain = [&] {
        for (;;) {
            int r = avcodec_receive_packet(c, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw Failure(ff::errorText(r));
            // The muxer may have replaced the stream's time base when the output was opened, so
            // the two can differ.
            av_packet_rescale_ts(packet.get(), c->time_base, st->time_base);
            packet->stream_index = st->index;
            r = av_interleaved_write_frame(out.get(), packet.get());
            if (r < 0) throw Failure(ff::errorText(r));
        }
    };

    // The encoder sets its frame size on opening; 1024 serves when it names none.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    ff::Frame frame = ff::makeFrame();
    for (std::int64_t pos = 0; pos < total; pos += frameSize) {
        stopWhenAsked(stop);
        // With 2500 samples and frames of 1024, the reads are 1024, 1024 and 452; only the last
        // frame may be short.
        int n = int(std::min<std::int64_t>(frameSize, total - pos));
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&frame->ch_layout, &stereo);
        frame->sample_rate = c->sample_rate;
        // Each round gets a fresh buffer because the encoder may still hold a reference to the
        // previous one.
        rc = av_frame_get_buffer(frame.get(), 0);
        if (rc < 0) throw Failure(ff::errorText(rc));
        mixer.read(n, reinterpret_cast<float*>(frame->data[0]), reinterpret_cast<float*>(frame->data[1]));
        // The codec's time base is one sample, so the position serves directly as the timestamp.
        frame->pts = pos;
        rc = avcodec_send_frame(c, frame.get());
        av_frame_unref(frame.get());
        if (rc < 0) throw Failure(ff::errorText(rc));
        drain();
    }
    // A null frame starts the flush. The encoder holds samples back, and without this second drain
    // the end of the sound would be lost.
    avcodec_send_frame(c, nullptr);
    drain();
    rc = av_write_trailer(out.get());
    if (rc < 0) throw Failure(ff::errorText(rc));
}

bool isProRes(const AVStream* s) { return s->codecpar->codec_id == AV_CODEC_ID_PRORES; }

void remux(const fs::path& visual, const std::optional<fs::path>& audio, const fs::path& output, bool quickTime,
           const std::stop_token& stop) {
    ff::Input vin = ff::openInput(visual);
    int vi = av_find_best_stream(vin.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) throw Failure("The rendered visual file has no video track.");
    AVStream* vs = vin->streams[vi];
    ff::Input ain;
    int ai = -1;
    if (audio) {
        ain = ff::openInput(*audio);
        ai = av_find_best_stream(ain.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    // ProRes goes into a QuickTime file even when mp4 was asked for, as the mp4 muxer does not
    // take it.
    const bool mov = quickTime || isProRes(vs);
    ff::Output out = ff::makeOutput(output, mov ? "mov" : "mp4");

    auto addCopy = [&](const AVStream* in) {
        AVStream* s = avformat_new_stream(out.get(), nullptr);
        if (!s) throw Failure("Out of memory.");
        int rc = avcodec_parameters_copy(s->codecpar, in->codecpar);
        if (rc < 0) throw Failure(ff::errorText(rc));
        s->time_base = in->time_base;
        s->avg_frame_rate = in->avg_frame_rate;
        return s;
    };
    AVStream* vout = addCopy(vs);
    AVStream* aout = ai >= 0 ? addCopy(ain->streams[ai]) : nullptr;
    // Zero lets the muxer choose a tag that suits the new container, while the picture track keeps
    // the one copied from its source.
    if (aout) aout->codecpar->codec_tag = 0;

    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "+faststart+write_colr", 0);
    // Keeping the source's timescale, such as 600 for a time base of 1/600, spares the picture's
    // timestamps from rounding.
    av_dict_set(&opts, "video_track_timescale", std::to_string(vs->time_base.den).c_str(), 0);
    int rc = ff::openOutputFile(out.get(), output, &opts);
    av_dict_free(&opts);
    if (rc < 0) throw Failure(ff::errorText(rc));

    // The movie's length: its video track's duration, else the container's.
    double videoEnd = vs->duration != AV_NOPTS_VALUE ? double(vs->duration) * av_q2d(vs->time_base)
                                                     : double(vin->duration) / AV_TIME_BASE;

    // Interleave by decode time so the muxer never buffers a whole track.
    ff::Packet vp = ff::makePacket(), ap = ff::makePacket();
    // Reads on to the next packet of one stream. Packets of other streams are released first,
    // since av_read_frame does not free what the packet still holds.
    auto nextOf = [](AVFormatContext* in, int index, AVPacket* p) {
        for (;;) {
            if (av_read_frame(in, p) < 0) return false;
            if (p->stream_index == index) return true;
            av_packet_unref(p);
        }
    };
    bool haveV = nextOf(vin.get(), vi, vp.get());
    bool haveA = aout && nextOf(ain.get(), ai, ap.get());
    auto seconds = [](const AVPacket* p, const AVStream* s) {
        // Falls back to the presentation time, and then to 0, which lets a packet without any time
        // go out early.
        std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        return t == AV_NOPTS_VALUE ? 0.0 : double(t) * av_q2d(s->time_base);
    };
    while (haveV || haveA) {
        stopWhenAsked(stop);
        // With video at 0.50 s and sound at 0.48 s the sound goes first; on a tie the video does.
        bool takeVideo = haveV && (!haveA || seconds(vp.get(), vs) <= seconds(ap.get(), ain->streams[ai]));
        if (takeVideo) {
            av_packet_rescale_ts(vp.get(), vs->time_base, vout->time_base);
            vp->stream_index = vout->index;
            // The byte position belonged to the input file and means nothing in the output.
            vp->pos = -1;
            rc = av_interleaved_write_frame(out.get(), vp.get());
            if (rc < 0) throw Failure(ff::errorText(rc));
            haveV = nextOf(vin.get(), vi, vp.get());
        } else {
            const AVStream* as = ain->streams[ai];
            std::int64_t pts = ap->pts != AV_NOPTS_VALUE ? ap->pts : ap->dts;
            // Sound is cut at whole packets because nothing is decoded. If the picture ends at 2.0
            // s, a packet starting at 1.99 s is still written in full, and one starting at 2.0 s
            // ends the sound.
            if (pts != AV_NOPTS_VALUE && double(pts) * av_q2d(as->time_base) >= videoEnd) {
                av_packet_unref(ap.get());
                haveA = false;  // the rest lies after the movie's end
                continue;
            }
            av_packet_rescale_ts(ap.get(), as->time_base, aout->time_base);
            ap->stream_index = aout->index;
            ap->pos = -1;
            rc = av_interleaved_write_frame(out.get(), ap.get());
            if (rc < 0) throw Failure(ff::errorText(rc));
            haveA = nextOf(ain.get(), ai, ap.get());
        }
    }
    rc = av_write_trailer(out.get());
    if (rc < 0) throw Failure(ff::errorText(rc));
}

}  // namespace

AudioMixExportSession::AudioMixExportSession(const AudioComposition& composition,
                                             std::vector<AudioMixInputParameters> mix, std::stop_token stop)
    : composition_(composition), mix_(std::move(mix)), stop_(std::move(stop)) {}

void AudioMixExportSession::exportAsynchronously(std::function<void()> completion) {
    // The job reads outputURL and fills unreadable_ through this, so the path must be set before
    // the call and the session must stay alive while the job runs.
    worker_.start([this] { renderMix(composition_, mix_, outputURL, stop_, unreadable_); }, std::move(completion));
}

PassthroughExportSession::PassthroughExportSession(fs::path visual, std::optional<fs::path> audio,
                                                   std::stop_token stop)
    : visual_(std::move(visual)), audio_(std::move(audio)), stop_(std::move(stop)) {}

void PassthroughExportSession::exportAsynchronously(std::function<void()> completion) {
    // outputURL and outputFileType are read when the job runs, not when it is queued, so both must
    // be set beforehand and left unchanged.
    worker_.start(
        [this] { remux(visual_, audio_, outputURL, outputFileType == ExportFileType::quickTimeMovie, stop_); },
        std::move(completion));
}

}  // namespace klipo
