#include "render/devicescene/ScreenTextureBlitter.hpp"

#include <cmath>

#include "core/support/Failure.hpp"
#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/SceneGraph.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

// Two buffers in turn, so filling one never waits for the copy out of the
// other.
struct ScreenTextureBlitter::Uploads {
    GLBufferName buffers[2];
    int next = 0;
    size_t bytes = 0;
};

ScreenTextureBlitter::ScreenTextureBlitter(ImageContext context) : context_(std::move(context)) {}

ScreenTextureBlitter::~ScreenTextureBlitter() = default;

int ScreenTextureBlitter::mipmapLevelCount(int width, int height) {
    int m = std::max(width, height);
    if (m < 2) return 1;
    int levels = 0;
    while (m > 0) {
        ++levels;
        m >>= 1;
    }
    return levels;
}

std::pair<int, int> ScreenTextureBlitter::textureSize(const ImageRect& extent) {
    auto whole = [](double v) {
        double r = std::round(v);
        return r >= 0 && r < 1e9 ? static_cast<int>(r) : 0;  // NaN and infinite sizes give 0
    };
    return {whole(extent.width()), whole(extent.height())};
}

void ScreenTextureBlitter::blit(const Image& image, ModelEntity& entity) {
    const ImageRect extent = image.extent();
    auto [w, h] = textureSize(extent);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w < 1 || h < 1 || w > maxSize || h > maxSize)
        throw Failure("The screen picture has no size a texture can take.");

    if (!texture_ || width_ != w || height_ != h) {
        auto texture = std::make_shared<GLTexture>(GL_RGBA8, w, h, mipmapLevelCount(w, h));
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
        width_ = w;
        height_ = h;
        uploads_ = std::make_unique<Uploads>();
        uploads_->bytes = size_t(w) * size_t(h) * 4;
        for (auto& buffer : uploads_->buffers) {
            GLuint id = 0;
            glCreateBuffers(1, &id);
            glNamedBufferStorage(id, GLsizeiptr(uploads_->bytes), nullptr, GL_MAP_WRITE_BIT);
            buffer = GLBufferName(id);
        }
    }

    GLuint buffer = uploads_->buffers[uploads_->next].get();
    uploads_->next ^= 1;
    void* mapped = glMapNamedBufferRange(buffer, 0, GLsizeiptr(uploads_->bytes),
                                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!mapped) throw Failure("Could not create the screen blit command buffer.");
    // Transparent parts show black: the display shader ignores alpha, and
    // premultiplied colour is already the colour over black. Rows go top
    // first, where the display's texture coordinates start.
    Image placed = image.translated(-extent.minX, -extent.minY);
    context_.render(placed, PixelRegion{0, 0, w, h}, RasterView{static_cast<uint32_t*>(mapped), w, h, w});
    glUnmapNamedBuffer(buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(texture_->id(), 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenerateTextureMipmap(texture_->id());
}

}  // namespace klipo
