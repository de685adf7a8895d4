#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace klipo {

// A borrowed raster of premultiplied BGRA8 (= Cairo ARGB32 = FFmpeg BGRA),
// rows top to bottom. The image engine hands its buffers through this without
// copying; the view never owns the pixels.
struct BGRAFrameView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;

    bool isValid() const { return data != nullptr && width > 0 && height > 0 && bytesPerRow >= std::ptrdiff_t(width) * 4; }
    const std::uint8_t* row(int y) const { return data + std::ptrdiff_t(y) * bytesPerRow; }
};

// An owned premultiplied BGRA8 picture, as decoded frames are handed out.
// Shared immutable once published (`PixelImage`).
class PixelBuffer {
public:
    PixelBuffer(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    std::ptrdiff_t bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    BGRAFrameView view() const { return {data_.get(), width_, height_, bytesPerRow_}; }

private:
    int width_;
    int height_;
    std::ptrdiff_t bytesPerRow_;
    struct Release { void operator()(std::uint8_t* p) const; };
    std::unique_ptr<std::uint8_t, Release> data_;
};

using PixelImage = std::shared_ptr<const PixelBuffer>;

}  // namespace klipo
