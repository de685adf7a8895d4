#pragma once

#include <memory>
#include <utility>

#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo {

class GLSharedState;
class GLTexture;
class ModelEntity;

// Puts frames onto the phone's display: one texture, attached once as an
// unlit material and refilled on every upload. The picture is drawn straight
// into a mapped pixel buffer and copied into a texture of its own size;
// when it is far taller than the display shows it, it is first averaged
// down to that height on the GL side. The display texture then gets fresh
// mipmaps for a phone that turns or moves away. Lives on the GL thread.
class ScreenTextureBlitter {
public:
    ScreenTextureBlitter(GLSharedState& shared, ImageContext context);
    ~ScreenTextureBlitter();

    // Draws `image` into the display texture of `entity`, at most about
    // `maxHeight` pixels tall (0: the picture's own size). A display of a
    // new size makes a new texture and material; without a model component
    // nothing is attached but the upload happens. The very picture shown
    // last is not drawn again. Fails with a Failure.
    void blit(const Image& image, ModelEntity& entity, int maxHeight = 0);

    // 1 below 2 pixels, else ⌊log₂ max(w, h)⌋ + 1.
    static int mipmapLevelCount(int width, int height);
    // The extent's size rounded to whole pixels, halves away from zero.
    static std::pair<int, int> textureSize(const ImageRect& extent);
    // The display texture's size for a picture: its own, or reduced to
    // `maxHeight` rows (same shape) when it is at least three times as tall.
    static std::pair<int, int> displaySize(int width, int height, int maxHeight);

    const std::shared_ptr<const GLTexture>& texture() const { return texture_; }

private:
    GLSharedState& shared_;
    ImageContext context_;
    std::shared_ptr<const GLTexture> texture_;  // what the display shows
    struct Uploads;
    std::unique_ptr<Uploads> uploads_;
    Image last_;
    int lastMaxHeight_ = -1;
};

}  // namespace klipo
