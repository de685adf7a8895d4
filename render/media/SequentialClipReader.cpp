/*
 * Turns a time in a clip window into a picture by two routes: a forward decoder that keeps the
 * newest frame at or before the wanted time, and a second decoder that fetches single key frames
 * during scrubbing. A request tries the key frame route first if it may, then repositions the
 * forward decoder after a step back or a long jump, then advances it. A scan of packet times, made
 * on demand and kept, tells both routes where the key frames lie. The sequence class runs the same
 * range decoder straight through one window.
 */
#include "render/media/SequentialClipReader.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/NumberText.hpp"
#include "core/support/TimeTicks.hpp"
#include "render/image/UnreadableFiles.hpp"
#include "render/media/FFmpegCommon.hpp"
#include "render/media/FrameConversion.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Callers reach a frame's time by sums and differences of doubles (global
// time − layer start, trim start + clip time) that can land a hair below it;
// a microsecond is far below any frame interval.
constexpr double frameTimeSlack = 1e-6;

// By division, so a time equal to i ÷ fps as a rational is the very double
// the caller computes as i / fps.
double seconds(std::int64_t ts, AVRational tb) { return double(ts * tb.num) / double(tb.den); }

using ff::BGRAConverter;

// A decoded picture, converted to BGRA only when someone looks at it: a
// forward skip passes over frames without converting them.
struct Picture {
    ff::Frame raw;
    PixelImage image;

    // The first call converts and lets the decoded frame go; later calls return the same image.
    PixelImage get(BGRAConverter& converter) {
        if (!image && raw) {
            image = converter.convert(raw.get());
            raw.reset();
        }
        return image;
    }
};

// Copies share one picture, so a conversion made through one serves them all.
struct Timed {
    std::shared_ptr<Picture> picture;
    double ptsSec = 0;
};

// One pass of decoding over a time range: positions at the key frame at or
// before the range start, then delivers the frame showing at the start and
// every later frame before the range end, in presentation order.
class RangeDecoder {
public:
    explicit RangeDecoder(const fs::path& path) {
        input_ = ff::openInput(path);
        stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw Failure("No video track in " + path.filename().string() + ".");
        threads_ = ff::DecoderThreads::take();
        decoder_ = ff::openDecoder(input_->streams[stream_], threads_.count());
        packet_ = ff::makePacket();
        timeBase_ = input_->streams[stream_]->time_base;
    }

    // May be called again at any point, even after the end was reached, because it clears every
    // trace of the previous range.
    void setRange(double startSec, double endSec) {
        start_ = startSec;
        end_ = endSec;
        held_.reset();
        queued_.reset();
        startPassed_ = false;
        done_ = false;
        eofSent_ = false;
        // Rounded down so the seek target is not later than the start: 2.5 s in a time base of
        // 1/600 is tick 1500.
        const std::int64_t ts = checkedTicks(std::max(startSec, 0.0) * timeBase_.den / timeBase_.num, TickRounding::down);
        av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
        // Without the flush, frames from the old position would still come out, and a decoder
        // drained at the end of the file would refuse new packets.
        avcodec_flush_buffers(decoder_.get());
    }

    // Frames at or before the start replace each other in held_, so the last of them is the one
    // showing at the start. Only a later frame, or the end of the file, proves that; the later
    // frame then waits in queued_ for the next call. With a start of 1.00 and frames at 0.92, 0.96
    // and 1.04, the calls give 0.96, then 1.04.
    std::optional<Timed> next() {
        if (done_) return std::nullopt;
        for (;;) {
            std::optional<Timed> f;
            if (queued_) {
                f = std::move(queued_);
                queued_.reset();
            } else {
                f = decodeOne();
            }
            if (!f) {
                done_ = true;
                // The file ended before any frame passed the start, so its last frame is still
                // showing there and is delivered once.
                if (held_) return take(held_);
                return std::nullopt;
            }
            if (!startPassed_) {
                if (f->ptsSec <= start_ + 1e-6) {
                    held_ = std::move(f);
                    continue;
                }
                startPassed_ = true;
                if (held_) {
                    queued_ = std::move(f);
                    return take(held_);
                }
            }
            // The end is exclusive, with a tolerance for rounding. A held frame is given out
            // without this test.
            if (f->ptsSec >= end_ - 1e-9) {
                done_ = true;
                return std::nullopt;
            }
            return f;
        }
    }

private:
    static std::optional<Timed> take(std::optional<Timed>& slot) {
        std::optional<Timed> out = std::move(slot);
        // Moving from an optional leaves it engaged, so the slot has to be emptied explicitly.
        slot.reset();
        return out;
    }

