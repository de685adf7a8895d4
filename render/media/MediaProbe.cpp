/*
 * Reads a media file's stream headers into one summary, offered either throwing or as an optional.
 * Track lengths are gathered first, the overall length is taken from them, and tracks that gave
 * none are then filled from it, so the closing steps must stay in this order.
 */
#include "render/media/MediaProbe.hpp"

#include <algorithm>

#include "core/support/Failure.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

std::optional<MediaInfo> MediaProbe::probe(const std::filesystem::path& path) {
    try {
        return read(path);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

MediaInfo MediaProbe::read(const std::filesystem::path& path) {
    ff::Input input = ff::openInput(path);
    MediaInfo info;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art is no video
        // A track counts in its own time base: 90000 ticks of 1/90000 are 1.0 s. An unset duration
        // becomes 0, which cannot win the maximum below.
        double d = st->duration != AV_NOPTS_VALUE ? double(st->duration) * av_q2d(st->time_base) : 0.0;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Both tests must come before hasVideo is set, so that later video tracks can only
            // lengthen the duration.
            if (!info.hasVideo && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                info.videoFrameRate = av_q2d(st->avg_frame_rate);
            if (!info.hasVideo) {
                info.videoWidth = st->codecpar->width;
                info.videoHeight = st->codecpar->height;
            }
            info.hasVideo = true;
            info.videoDurationSec = std::max(info.videoDurationSec, d);
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.hasAudio = true;
            info.audioDurationSec = std::max(info.audioDurationSec, d);
        }
    }
    info.durationSec = std::max(info.videoDurationSec, info.audioDurationSec);
    if (info.durationSec <= 0 && input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.durationSec = double(input->duration) / AV_TIME_BASE;
    if (info.hasVideo && info.videoDurationSec <= 0) info.videoDurationSec = info.durationSec;
    if (info.hasAudio && info.audioDurationSec <= 0) info.audioDurationSec = info.durationSec;
    return info;
}

}  // namespace klipo
