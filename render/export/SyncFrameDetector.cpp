/*
 * Decodes a movie's video track once and turns the colours of a few pixels per frame into flash
 * and blip times. `probe` drives it: packets go to the decoder, `drain` takes the finished frames,
 * `FramePixels` gives single pixels of each, and `isSync` and `isBlip` test their mean. The
 * verdicts go to `Scan`, a small state machine that keeps only the frames where something starts
 * or ends. `Scan` relies on receiving frames in time order, with `sample` called for a frame
 * before its verdict. `result` then picks the opening and closing flash and settles the frame
 * rate.
 */
#include "render/export/SyncFrameDetector.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/flow/SyncFlash.hpp"
#include "core/support/Failure.hpp"
#include "core/support/LogLines.hpp"
#include "core/support/NumberText.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

struct RGB {
    int r = 0, g = 0, b = 0;
};

// The mark-colour test on the mean of samples given as (row, column) pairs;
// `at(row, column)` gives a pixel's 8-bit colour.
template <class PixelAt>
bool meanIsMarkColour(const int (*points)[2], int count, PixelAt&& at) {
    // The samples are averaged first and tested once, so single pixels may miss the mark colour as
    // long as the mean meets it.
    double r = 0, g = 0, b = 0;
    for (int i = 0; i < count; ++i) {
        RGB p = at(points[i][0], points[i][1]);
        r += p.r / 255.0;
        g += p.g / 255.0;
        b += p.b / 255.0;
    }
    return SyncFlash::matches(r / count, g / count, b / count);
}

template <class PixelAt>
bool isSync(int width, int height, PixelAt&& at) {
    if (width < 1 || height < 1) return false;
    int points[25][2];
    int n = 0;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j) {
            // Sixths of each side keep the samples off the edges: 1920 × 1080 gives rows 180, 360,
            // 540, 720, 900 and columns 320 to 1600. The factor stays below 6, so the index stays
            // inside even a frame one pixel high.
            points[n][0] = height * i / 6;
            points[n][1] = width * j / 6;
            ++n;
        }
    return meanIsMarkColour(points, n, at);
}

template <class PixelAt>
bool isBlip(int width, int height, PixelAt&& at) {
    if (width < 1 || height < 1) return false;
    int s = SyncFrameDetector::blipSquareSide(width);
    // Negative when the square is taller than the frame. For 1920 × 1080 the side is 60 and the
    // top 1020, which gives rows 1035, 1050, 1065 and columns 15, 30, 45.
    int top = height - s;
    // Rows above the picture: the square does not fit, so there is no blip.
    if (top + s / 4 < 0) return false;
    int rows[3] = {top + s / 4, top + 2 * s / 4, top + 3 * s / 4};
    int columns[3] = {s / 4, s / 2, 3 * s / 4};
    int points[9][2];
    int n = 0;
    for (int row : rows)
        for (int column : columns) {
            points[n][0] = std::min(row, height - 1);
            // A very narrow frame still gets a 24 px square: at width 10 the columns 6, 12, 18
            // become 6, 9, 9.
            points[n][1] = std::min(column, width - 1);
            ++n;
        }
    return meanIsMarkColour(points, n, at);
}

auto rasterPixels(ConstRasterView f) {
    return [f](int row, int column) {
        std::uint32_t p = f.at(column, row);
        return RGB{int(redOf(p)), int(greenOf(p)), int(blueOf(p))};
    };
}