    // Asks the decoder for a frame first and feeds it a packet only when it wants more input,
    // since one packet need not yield one frame. Gives none at the end or on a decoder error.
    std::optional<Timed> decodeOne() {
        for (;;) {
            ff::Frame frame = ff::makeFrame();
            int rc = avcodec_receive_frame(decoder_.get(), frame.get());
            if (rc == 0) {
                if (frame->chroma_location == AVCHROMA_LOC_UNSPECIFIED)
                    frame->chroma_location = ff::defaultChromaLocation(decoder_->codec_id);
                std::int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                auto picture = std::make_shared<Picture>();
                double pts = ts == AV_NOPTS_VALUE ? 0.0 : seconds(ts, timeBase_);
                picture->raw = std::move(frame);
                return Timed{std::move(picture), pts};
            }
            if (rc != AVERROR(EAGAIN) || eofSent_) return std::nullopt;
            rc = av_read_frame(input_.get(), packet_.get());
            if (rc < 0) {
                // The null packet starts draining, which brings out the frames the decoder still
                // holds back for reordering. A read error is treated like the end of the file.
                avcodec_send_packet(decoder_.get(), nullptr);
                eofSent_ = true;
                continue;
            }
            if (packet_->stream_index == stream_) {
                rc = avcodec_send_packet(decoder_.get(), packet_.get());
                // Corrupt data costs only its own packet; decoding goes on with the next one.
                // Other send errors end the pass.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet_.get());
                    return std::nullopt;
                }
            }
            av_packet_unref(packet_.get());
        }
    }

    ff::Input input_;
    // Declared before decoder_, so it is destroyed after the decoder that was opened with its
    // count.
    ff::DecoderThreads threads_;
    ff::Codec decoder_;
    ff::Packet packet_;
    int stream_ = -1;
    AVRational timeBase_{1, 600};
    double start_ = 0, end_ = infinity;
    std::optional<Timed> held_, queued_;
    bool startPassed_ = false, done_ = false, eofSent_ = false;
};

// One packet of the video track: its time, and whether decoding can start there.
struct Sample {
    double ptsSec;
    bool sync;
};

}  // namespace

struct SequentialClipReader::Impl {
    fs::path url;
    double trimStartSec;
    std::optional<double> trimEndSec;
    bool holdLastFrame;

    std::unique_ptr<RangeDecoder> reader;
    std::unique_ptr<RangeDecoder> spare;  // the last closed sequential decoder
    std::optional<std::vector<Sample>> sampleMap;
    // Separate from reader, so fetching key frames does not disturb the forward position.
    std::unique_ptr<RangeDecoder> raReader;
    bool raFailed = false;
    // The map index of the key frame held in raImage; scrubbing within the same group of frames
    // returns that image without decoding.
    long raSyncIdx = -1;
    PixelImage raImage;
    // Set once a key frame was shown from the scrub route: current then no longer matches the
    // forward decoder's position, which must be set anew before its next use.
    bool needsRewind = false;
    // Where open() starts decoding; unset means the trim start.
    std::optional<double> openAtSec;
    // The newest frame reached at or before the wanted time.
    std::optional<Timed> current;
    // The first frame decoded beyond the wanted time, kept because the decoder cannot step back to
    // give it again.
    std::optional<Timed> pending;
    bool finished = false;
    // Never cleared, so a file that failed to open is not tried again on each request.
    bool openFailed = false;
    // Minus infinity makes a first approximate request count as a long jump, and no first request
    // count as a step back.
    double lastWanted = -infinity;
    double rapidPtsSec = 0;
    BGRAConverter converter;
    Counters counters;

    double endOrInfinity() const { return trimEndSec.value_or(infinity); }

    void open() {
        double start = std::max(trimStartSec, std::min(openAtSec.value_or(trimStartSec), endOrInfinity()));
        ++counters.sequentialOpens;
        // A closed decoder is positioned anew rather than reopened: opening
        // reads the container's index and probes the stream every time.
        std::unique_ptr<RangeDecoder> d = spare ? std::move(spare) : std::make_unique<RangeDecoder>(url);
        d->setRange(start, endOrInfinity());
        reader = std::move(d);
    }

