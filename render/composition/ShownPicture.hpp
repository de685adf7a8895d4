#pragma once

#include <optional>

#include "core/support/FileStamp.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

// How a layer shows a picture: `ImageFile::Request`'s `size` and `most`.
struct PictureShowing {
    std::optional<ImageFile::DrawSize> size;
    std::optional<ImageFile::DrawSize> most;
    bool operator==(const PictureShowing&) const = default;
};

// A picture file as a layer read it, and how the layer shows it: one
// decoded picture serves every layer and composition asking the same.
struct ShownPicture {
    FileStamp read;
    PictureShowing showing;
    bool operator==(const ShownPicture&) const = default;
};

}  // namespace klipo