int clampByte(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// Reads single pixels of a decoded frame as 8-bit RGB with the matrix and
// range the clip reader converts with (unspecified counts as BT.709), so
// only the sampled pixels are ever converted. Formats other than 8-bit
// planar or semi-planar YUV are converted whole to BGRA first.
class FramePixels {
public:
    // Must run for each frame before its pixels are read. It keeps the pointer and no copy, so for
    // the directly read layouts the frame has to stay referenced until the tests are done. False
    // means this frame has no readable picture.
    bool prepare(const AVFrame* f) {
        frame_ = f;
        auto format = AVPixelFormat(f->format);
        switch (format) {
            case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P: shiftX_ = 1; shiftY_ = 1; layout_ = Layout::planar; break;
            case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P: shiftX_ = 1; shiftY_ = 0; layout_ = Layout::planar; break;
            case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P: shiftX_ = 0; shiftY_ = 0; layout_ = Layout::planar; break;
            case AV_PIX_FMT_NV12: shiftX_ = 1; shiftY_ = 1; layout_ = Layout::nv12; break;
            case AV_PIX_FMT_NV21: shiftX_ = 1; shiftY_ = 1; layout_ = Layout::nv21; break;
            default: layout_ = Layout::converted; return convertWhole(f);
        }
        bool jpeg = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
        // The YUVJ formats imply full range; for the others an unspecified range counts as
        // limited.
        full_ = jpeg || f->color_range == AVCOL_RANGE_JPEG;
        bt601_ = f->colorspace == AVCOL_SPC_SMPTE170M || f->colorspace == AVCOL_SPC_BT470BG;
        return true;
    }

    RGB operator()(int row, int column) const {
        if (layout_ == Layout::converted) return rasterPixels(bgra_.view())(row, column);
        const AVFrame* f = frame_;
        double y = f->data[0][std::ptrdiff_t(row) * f->linesize[0] + column];
        // Chroma planes are smaller by the shifts: in 4:2:0, pixel row 101 and column 7 use chroma
        // row 50 and column 3.
        int cRow = row >> shiftY_, cColumn = column >> shiftX_;
        double cb, cr;
        if (layout_ == Layout::planar) {
            cb = f->data[1][std::ptrdiff_t(cRow) * f->linesize[1] + cColumn];
            cr = f->data[2][std::ptrdiff_t(cRow) * f->linesize[2] + cColumn];
        } else {
            // Semi-planar chroma holds two bytes per chroma column in one plane; NV12 stores Cb
            // first, NV21 Cr first.
            const std::uint8_t* uv = f->data[1] + std::ptrdiff_t(cRow) * f->linesize[1] + 2 * cColumn;
            cb = layout_ == Layout::nv12 ? uv[0] : uv[1];
            cr = layout_ == Layout::nv12 ? uv[1] : uv[0];
        }
        if (full_) {
            cb -= 128;
            cr -= 128;
        } else {
            // Limited range is stretched to full: luma 16 becomes 0 and 235 becomes 255, while
            // chroma is centred on 128 and scaled from a span of 224.
            y = (y - 16) * (255.0 / 219);
            cb = (cb - 128) * (255.0 / 224);
            cr = (cr - 128) * (255.0 / 224);
        }
        // The matrix can leave 0…255 for extreme chroma, hence the clamp on each channel.
        if (bt601_) return {clampByte(y + 1.402 * cr), clampByte(y - 0.344136 * cb - 0.714136 * cr), clampByte(y + 1.772 * cb)};
        return {clampByte(y + 1.5748 * cr), clampByte(y - 0.187324 * cb - 0.468124 * cr), clampByte(y + 1.8556 * cb)};
    }

private:
    enum class Layout { planar, nv12, nv21, converted };

    bool convertWhole(const AVFrame* f) {
        // Scaler and raster are reused while size and format stay the same; a change in mid-stream
        // rebuilds both. After a failed setup `sws_` is null, so the next frame tries again.
        if (!sws_ || f->width != width_ || f->height != height_ || f->format != format_) {
            sws_.reset(sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                      AV_PIX_FMT_BGRA, SWS_POINT | ff::exactScaling, nullptr, nullptr, nullptr));
            if (!sws_) return false;
            width_ = f->width;
            height_ = f->height;
            format_ = f->format;
            bgra_ = Raster(f->width, f->height);
        }
        std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(bgra_.pixels.data()), nullptr, nullptr, nullptr};
        // BGRA is packed, so only the first plane is used, with rows of 4 bytes a pixel and no
        // padding.
        int strides[4] = {4 * bgra_.width, 0, 0, 0};
        sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
        return true;
    }

    const AVFrame* frame_ = nullptr;
    Layout layout_ = Layout::planar;
    int shiftX_ = 1, shiftY_ = 1;
    bool full_ = false;
    bool bt601_ = false;
    ff::Sws sws_;
    Raster bgra_;
    int width_ = 0, height_ = 0, format_ = -1;
};

}  // namespace

// The two rules meet without a jump: 1499 px gives 59 and 1500 px gives 60. A width of 1080 gives
// 43, and 500 is lifted from 20 to 24.
int SyncFrameDetector::blipSquareSide(int width) { return width >= 1500 ? 60 : std::max(width / 25, 24); }

bool SyncFrameDetector::isSyncFrame(ConstRasterView frame) {
    if (!frame.pixels) return false;
    return isSync(frame.width, frame.height, rasterPixels(frame));
}

bool SyncFrameDetector::isMarkBlipFrame(ConstRasterView frame) {
    if (!frame.pixels) return false;
    return isBlip(frame.width, frame.height, rasterPixels(frame));
}

// First time, last time and count are what `result` needs to work out a frame rate when the
// container gives none.
void SyncFrameDetector::Scan::sample(double seconds) {
    if (count_ == 0) first_ = seconds;
    ++count_;
    last_ = seconds;
}

void SyncFrameDetector::Scan::syncFrame(double seconds) {
    // Ends a running blip, so that a blip seen right after the flash is recorded as a new one.
    blipOn_ = false;
    // Only the first frame of a run opens a flash; the rest of the run changes nothing.
    if (!inFlash_) {
        flashes_.push_back({seconds, std::nullopt});
        inFlash_ = true;
    }
}

void SyncFrameDetector::Scan::plainFrame(double seconds, bool blip) {
    if (inFlash_) {
        // The end is the first frame outside the flash. A flash still open when the movie stops
        // keeps no end.
        flashes_.back().end = seconds;
        inFlash_ = false;
    }
    // Only the change from off to on is recorded: blip frames at 1.0 and 1.1, a plain one at 1.2
    // and a blip at 1.3 give 1.0 and 1.3.
    if (blip && !blipOn_) blips_.push_back(seconds);
    blipOn_ = blip;
}