    std::optional<Timed> readOne() {
        if (!reader) return std::nullopt;
        auto f = reader->next();
        if (f) ++counters.decodedFrames;
        return f;
    }

    void close() {
        if (reader) spare = std::move(reader);
    }

    // Leaves current in place, so the last picture can still be shown after the end.
    void drain() {
        close();
        finished = true;
    }

    // Moves current to the newest frame at or before the target and parks the first later one in
    // pending. With frames at 0.96, 1.00 and 1.04 and a target of 1.00, current becomes 1.00 and
    // pending 1.04. Gives false only when the decode budget ran out first; current is then the
    // furthest frame reached, and the next call goes on from there.
    bool advance(double target, long maxDecodes) {
        if (finished) return true;
        long decodes = 0;
        for (;;) {
            if (pending) {
                if (pending->ptsSec > target) return true;
                current = std::move(pending);
                pending.reset();
                if (finished) return true;
                continue;
            }
            if (decodes >= maxDecodes) return false;
            auto f = readOne();
            ++decodes;
            if (!f) {
                drain();
                return true;
            }
            if (f->ptsSec > target) {
                pending = std::move(f);
                return true;
            }
            current = std::move(f);
        }
    }

    // Needs a sorted, non-empty map. For times 0, 0.04 and 0.08 and t = 0.05, the search stops at
    // index 2 and the result is 1; a time before the first sample gives 0.
    static long lastIndexAtMost(const std::vector<Sample>& map, double t) {
        auto it = std::upper_bound(map.begin(), map.end(), t, [](double v, const Sample& s) { return v < s.ptsSec; });
        return it == map.begin() ? 0 : long(it - map.begin()) - 1;
    }

    // Falls back to index 0 when no key frame is marked up to i.
    static long syncAtOrBefore(const std::vector<Sample>& map, long i) {
        for (long k = i; k >= 0; --k)
            if (map[std::size_t(k)].sync) return k;
        return 0;
    }

    // A scan that failed leaves the map unset, so the next call scans again; an empty map is kept,
    // and callers must test for it.
    const std::vector<Sample>* takeSampleMap() {
        if (sampleMap) return &*sampleMap;
        buildSampleMap();
        return sampleMap ? &*sampleMap : nullptr;
    }

