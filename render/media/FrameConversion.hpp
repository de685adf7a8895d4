#pragma once

// Internal to the media sources: decoded pictures to the engine's pixels.
// Never include this from a public header.

#include <memory>

#include "render/media/FFmpegCommon.hpp"

namespace klipo::ff {

// Converts decoded pictures to premultiplied BGRA, the same pixels on every
// processor: a movie is one picture wherever it is drawn, and the goldens
// that show footage hold on any machine.
//
// YUV pictures (planar, semi-planar or packed, 8 to 16 bits, 4:2:0, 4:2:2
// or 4:4:4, with or without alpha) are converted here in integers alone.
// swscale's fast converters round by the instructions they find, and its
// exact paths take twenty times as long as these. The matrix is BT.601 for
// pictures tagged so, BT.709 otherwise (our movies and phone recordings);
// chroma is sited as H.264 and HEVC site it by default (beside the first
// luma sample of its pair across, between the rows of its pair down) and
// taken in between linearly. Every other format goes through swscale's
// exact paths.
class BGRAConverter {
public:
    // Null when swscale refuses the format. Throws Failure "Unsupported
    // picture size." for a side over the largest a movie frame has.
    std::shared_ptr<const Raster> convert(const AVFrame* f);

private:
    Sws sws_;
    int width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    bool limited_ = true;
    AVColorSpace space_ = AVCOL_SPC_UNSPECIFIED;
    bool alpha_ = false;
};

}  // namespace klipo::ff
