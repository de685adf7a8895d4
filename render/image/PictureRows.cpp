#include "render/image/PictureRows.hpp"

#include <fmt/format.h>

#include "render/image/ImageFile.hpp"

namespace klipo {

std::optional<std::string> pictureSizeProblem(long long width, long long height, std::uintmax_t fileBytes, bool page) {
    if (width <= 0 || height <= 0) return fmt::format("it declares {} × {} pixels", width, height);
    // Each side is checked first, so the product cannot overflow.
    if (width > ImageFile::kMaxPixels || height > ImageFile::kMaxPixels || width * height > ImageFile::kMaxPixels)
        return fmt::format("its {} × {} pixels are more than the {} allowed", width, height, ImageFile::kMaxPixels);
    if (!page && static_cast<unsigned long long>(width * height) >
                     static_cast<unsigned long long>(fileBytes) * ImageFile::kMaxPixelsPerByte)
        return fmt::format("it declares {} × {} pixels in only {} bytes", width, height, fileBytes);
    return std::nullopt;
}

UprightRows::UprightRows(int width, int height, int orientation)
    : width_(width), height_(height), orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1) {
    const bool swaps = orientation_ >= 5;
    out_ = Raster::uninitialized(swaps ? height : width, swaps ? width : height);
    if (orientation_ != 1) scratch_.resize(static_cast<std::size_t>(width));
}

std::uint32_t* UprightRows::row(int y) {
    if (orientation_ == 1) return out_.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    return scratch_.data();
}

void UprightRows::place(int y) {
    if (orientation_ == 1) return;
    const int W = width_, H = height_, outWidth = out_.width;
    auto at = [&](int X, int Y) -> std::uint32_t& {
        return out_.pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(X)];
    };
    // Stored pixel (x, y) lands at (X, Y) of the upright picture.
    for (int x = 0; x < W; ++x) {
        const std::uint32_t p = scratch_[static_cast<std::size_t>(x)];
        switch (orientation_) {
            case 2: at(W - 1 - x, y) = p; break;          // mirrored left to right
            case 3: at(W - 1 - x, H - 1 - y) = p; break;  // turned half a turn
            case 4: at(x, H - 1 - y) = p; break;          // mirrored top to bottom
            case 5: at(y, x) = p; break;                  // transposed
            case 6: at(H - 1 - y, x) = p; break;          // turned a quarter clockwise
            case 7: at(H - 1 - y, W - 1 - x) = p; break;  // transversed
            default: at(y, W - 1 - x) = p; break;         // 8: a quarter anticlockwise
        }
    }
}

}  // namespace klipo