    // Reads packets without decoding them, through an input of its own so that open decoders keep
    // their positions.
    void buildSampleMap() {
        auto started = std::chrono::steady_clock::now();
        ++counters.sampleMapBuilds;
        try {
            ff::Input in = ff::openInput(url);
            int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (vi >= 0) {
                AVRational tb = in->streams[vi]->time_base;
                std::vector<Sample> map;
                ff::Packet pkt = ff::makePacket();
                while (av_read_frame(in.get(), pkt.get()) >= 0) {
                    if (pkt->stream_index == vi) {
                        std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                        if (ts != AV_NOPTS_VALUE) map.push_back({seconds(ts, tb), (pkt->flags & AV_PKT_FLAG_KEY) != 0});
                    }
                    av_packet_unref(pkt.get());
                }
                // Packets arrive in decoding order, where reordered frames have times that go back
                // and forth, but the binary search needs them ascending.
                std::stable_sort(map.begin(), map.end(),
                                 [](const Sample& a, const Sample& b) { return a.ptsSec < b.ptsSec; });
                sampleMap = std::move(map);
            }
        } catch (const Failure&) {
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ScrubLog::info("preview", "sampleMap " + url.filename().string() + " built=" + std::to_string(ms.count()) +
                                      "ms samples=" + std::to_string(sampleMap ? long(sampleMap->size()) : -1L));
    }

    // Only chooses the new start; the decoder is positioned by the next open(). With key frames at
    // 0 and 2 s, t = 3.1 starts at 2 s. keepHold retains the current picture in case nothing
    // better is decoded.
    void rewind(double t, bool keepHold) {
        close();
        if (!keepHold) current.reset();
        // A pending frame came from the closed decoder's old position; kept
        // after a scrub back, it would stop the next exact request early.
        pending.reset();
        finished = false;
        const std::vector<Sample>* map = takeSampleMap();
        if (map && !map->empty()) {
            long i = syncAtOrBefore(*map, lastIndexAtMost(*map, t + 0.001));
            openAtSec = std::max(trimStartSec, std::min((*map)[std::size_t(i)].ptsSec, t));
        } else {
            // Without a map the start is a guess a little before t, which request() checks and
            // moves further back if needed.
            openAtSec = std::max(trimStartSec, t - 0.25);
        }
    }

    // Gives the key frame at or before t, or nothing, in which case the caller falls back to
    // forward decoding.
    PixelImage rapidFrame(double t) {
        const std::vector<Sample>* map = takeSampleMap();
        if (!map || map->empty()) return nullptr;
        double target = std::min(t, map->back().ptsSec) + 0.001;
        long key = syncAtOrBefore(*map, lastIndexAtMost(*map, target));
        if (key == raSyncIdx && raImage) return raImage;
        double start = (*map)[std::size_t(key)].ptsSec;
        double next = std::size_t(key) + 1 < map->size() ? (*map)[std::size_t(key) + 1].ptsSec : start + 0.04;
        // The range ends halfway to the next sample, so it covers the key frame alone: 2.00 with a
        // neighbour at 2.04 gives 2.00 to 2.02.
        double duration = std::max((next - start) / 2, 0.001);
        if (raReader && !raFailed) {
            raReader->setRange(start, start + duration);
        } else {
            try {
                auto d = std::make_unique<RangeDecoder>(url);
                d->setRange(start, start + duration);
                raReader = std::move(d);
                raFailed = false;
            } catch (const Failure&) {
                return nullptr;
            }
        }
        auto f = raReader->next();
        if (!f) return nullptr;
        PixelImage image = f->picture->get(converter);
        if (!image) {
            // Makes the next request build a new decoder instead of reusing this one.
            raFailed = true;
            return nullptr;
        }
        ++counters.randomAccessDecodes;
        raSyncIdx = key;
        raImage = image;
        rapidPtsSec = start;
        return image;
    }

    PixelImage imageOf(const std::optional<Timed>& t) { return t ? t->picture->get(converter) : nullptr; }

    // Sets the position first, then decodes; the loop repeats only when a guessed start proved too
    // late.
    PixelImage request(double c, bool approximate) {
        if (openFailed) return nullptr;
        if (!(c >= 0)) c = 0;  // negative or not a number
        double wanted = trimStartSec + c;
        bool beforeEnd = trimEndSec ? wanted < *trimEndSec : std::isfinite(wanted);

        // Small forward steps stay with the forward decoder. After 1.00 s, a request for 1.30
        // decodes on, while 1.40 or 0.90 asks for a key frame. Once on key frames, needsRewind
        // keeps approximate requests there until an exact one comes or no key frame is found.
        if (approximate && beforeEnd && (wanted + 0.001 < lastWanted || wanted - lastWanted > 0.35 || needsRewind)) {
            if (PixelImage image = rapidFrame(wanted)) {
                lastWanted = wanted;
                auto picture = std::make_shared<Picture>();
                picture->image = image;
                current = Timed{picture, rapidPtsSec};
                needsRewind = true;
                return image;
            }
        }
        if (needsRewind) {
            rewind(wanted, true);
            needsRewind = false;
        }
        // The decoder never went beyond the trim end, so a step back is measured from there. With
        // an end of 5 and a last request at 8, asking for 4.9995 is no step back, but 4.5 is.
        double limit = trimEndSec ? std::min(lastWanted, *trimEndSec) : lastWanted;
        bool rewound = false;
        if (wanted + 0.001 < limit) {
            rewind(wanted, approximate);
            rewound = true;
        } else if (reader && wanted - lastWanted > 2.0 && beforeEnd) {
            // Starting from a key frame near the wanted time saves decoding the whole gap.
            rewind(wanted, true);
            rewound = true;
        }
        lastWanted = wanted;
        bool pastEnd = trimEndSec && wanted >= *trimEndSec;

        for (;;) {
            if (!reader && !finished) {
                try {
                    open();
                } catch (const Failure& failure) {
                    openFailed = true;
                    // The layer shows nothing, as for a missing file; one that
                    // is there is worth a line.
                    reportUnreadableFile(url, "video", failure.what());
                    return nullptr;
                }
            }
            if (pastEnd) {
                drain();
                // Holding means the frame reached so far; nothing more is decoded to get closer to
                // the end.
                return holdLastFrame ? imageOf(current) : nullptr;
            }
            if (approximate && rewound) {
                // Just after repositioning, one frame is enough: the one showing at the new start,
                // normally the key frame itself.
                if (auto f = readOne())
                    current = std::move(f);
                else
                    drain();
                break;
            }
            if (approximate) {
                if (!advance(wanted + frameTimeSlack, 30))
                    ScrubLog::info("preview", "scrub decode budget hit at wanted=" + NumberText::fixed(wanted, 2) +
                                                  " last=" + NumberText::fixed(current ? current->ptsSec : -1.0, 2));
                break;
            }
            advance(wanted + frameTimeSlack, std::numeric_limits<long>::max());
            // With a map, decoding started at a known sample time, so the checks on a guessed
            // start are not needed.
            if (sampleMap && !sampleMap->empty()) break;
            if (openAtSec && *openAtSec > trimStartSec + 0.001) {
                // Each retry goes back about four times as far. For a wanted time of 10, a start
                // at 9.75 gives 8.2, less the 0.25 taken off in rewind(); the next gives 1.0. The
                // retries end at the latest when the start reaches the trim start.
                double back = wanted - (4 * (wanted - *openAtSec) + 0.8);
                // Even the first decoded frame is later than the wanted time, so the one showing
                // then must lie before the start.
                if (!current && pending && pending->ptsSec > wanted + 0.001) {
                    rewind(back, false);
                    continue;
                }
                // The file ended without a frame from the new start onwards, so its last frame
                // lies further back.
                if (finished && !pending && (!current || current->ptsSec < *openAtSec)) {
                    rewind(back, true);
                    continue;
                }
            }
            break;
        }
        // Nothing exists at or before the wanted time, as when a track begins late, so its first
        // frame stands in.
        if (!current && pending) {
            current = std::move(pending);
            pending.reset();
        }
        return imageOf(current);
    }
};

SequentialClipReader::SequentialClipReader(fs::path url, double trimStartSec, std::optional<double> trimEndSec,
                                           bool holdLastFrame)
    : impl_(std::make_unique<Impl>()) {
    // No file is opened here; one that cannot be read shows only at the first request.
    impl_->url = std::move(url);
    // Document values: a start that is negative or not a number is the file's
    // start; an end that is not a number is no end.
    impl_->trimStartSec = trimStartSec >= 0 && std::isfinite(trimStartSec) ? trimStartSec : 0.0;
    impl_->trimEndSec = trimEndSec && !std::isnan(*trimEndSec) ? trimEndSec : std::nullopt;
    impl_->holdLastFrame = holdLastFrame;
    // This level is process-wide and so applies to other users of FFmpeg too.
    av_log_set_level(AV_LOG_ERROR);
}

SequentialClipReader::~SequentialClipReader() = default;

PixelImage SequentialClipReader::frame(double clipSeconds, bool approximate) {
    // A request never fails: a picture the reader cannot hold (too large,
    // out of memory) ends the clip like a file that cannot be opened, rather
    // than throwing into the render loop.
    try {
        return impl_->request(clipSeconds, approximate);
    } catch (const std::exception&) {
        impl_->openFailed = true;
        return nullptr;
    }
}

const SequentialClipReader::Counters& SequentialClipReader::counters() const { return impl_->counters; }

struct ClipFrameSequence::Impl {
    RangeDecoder decoder;
    BGRAConverter converter;
    double startSec;

    Impl(const fs::path& url, double start, double end) : decoder(url), startSec(start) { decoder.setRange(start, end); }
};

ClipFrameSequence::ClipFrameSequence(const fs::path& url, double startSec, double endSec)
    : impl_(std::make_unique<Impl>(url, startSec, endSec)) {}

ClipFrameSequence::~ClipFrameSequence() = default;

std::optional<ClipFrameSequence::Frame> ClipFrameSequence::next() {
    std::optional<Timed> timed = impl_->decoder.next();
    if (!timed) return std::nullopt;
    PixelImage picture;
    try {
        picture = timed->picture->get(impl_->converter);
    } catch (const std::exception&) {
        // A failed conversion looks to the caller like the end of the sequence.
        return std::nullopt;
    }
    if (!picture) return std::nullopt;
    // The first frame may begin before the window: with a start of 1.00, frames at 0.96 and 1.04
    // get the times 0 and 0.04.
    return Frame{std::move(picture), std::max(timed->ptsSec - impl_->startSec, 0.0)};
}

}  // namespace klipo