VideoProbe SyncFrameDetector::Scan::result(double width, double height, double nominalFps, double scanLimit) const {
    VideoProbe p;
    p.widthPx = std::llround(width);
    p.heightPx = std::llround(height);
    // Without a flash that starts by `scanLimit` there is no opening one, and then no closing one
    // is reported either, even if later flashes were found.
    const Flash* opening = nullptr;
    for (const Flash& f : flashes_) {
        if (f.start <= scanLimit) {
            opening = &f;
            break;
        }
    }
    if (opening) {
        p.syncSeconds = opening->start;
        p.syncEndSeconds = opening->end;
        const Flash& closing = flashes_.back();
        // With a single flash, the last one is the opening one itself, and the closing fields stay
        // empty.
        if (closing.start > opening->start) {
            p.endFlashStartSeconds = closing.start;
            p.endFlashEndSeconds = closing.end.value_or(last_);
        }
    }
    double fps = nominalFps;
    // n frames span n − 1 intervals: 121 frames from 0 to 2 s give 120 / 2 = 60. Needing two
    // different times avoids a division by zero.
    if (count_ > 0 && fps <= 1.0 && first_ < last_ && count_ >= 2) fps = double(count_ - 1) / (last_ - first_);
    // Written as a negation so that a NaN rate falls back to 60 as well.
    if (!(fps > 1.0)) fps = 60.0;
    p.fps = fps;
    p.markBlipSeconds = blips_;
    return p;
}

VideoProbe SyncFrameDetector::probe(const fs::path& rawVideo, double scanLimit) {
    const std::string name = rawVideo.filename().string();
    ff::Input input = ff::openInput(rawVideo);
    int stream = -1;
    // Cover art is stored as a video stream too, so attached pictures are passed over.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream = int(i);
            break;
        }
    }
    if (stream < 0) throw Failure("Raw recording has no video track: " + name + ".");
    // Lets the demuxer drop the packets of the other streams; any that still arrive are released
    // in the read loop.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* video = input->streams[stream];
    const AVRational timeBase = video->time_base;
    // The container's nominal rate is a 32-bit float on the platform the
    // frame-rate rule was written for.
    AVRational average = video->avg_frame_rate;
    double nominalFps = average.den > 0 ? double(float(av_q2d(average))) : 0.0;

    // Declared before the decoder, so it is destroyed after it.
    ff::DecoderThreads threads = ff::DecoderThreads::take();
    ff::Codec decoder;
    try {
        decoder = ff::openDecoder(video, threads.count());
    } catch (const Failure& f) {
        throw Failure("Could not read raw recording: " + f.message() + ".");
    }

    Scan scan;
    FramePixels pixels;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    double lastSeconds = 0;
    auto readingStopped = [&](int rc) {
        std::string line = "[Klipo] Reading " + name + " stopped after " + NumberText::fixed(lastSeconds, 3) +
                           " s: " + ff::errorText(rc);
        LogLines::standardError().write(line);
    };
    // Takes every frame the decoder has ready; false after a decoding error.
    auto drain = [&]() -> bool {
        for (;;) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            // EAGAIN means the decoder wants another packet, EOF that it is fully flushed; neither
            // is an error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                readingStopped(rc);
                return false;
            }
            std::int64_t ts = frame->best_effort_timestamp;
            // A frame without a timestamp takes the time of the one before it. With a time base of
            // 1/90000, a timestamp of 3003 is about 0.033 s.
            if (ts != AV_NOPTS_VALUE) lastSeconds = double(ts) * timeBase.num / timeBase.den;
            scan.sample(lastSeconds);
            // A frame that cannot be converted has been counted by `sample` but leaves the flash
            // and blip state as it was.
            if (pixels.prepare(frame.get())) {
                int w = frame->width, h = frame->height;
                if (isSync(w, h, pixels))
                    scan.syncFrame(lastSeconds);
                else
                    scan.plainFrame(lastSeconds, isBlip(w, h, pixels));
            }
            av_frame_unref(frame.get());
        }
    };
    bool reading = true;
    while (reading) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            readingStopped(rc);
            reading = false;
            break;
        }
        if (packet->stream_index == stream) {
            rc = avcodec_send_packet(decoder.get(), packet.get());
            // The packet stays the caller's after sending, as the decoder takes its own reference
            // or copy, so it is released on success and failure alike.
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                readingStopped(rc);
                reading = false;
                break;
            }
            reading = drain();
        } else {
            av_packet_unref(packet.get());
        }
    }
    if (reading) {
        // A null packet starts the flush: it brings out the frames the decoder still holds back
        // for reordering or threading. After a reading error this is skipped.
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    return scan.result(video->codecpar->width, video->codecpar->height, nominalFps, scanLimit);
}

VideoProbe VideoProbeServiceImpl::probe(const fs::path& rawVideo, double scanLimit) const {
    return SyncFrameDetector::probe(rawVideo, scanLimit);
}

}  // namespace klipo
