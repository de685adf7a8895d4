#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "render/devicescene/GLObjects.hpp"

namespace klipo {

struct MeshPart;

// The render targets of one frame size. Frames run one at a time on the GL
// thread, so every renderer of this size uses the same set, for both passes.
struct GLFrameTargets {
    int width = 0, height = 0;        // supersampled
    int outWidth = 0, outHeight = 0;  // after the reduction
    int factor = 1;
    int samples = 4;                    // multisamples of the drawn pixels
    int tileWidth = 0, tileHeight = 0;  // the widest and tallest tile the multisampled buffers take

    // The multisampled buffers and the display pass's tile, sized to the
    // part of the frame that is drawn rather than to a whole tile: on a CPU
    // rasterizer only a clear of whole buffers is cheap, a scissored one
    // runs a draw over every sample.
    struct Tile {
        int width = 0, height = 0;
        GLRenderbufferName color, depth;
        GLFramebufferName msaa;
        std::unique_ptr<GLTexture> screen;
        GLFramebufferName screenFbo;
    };
    Tile tile;
    std::unique_ptr<GLTexture> composite;  // supersampled, body with the display over it
    GLFramebufferName compositeFbo;
    std::unique_ptr<GLTexture> reducedRows, reduced;  // the two Lanczos passes (factor > 1)
    GLFramebufferName reducedRowsFbo, reducedFbo;
    std::unique_ptr<GLTexture> blurred;
    GLFramebufferName blurredFbo;
    std::unique_ptr<GLTexture> final;
    GLFramebufferName finalFbo;
    size_t bytes = 0;

    // The picture at output size before motion blur.
    const GLTexture& output() const { return factor > 1 ? *reduced : *composite; }

    static size_t estimateBytes(int width, int height, int factor, int samples);
    // The tile's size for a drawn part of width × height: grown in steps of
    // 128 pixels up to the widest and tallest tile and to `maxPixels` in
    // all (a taller part is drawn in rows of tiles), kept while the part
    // still fits and covers at least half of it.
    static std::pair<int, int> tileSizeFor(int width, int height, int currentWidth, int currentHeight,
                                           int maxWidth, int maxHeight, int maxPixels);
    // Gives `tile` the size tileSizeFor asks for; false when GL cannot make
    // complete buffers of that size.
    bool fitTile(int width, int height);
};

// GL objects shared by every renderer on the GL thread: programs, the
// studio's light, the key light's shadow map, uploaded meshes and frame
// targets. Lives and dies on the GL thread.
class GLSharedState {
public:
    // Frame targets of all sizes together stay under this.
    static constexpr size_t targetBudgetBytes = size_t(1) << 30;
    // A multisampled tile holds at most maxTileSize² pixels, in whatever
    // shape the drawn part takes: a phone standing upright fits one tile.
    static constexpr int maxTileSize = 2048;
    static constexpr int shadowMapSize = 1024;

    GLSharedState();
    ~GLSharedState();

    struct ScenePass {
        GLProgramName program;
        GLint model, normalMatrix, viewProjection, lightViewProjection;
        GLint baseColor, metallic, roughness, specular, clearcoat, clearcoatRoughness, toneMap, cameraPosition;
        GLint keyPosition, keyDirection, keyRadiance, keyCosInner, keyCosOuter, keyRange, keyFalloff;
        GLint fillPosition, fillRadiance, fillRange, fillFalloff, rimDirection, rimRadiance;
        GLint environmentMaxLevel, environmentScale, irradiance, shadowTexel;
    };
    struct UnlitPass {
        GLProgramName program;
        GLint model, normalMatrix, viewProjection, textured, baseColor;
    };
    struct Programs {
        ScenePass scene;
        UnlitPass unlit;
        GLProgramName depth;
        GLint depthModel, depthLightViewProjection;
        GLProgramName copy;
        GLint copyOffset;
        GLProgramName reduce;
        GLint reduceFactor, reduceAxis, reduceFirst, reduceCount, reduceWeights;
        GLProgramName motionBlur;
        GLint blurDirection, blurRadius, blurSteps;
        GLProgramName shrink;
        GLint shrinkScale;
        GLProgramName final;
        GLint finalHasBackdrop, finalFrameBox;
        GLVertexArrayName emptyVertexArray;
    };
    // Compiled on first use; fails with a Failure.
    Programs& programs();

    struct Environment {
        std::unique_ptr<GLTexture> texture;
        std::array<glm::vec3, 9> irradiance{};
        float maxLevel = 0;
    };
    // The prefiltered studio; fails with "Could not create the device studio
    // environment." when the picture cannot be made.
    const Environment& environment();

    struct ShadowMap {
        std::unique_ptr<GLTexture> depth;
        GLFramebufferName fbo;
    };
    ShadowMap& shadowMap();

    struct MeshDraw {
        GLuint vertexArray = 0;
        GLsizei indexCount = 0;
    };
    // The buffers of a part, uploaded on first use and shared by every copy
    // of the model; parts without triangles give no draw.
    std::optional<MeshDraw> mesh(const MeshPart& part);
    // Drops buffers whose mesh data no longer exists.
    void sweepMeshes();

    // Targets for a frame of (width × height) supersampled pixels of
    // `samples` multisamples each, reduced by `factor`; null beyond the GL
    // limits or the memory budget. Kept for the next frame of that size.
    GLFrameTargets* targets(int width, int height, int factor, int samples);
    // Whether such targets could ever be made.
    bool targetsFit(int width, int height, int factor, int samples) const;
    size_t targetBytes() const;

private:
    std::unique_ptr<Programs> programs_;
    std::unique_ptr<Environment> environment_;
    std::unique_ptr<ShadowMap> shadowMap_;
    GLint maxTextureSize_ = 0;
    GLint maxViewport_[2] = {0, 0};
    GLint maxRenderbufferSize_ = 0;
    GLint maxSamples_ = 0;

    struct VertexBuffer {
        std::weak_ptr<const void> alive;
        GLBufferName buffer;
    };
    struct IndexedDraw {
        std::weak_ptr<const void> vertices, indices;
        GLBufferName indexBuffer;
        GLVertexArrayName vertexArray;
        GLsizei count = 0;
    };
    std::map<const void*, VertexBuffer> vertexBuffers_;
    std::map<std::pair<const void*, const void*>, IndexedDraw> draws_;
    std::map<std::array<int, 4>, std::unique_ptr<GLFrameTargets>> targets_;
};

}  // namespace klipo
