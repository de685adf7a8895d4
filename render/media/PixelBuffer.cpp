#include "render/media/PixelBuffer.hpp"

#include <cstdlib>

#include "core/support/Failure.hpp"

namespace klipo {

namespace {
// Rows aligned to 64 bytes so the SIMD paths of swscale never straddle rows.
constexpr std::ptrdiff_t rowAlignment = 64;
// 16384 × 16384 is far beyond any movie frame; larger asks come from bad input.
constexpr int maxSide = 16384;
}  // namespace

PixelBuffer::PixelBuffer(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        throw Failure("Unsupported picture size.");
    bytesPerRow_ = (std::ptrdiff_t(width) * 4 + rowAlignment - 1) / rowAlignment * rowAlignment;
    void* p = std::aligned_alloc(rowAlignment, std::size_t(bytesPerRow_) * std::size_t(height));
    if (!p) throw Failure("Out of memory for a picture.");
    data_.reset(static_cast<std::uint8_t*>(p));
}

void PixelBuffer::Release::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace klipo
