/*
 * Uploads a picture to the display texture in stages: size check, texture and buffer setup,
 * drawing into a mapped pixel buffer, copy to a texture, reduction by a shader where needed, then
 * mipmaps. The display texture depends on the reduced size and the upload buffers on the picture's
 * own size, so the two are rebuilt separately. A picture is remembered as shown only after the
 * last step.
 */
#include "render/devicescene/ScreenTextureBlitter.hpp"

#include <algorithm>
#include <cmath>

#include "core/support/Failure.hpp"
#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/GLSharedState.hpp"
#include "render/devicescene/SceneGraph.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

// Pixel buffers of the picture's size, two in turn so that filling one never
// waits for the copy out of the other; the picture's own texture when it is
// reduced, and the framebuffer that draws the reduction into the display.
struct ScreenTextureBlitter::Uploads {
    int width = 0, height = 0;
    size_t bytes = 0;
    GLBufferName buffers[2];
    int next = 0;
    std::unique_ptr<GLTexture> picture;
    // Has texture_ attached, so it must be dropped whenever that texture is replaced.
    GLFramebufferName displayFbo;
};

ScreenTextureBlitter::ScreenTextureBlitter(GLSharedState& shared, ImageContext context)
    : shared_(shared), context_(std::move(context)) {}

ScreenTextureBlitter::~ScreenTextureBlitter() = default;

int ScreenTextureBlitter::mipmapLevelCount(int width, int height) {
    int m = std::max(width, height);
    if (m < 2) return 1;
    int levels = 0;
    // A length of 5 goes 5, 2, 1, 0 and counts three levels.
    while (m > 0) {
        ++levels;
        m >>= 1;
    }
    return levels;
}

std::pair<int, int> ScreenTextureBlitter::textureSize(const ImageRect& extent) {
    auto whole = [](double v) {
        double r = std::round(v);
        // The upper bound keeps the cast within the range of int. A size of 0 makes blit throw.
        return r >= 0 && r < 1e9 ? static_cast<int>(r) : 0;  // NaN and infinite sizes give 0
    };
    return {whole(extent.width()), whole(extent.height())};
}

std::pair<int, int> ScreenTextureBlitter::displaySize(int width, int height, int maxHeight) {
    // Up to a third, mipmaps serve well enough and cost less than averaging
    // on a CPU rasterizer; far smaller, uneven mip levels start to alias.
    if (maxHeight <= 0 || height < 3 * maxHeight) return {width, height};
    // A 1179 × 2556 picture with maxHeight 800 reaches the threshold of 2400 and becomes 369 ×
    // 800; with 900 the threshold is 2700 and it keeps its size. The lower limit of 1 saves a very
    // narrow picture from rounding to no width.
    int w = static_cast<int>(std::lround(double(width) * maxHeight / height));
    return {std::max(w, 1), maxHeight};
}

void ScreenTextureBlitter::blit(const Image& image, ModelEntity& entity, int maxHeight) {
    if (texture_ && maxHeight == lastMaxHeight_ && image.sharesRecipeWith(last_)) return;  // shown already
    const ImageRect extent = image.extent();
    auto [w, h] = textureSize(extent);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The limit is tested on the unreduced size, because a picture to be reduced first goes into a
    // texture of that size.
    if (w < 1 || h < 1 || w > maxSize || h > maxSize)
        throw Failure("The screen picture has no size a texture can take.");
    auto [dw, dh] = displaySize(w, h, maxHeight);
    const bool reduce = dw != w || dh != h;

    if (!texture_ || texture_->width() != dw || texture_->height() != dh) {
        auto texture = std::make_shared<GLTexture>(GL_RGBA8, dw, dh, mipmapLevelCount(dw, dh));
        GLuint id = texture->id();
        glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (entity.model) {
            Material material;
            material.kind = Material::Kind::unlit;
            material.texture = texture;
            entity.model->materials = {material};
        }
        texture_ = std::move(texture);
        // The framebuffer still points at the old texture. Once reset, it is made again further
        // down with the new one attached, if the picture is reduced.
        if (uploads_) uploads_->displayFbo.reset();
    }
    if (!uploads_ || uploads_->width != w || uploads_->height != h) {
        auto uploads = std::make_unique<Uploads>();
        uploads->width = w;
        uploads->height = h;
        uploads->bytes = size_t(w) * size_t(h) * 4;
        for (auto& buffer : uploads->buffers) {
            GLuint id = 0;
            glCreateBuffers(1, &id);
            glNamedBufferStorage(id, GLsizeiptr(uploads->bytes), nullptr, GL_MAP_WRITE_BIT);
            buffer = GLBufferName(id);
        }
        uploads_ = std::move(uploads);
    }
    if (!reduce) {
        uploads_->picture.reset();
        uploads_->displayFbo.reset();
    } else {
        if (!uploads_->picture) uploads_->picture = std::make_unique<GLTexture>(GL_RGBA8, w, h);
        if (!uploads_->displayFbo) {
            GLuint fbo = 0;
            glCreateFramebuffers(1, &fbo);
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture_->id(), 0);
            uploads_->displayFbo = GLFramebufferName(fbo);
        }
    }

    GLuint buffer = uploads_->buffers[uploads_->next].get();
    uploads_->next ^= 1;
    // Invalidating lets the driver discard the old contents, so the drawing has to fill the whole
    // buffer.
    void* mapped = glMapNamedBufferRange(buffer, 0, GLsizeiptr(uploads_->bytes),
                                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!mapped) throw Failure("Could not create the screen blit command buffer.");
    // Transparent parts show black: the display shader ignores alpha, and
    // premultiplied colour is already the colour over black. Rows go top
    // first, where the display's texture coordinates start.
    Image placed = image.translated(-extent.minX, -extent.minY);
    context_.render(placed, PixelRegion{0, 0, w, h}, RasterView{static_cast<uint32_t*>(mapped), w, h, w});
    // GL may not read from the buffer while it is mapped, so this comes before the copy.
    glUnmapNamedBuffer(buffer);
    // While a buffer is bound here, the null pointer of the upload means offset 0 in it. It is
    // unbound afterwards so that a later upload from plain memory does not have its pointer taken
    // for an offset.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(reduce ? uploads_->picture->id() : texture_->id(), 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                        nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    if (reduce) {
        auto& programs = shared_.programs();
        glBindFramebuffer(GL_FRAMEBUFFER, uploads_->displayFbo.get());
        glViewport(0, 0, dw, dh);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glUseProgram(programs.shrink.get());
        // Picture pixels per display pixel. The axes are divided separately because the width was
        // rounded: 1179 / 369 and 2556 / 800 are both about 3.195, but not equal.
        glUniform2f(programs.shrinkScale, float(w) / float(dw), float(h) / float(dh));
        glBindTextureUnit(0, uploads_->picture->id());
        // The draw reads no vertex buffers, yet core OpenGL still needs a vertex array bound.
        glBindVertexArray(programs.emptyVertexArray.get());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The smaller levels are computed from level 0, so this has to follow both the direct upload
    // and the reduction.
    glGenerateTextureMipmap(texture_->id());
    last_ = image;
    lastMaxHeight_ = maxHeight;
}

}  // namespace klipo
