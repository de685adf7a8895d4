#pragma once

// Internal to the media sources: decoded pictures to the engine's pixels.
// Never include this from a public header.

#include <memory>
#include <vector>

#include "render/media/FFmpegCommon.hpp"

namespace klipo::ff {

// The YUV layouts `BGRAConverter` converts itself; it leaves every other to
// swscale.
const std::vector<AVPixelFormat>& yuvLayoutsReadHere();

// The versions of the converter's row loops, by the instructions they take:
// the same pixels from each. All but the portable one are x86's.
enum class RowInstructions { portable, sse2, avx2, avx512 };
// The versions this processor runs, the plainest first.
std::vector<RowInstructions> rowInstructionsHere();

// Where a decoder of `codec` sites chroma when its frames do not say.
AVChromaLocation defaultChromaLocation(AVCodecID codec);

// Converts decoded pictures to premultiplied BGRA, the same pixels on every
// processor: a movie is one picture wherever it is drawn, and the goldens
// that show footage hold on any machine.
//
// The YUV layouts decoders give (planar, semi-planar or packed, 8, 10 or 12
// bits, 4:2:0, 4:2:2, 4:4:0 or 4:4:4, with or without alpha) are converted
// here in integers alone, each colour summed exactly and rounded once, and
// alpha premultiplied as the engine premultiplies. swscale's fast
// converters round by the instructions they find, and its exact paths take
// twenty times as long as these. The matrix is the one the picture names, BT.601, BT.709 or BT.2020
// (BT.709 for any other: our movies and phone recordings); chroma is taken
// from where the picture sites it (unspecified: as H.264 and HEVC site it,
// beside the first luma sample of its pair across, between the rows of its
// pair down), linearly in between. Every other layout goes through
// swscale's exact paths.
class BGRAConverter {
public:
    // With the best row loops this processor runs, or with those given.
    BGRAConverter();
    explicit BGRAConverter(RowInstructions instructions);
    ~BGRAConverter();
    BGRAConverter(const BGRAConverter&) = delete;
    BGRAConverter& operator=(const BGRAConverter&) = delete;

    // Null when swscale refuses the format. Throws Failure "Unsupported
    // picture size." for a side over the largest a movie frame has. A YUV
    // picture goes into the block of one this converter gave out and its
    // holders let go, when there is one.
    std::shared_ptr<const Raster> convert(const AVFrame* f);

private:
    RowInstructions instructions_ = RowInstructions::portable;
    std::vector<std::int16_t> scratch_;
    // Blocks of pictures let go, for the next: a fresh block's pages cost a
    // fault each, many times the conversion.
    std::shared_ptr<PixelBufferPool> pool_;
    std::size_t pooledBytes_ = 0;
    Sws sws_;
    int width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    bool limited_ = true;
    AVColorSpace space_ = AVCOL_SPC_UNSPECIFIED;
    bool alpha_ = false;
};

}  // namespace klipo::ff
