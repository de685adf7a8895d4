#pragma once

#include <memory>
#include <utility>

#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo {

class GLTexture;
class ModelEntity;

// Puts frames onto the phone's display: one texture of the frame's size,
// attached once as an unlit material, refilled through a pixel buffer on
// every upload (the picture is drawn straight into the mapped buffer) and
// given fresh mipmaps. Lives on the GL thread.
class ScreenTextureBlitter {
public:
    explicit ScreenTextureBlitter(ImageContext context);
    ~ScreenTextureBlitter();

    // Draws `image` into the display texture of `entity`. A frame of a new
    // size makes a new texture and material; without a model component
    // nothing is attached but the upload happens. Fails with a Failure.
    void blit(const Image& image, ModelEntity& entity);

    // 1 below 2 pixels, else ⌊log₂ max(w, h)⌋ + 1.
    static int mipmapLevelCount(int width, int height);
    // The extent's size rounded to whole pixels, halves away from zero.
    static std::pair<int, int> textureSize(const ImageRect& extent);

    const std::shared_ptr<const GLTexture>& texture() const { return texture_; }

private:
    ImageContext context_;
    std::shared_ptr<const GLTexture> texture_;
    int width_ = 0, height_ = 0;
    struct Uploads;
    std::unique_ptr<Uploads> uploads_;
};

}  // namespace klipo
