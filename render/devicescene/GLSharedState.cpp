/*
 * Makes and caches the GL objects that device scene renderers share: linked programs, the studio
 * light texture, the shadow map, mesh buffers and frame targets. The getters build on first use
 * into a local object and store it last, so a failure leaves the cache empty and a later call
 * tries again. Frame targets come in two stages: targets() allocates the fixed-size pictures of a
 * frame, and fitTile() then sizes the multisampled tile to the part that is drawn. Everything here
 * needs the GL context to be current, the constructor included.
 */
#include "render/devicescene/GLSharedState.hpp"

#include <algorithm>
#include <vector>

#include "core/support/Failure.hpp"
#include "render/devicescene/GLShaders.hpp"
#include "render/devicescene/SceneGraph.hpp"
#include "render/devicescene/StudioEnvironment.hpp"

namespace klipo {

namespace {

// The framebuffer only refers to level 0 of the texture and does not own it, so callers keep both
// side by side in the same struct.
GLFramebufferName framebufferFor(const GLTexture& texture) {
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture.id(), 0);
    return GLFramebufferName(fbo);
}

// Clamping makes a filter that reads past an edge repeat the edge pixel instead of fetching the
// opposite side of the picture.
std::unique_ptr<GLTexture> colorTarget(int w, int h, GLenum filter = GL_NEAREST) {
    auto t = std::make_unique<GLTexture>(GL_RGBA8, w, h);
    glTextureParameteri(t->id(), GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(t->id(), GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(t->id(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t->id(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

}  // namespace

// An upper bound for the tile, since fitTile() may make a smaller one. A 3840 × 2160 frame with
// factor 2 and 4 samples counts a tile of 2048² pixels: 134,217,728 bytes of samples, 49,954,816
// for composite and display tile, 24,883,200 for the two reductions and 16,588,800 for blurred and
// final, about 226 MB.
size_t GLFrameTargets::estimateBytes(int width, int height, int factor, int samples) {
    size_t w = size_t(width), h = size_t(height);
    const size_t tile = std::min(w * h, size_t(GLSharedState::maxTileSize) * size_t(GLSharedState::maxTileSize));
    size_t ow = w / size_t(factor), oh = h / size_t(factor);
    size_t bytes = tile * size_t(samples) * 8;  // colour and depth samples
    bytes += w * h * 4 + tile * 4;              // composite, display tile
    if (factor > 1) bytes += ow * h * 4 + ow * oh * 4;
    bytes += 2 * ow * oh * 4;  // blurred, final
    return bytes;
}

// With no tile yet, a part of 700 × 1500 gives 768 × 1536. A part of 3000 × 2000 in a wide enough
// frame gives a width of 3072, and 2048² pixels leave 1365 rows for it, rounded down to 1280, so
// the caller needs two rows of tiles.
std::pair<int, int> GLFrameTargets::tileSizeFor(int width, int height, int currentWidth, int currentHeight,
                                                int maxWidth, int maxHeight, int maxPixels) {
    width = std::clamp(width, 1, std::max(maxWidth, 1));
    height = std::clamp(height, 1, std::max(maxHeight, 1));
    const bool fits = width <= currentWidth && height <= currentHeight;
    // Keeping a tile that is at least half used avoids new buffers whenever the phone moves a
    // little. A 768 × 1536 tile stays for 700 × 900, but is replaced for 600 × 900.
    if (fits && 2 * size_t(width) * size_t(height) >= size_t(currentWidth) * size_t(currentHeight))
        return {currentWidth, currentHeight};
    // Rounds up to a multiple of 128, except that the frame's own limit wins, so the result need
    // not be such a multiple.
    auto step = [](int v, int most) { return std::min((v + 127) / 128 * 128, most); };
    // The floor of 128 × 128 pixels, with the width held to pixels / 128, leaves at least 128 rows
    // in the division by w below, so the height never becomes 0.
    const int pixels = std::max(maxPixels, 128 * 128);
    const int w = std::min(step(width, maxWidth), pixels / 128 / 128 * 128);
    return {w, std::min(step(height, maxHeight), pixels / w / 128 * 128)};
}

// Callers loop over the drawn part in steps of tile.width and tile.height, so they must read the
// size after this call and not assume that it covers what they asked for.
bool GLFrameTargets::fitTile(int width, int height) {
    auto [w, h] = tileSizeFor(width, height, tile.width, tile.height, tileWidth, tileHeight,
                              GLSharedState::maxTileSize * GLSharedState::maxTileSize);
    if (w == tile.width && h == tile.height && tile.msaa) return true;
    // The old buffers go first, so two tiles are not held at once. The size stays 0 × 0 until the
    // new framebuffers have passed their check, which makes the next call start afresh after a
    // failure.
    tile = Tile{};
    GLuint rb[2] = {0, 0};
    glCreateRenderbuffers(2, rb);
    tile.color = GLRenderbufferName(rb[0]);
    tile.depth = GLRenderbufferName(rb[1]);
    // Colour and depth must have the same number of samples, otherwise the framebuffer is
    // incomplete. Both formats take 4 bytes a sample, the 8 that estimateBytes() counts.
    glNamedRenderbufferStorageMultisample(rb[0], samples, GL_RGBA8, w, h);
    glNamedRenderbufferStorageMultisample(rb[1], samples, GL_DEPTH24_STENCIL8, w, h);
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    tile.msaa = GLFramebufferName(fbo);
    glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    // A multisampled renderbuffer cannot be sampled as a texture, so the display pass resolves
    // into this single-sampled picture before it is blended.
    tile.screen = colorTarget(w, h);
    tile.screenFbo = framebufferFor(*tile.screen);
    for (GLuint f : {tile.msaa.get(), tile.screenFbo.get()})
        if (glCheckNamedFramebufferStatus(f, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            tile = Tile{};
            return false;
        }
    tile.width = w;
    tile.height = h;
    return true;
}

// The limits are read once here and decide later in targetsFit() and targets().
// GL_MAX_VIEWPORT_DIMS writes two values, hence the array.
GLSharedState::GLSharedState() {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport_);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbufferSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
}

GLSharedState::~GLSharedState() = default;

// A failed link throws before programs_ is set, so no half-filled set is ever handed out. The
// reference stays good as long as this object lives.
GLSharedState::Programs& GLSharedState::programs() {
    if (programs_) return *programs_;
    auto p = std::make_unique<Programs>();
    {
        ScenePass& s = p->scene;
        s.program = linkProgram(glsl::sceneVertex, glsl::sceneFragment);
        GLuint id = s.program.get();
        // GL answers -1 for a uniform that the linked program does not use, and setting location
        // -1 is silently ignored, so a misspelt name shows up in the picture and not as an error.
        auto at = [id](const char* name) { return glGetUniformLocation(id, name); };
        s.model = at("uModel");
        s.normalMatrix = at("uNormalMatrix");
        s.viewProjection = at("uViewProjection");
        s.lightViewProjection = at("uLightViewProjection");
        s.baseColor = at("uBaseColor");
        s.metallic = at("uMetallic");
        s.roughness = at("uRoughness");
        s.specular = at("uSpecular");
        s.clearcoat = at("uClearcoat");
        s.clearcoatRoughness = at("uClearcoatRoughness");
        s.toneMap = at("uToneMap");
        s.cameraPosition = at("uCameraPosition");
        s.keyPosition = at("uKeyPosition");
        s.keyDirection = at("uKeyDirection");
        s.keyRadiance = at("uKeyRadiance");
        s.keyCosInner = at("uKeyCosInner");
        s.keyCosOuter = at("uKeyCosOuter");
        s.keyRange = at("uKeyRange");
        s.keyFalloff = at("uKeyFalloff");
        s.fillPosition = at("uFillPosition");
        s.fillRadiance = at("uFillRadiance");
        s.fillRange = at("uFillRange");
        s.fillFalloff = at("uFillFalloff");
        s.rimDirection = at("uRimDirection");
        s.rimRadiance = at("uRimRadiance");
        s.environmentMaxLevel = at("uEnvironmentMaxLevel");
        s.environmentScale = at("uEnvironmentScale");
        s.irradiance = at("uIrradiance");
        s.shadowTexel = at("uShadowTexel");
        // Texture units are fixed per program: 1 for the environment and 2 for the shadow map
        // here, 0 for the colour texture of the unlit pass. drawEnabled() binds to the same
        // numbers, so change both together.
        glProgramUniform1i(id, at("uEnvironment"), 1);
        glProgramUniform1i(id, at("uShadowMap"), 2);
    }
    {
        UnlitPass& u = p->unlit;
        u.program = linkProgram(glsl::sceneVertex, glsl::unlitFragment);
        GLuint id = u.program.get();
        u.model = glGetUniformLocation(id, "uModel");
        u.normalMatrix = glGetUniformLocation(id, "uNormalMatrix");
        u.viewProjection = glGetUniformLocation(id, "uViewProjection");
        u.textured = glGetUniformLocation(id, "uTextured");
        u.baseColor = glGetUniformLocation(id, "uBaseColor");
        glProgramUniform1i(id, glGetUniformLocation(id, "uColorTexture"), 0);
    }
    p->depth = linkProgram(glsl::depthVertex, glsl::depthFragment);
    p->depthModel = glGetUniformLocation(p->depth.get(), "uModel");
    p->depthLightViewProjection = glGetUniformLocation(p->depth.get(), "uLightViewProjection");
    p->copy = linkProgram(glsl::fullscreenVertex, glsl::copyFragment);
    p->copyOffset = glGetUniformLocation(p->copy.get(), "uOffset");
    p->reduce = linkProgram(glsl::fullscreenVertex, glsl::reduceFragment);
    p->reduceFactor = glGetUniformLocation(p->reduce.get(), "uFactor");
    p->reduceAxis = glGetUniformLocation(p->reduce.get(), "uAxis");
    p->reduceFirst = glGetUniformLocation(p->reduce.get(), "uFirst");
    p->reduceCount = glGetUniformLocation(p->reduce.get(), "uCount");
    p->reduceWeights = glGetUniformLocation(p->reduce.get(), "uWeights");
    p->motionBlur = linkProgram(glsl::fullscreenVertex, glsl::motionBlurFragment);
    p->blurDirection = glGetUniformLocation(p->motionBlur.get(), "uDirection");
    p->blurRadius = glGetUniformLocation(p->motionBlur.get(), "uRadius");
    p->blurSteps = glGetUniformLocation(p->motionBlur.get(), "uSteps");
    p->shrink = linkProgram(glsl::fullscreenVertex, glsl::shrinkFragment);
    p->shrinkScale = glGetUniformLocation(p->shrink.get(), "uScale");
    p->final = linkProgram(glsl::fullscreenVertex, glsl::finalFragment);
    p->finalHasBackdrop = glGetUniformLocation(p->final.get(), "uHasBackdrop");
    p->finalFrameBox = glGetUniformLocation(p->final.get(), "uFrameBox");
    glProgramUniform1i(p->final.get(), glGetUniformLocation(p->final.get(), "uFrame"), 0);
    glProgramUniform1i(p->final.get(), glGetUniformLocation(p->final.get(), "uBackdrop"), 1);
    // The core profile refuses to draw without a bound vertex array, even when the vertex shader
    // reads no attributes. The full-frame passes bind this empty one.
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    p->emptyVertexArray = GLVertexArrayName(vao);
    programs_ = std::move(p);
    return *programs_;
}

// Checks the base level before any GL call, because its size defines the texture's storage.
const GLSharedState::Environment& GLSharedState::environment() {
    if (environment_) return *environment_;
    const StudioEnvironment& studio = StudioEnvironment::studio();
    if (studio.levels.empty() || studio.levels[0].width < 1 || studio.levels[0].height < 1)
        throw Failure("Could not create the device studio environment.");
    auto env = std::make_unique<Environment>();
    const auto& base = studio.levels[0];
    env->texture = std::make_unique<GLTexture>(GL_RGBA16F, base.width, base.height, int(studio.levels.size()));
    GLuint id = env->texture->id();
    // Level i goes into mip level i, so its size must fit the halving chain of the base level; GL
    // rejects an upload that reaches outside.
    for (size_t i = 0; i < studio.levels.size(); ++i) {
        const auto& level = studio.levels[i];
        glTextureSubImage2D(id, GLint(i), 0, 0, level.width, level.height, GL_RGBA, GL_FLOAT, level.rgba.data());
    }
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Filtering joins the left and right edges of the picture, but does not mix the top row with
    // the bottom one.
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_MAX_LEVEL, GLint(studio.levels.size() - 1));
    env->irradiance = studio.irradiance;
    // The highest mip level as a number for the shader: six levels give 5.
    env->maxLevel = float(studio.levels.size() - 1);
    environment_ = std::move(env);
    return *environment_;
}

GLSharedState::ShadowMap& GLSharedState::shadowMap() {
    if (shadowMap_) return *shadowMap_;
    auto map = std::make_unique<ShadowMap>();
    map->depth = std::make_unique<GLTexture>(GL_DEPTH_COMPONENT32F, shadowMapSize, shadowMapSize);
    GLuint id = map->depth->id();
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Lookups return the result of comparing a reference depth with the stored one instead of the
    // depth itself; with linear filtering the results of neighbouring texels can be blended, which
    // softens the shadow's edge.
    glTextureParameteri(id, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTextureParameteri(id, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, id, 0);
    // There is no colour attachment, so colour output is switched off and the pass writes depth
    // alone.
    glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    map->fbo = GLFramebufferName(fbo);
    shadowMap_ = std::move(map);
    return *shadowMap_;
}

// Looks a part up by the addresses of its position and index arrays. An address can be reused
// after an array is freed, so a hit counts only while both weak pointers are alive; otherwise the
// entry is rebuilt. The returned vertex array name is borrowed and lasts until the entry is
// replaced or swept.
std::optional<GLSharedState::MeshDraw> GLSharedState::mesh(const MeshPart& part) {
    if (!part.positions || !part.triangleIndices || part.triangleIndices->size() < 3) return std::nullopt;
    const void* vkey = part.positions.get();
    const void* ikey = part.triangleIndices.get();
    auto found = draws_.find({vkey, ikey});
    if (found != draws_.end() && !found->second.vertices.expired() && !found->second.indices.expired())
        return MeshDraw{found->second.vertexArray.get(), found->second.count};

    // The key is the position array alone, so parts that share positions share one vertex buffer
    // and must agree on normals and texture coordinates: the part uploaded first supplies them.
    auto vb = vertexBuffers_.find(vkey);
    if (vb == vertexBuffers_.end() || vb->second.alive.expired()) {
        // Interleaved: position, normal, texture coordinate.
        size_t n = part.positions->size();
        std::vector<float> data(n * 8, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            const glm::vec3& p = (*part.positions)[i];
            // Normals or texture coordinates whose count differs from the positions are ignored as
            // a whole, and the vertex gets (0, 0, 1) and (0, 0) instead.
            glm::vec3 nn = part.normals && part.normals->size() == n ? (*part.normals)[i] : glm::vec3(0, 0, 1);
            glm::vec2 uv = part.textureCoordinates && part.textureCoordinates->size() == n ? (*part.textureCoordinates)[i]
                                                                                           : glm::vec2(0);
            float* d = &data[i * 8];
            d[0] = p.x, d[1] = p.y, d[2] = p.z, d[3] = nn.x, d[4] = nn.y, d[5] = nn.z, d[6] = uv.x, d[7] = uv.y;
        }
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, GLsizeiptr(data.size() * sizeof(float)), data.data(), 0);
        VertexBuffer entry;
        entry.alive = std::shared_ptr<const void>(part.positions);
        entry.buffer = GLBufferName(buffer);
        vb = vertexBuffers_.insert_or_assign(vkey, std::move(entry)).first;
    }

    IndexedDraw draw;
    draw.vertices = std::shared_ptr<const void>(part.positions);
    draw.indices = std::shared_ptr<const void>(part.triangleIndices);
    // Drops an incomplete triangle at the end: 10 indices give 9. The upload below takes the same
    // count.
    draw.count = GLsizei(part.triangleIndices->size() / 3 * 3);
    GLuint ebo = 0, vao = 0;
    glCreateBuffers(1, &ebo);
    glNamedBufferStorage(ebo, GLsizeiptr(draw.count * sizeof(uint32_t)), part.triangleIndices->data(), 0);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, vb->second.buffer.get(), 0, 8 * sizeof(float));
    glVertexArrayElementBuffer(vao, ebo);
    for (GLuint a = 0; a < 3; ++a) {
        glEnableVertexArrayAttrib(vao, a);
        // Attribute a starts at float 3a of the 8-float vertex, that is at byte 0, 12 or 24,
        // matching the layout written above. The last attribute has two components, the others
        // three.
        glVertexArrayAttribFormat(vao, a, a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, a * 3 * sizeof(float));
        glVertexArrayAttribBinding(vao, a, 0);
    }
    draw.indexBuffer = GLBufferName(ebo);
    draw.vertexArray = GLVertexArrayName(vao);
    auto& stored = draws_.insert_or_assign({vkey, ikey}, std::move(draw)).first->second;
    return MeshDraw{stored.vertexArray.get(), stored.count};
}

// A draw goes as soon as either of its arrays is gone, so no vertex array stays listed after its
// vertex buffer has been dropped. Run it after drawing, since names returned by mesh() may end
// here.
void GLSharedState::sweepMeshes() {
    std::erase_if(draws_, [](const auto& e) { return e.second.vertices.expired() || e.second.indices.expired(); });
    std::erase_if(vertexBuffers_, [](const auto& e) { return e.second.alive.expired(); });
}

// Rejects sizes that would reduce to less than one pixel, such as a width of 3 with factor 4. The
// budget test looks at this one size alone; targets() makes room among the others.
bool GLSharedState::targetsFit(int width, int height, int factor, int samples) const {
    if (width < 1 || height < 1 || factor < 1 || width / factor < 1 || height / factor < 1) return false;
    if (samples < 1 || samples > maxSamples_) return false;
    int limit = std::min({maxTextureSize_, maxViewport_[0], maxViewport_[1]});
    if (width > limit || height > limit) return false;
    // Tiles grow in steps of 128 pixels, so a smaller renderbuffer limit is turned down.
    if (maxRenderbufferSize_ < 128) return false;
    return GLFrameTargets::estimateBytes(width, height, factor, samples) <= targetBudgetBytes;
}

// Adds up the estimates stored with the targets, not sizes measured by GL.
size_t GLSharedState::targetBytes() const {
    size_t total = 0;
    for (const auto& [key, t] : targets_) total += t->bytes;
    return total;
}

// The pointer belongs to targets_. A later call for another size may clear the map, so use it for
// the current frame and ask again for the next.
GLFrameTargets* GLSharedState::targets(int width, int height, int factor, int samples) {
    std::array<int, 4> key{width, height, factor, samples};
    if (auto it = targets_.find(key); it != targets_.end()) return it->second.get();
    if (!targetsFit(width, height, factor, samples)) return nullptr;
    // Frames run one at a time: targets of other sizes are idle and can go
    // when the new ones would not fit beside them.
    if (targetBytes() + GLFrameTargets::estimateBytes(width, height, factor, samples) > targetBudgetBytes)
        targets_.clear();

    auto t = std::make_unique<GLFrameTargets>();
    t->width = width;
    t->height = height;
    t->factor = factor;
    t->samples = samples;
    t->outWidth = width / factor;
    t->outHeight = height / factor;
    // The tile itself is not made here; these are the bounds that fitTile() works within.
    t->tileWidth = std::min(width, maxRenderbufferSize_);
    t->tileHeight = std::min(height, maxRenderbufferSize_);

    t->composite = colorTarget(width, height);
    t->compositeFbo = framebufferFor(*t->composite);
    if (factor > 1) {
        t->reducedRows = colorTarget(t->outWidth, height);
        t->reducedRowsFbo = framebufferFor(*t->reducedRows);
        t->reduced = colorTarget(t->outWidth, t->outHeight, GL_LINEAR);
        t->reducedFbo = framebufferFor(*t->reduced);
    } else {
        // Without a reduction the composite is itself output(), so it takes the linear filter that
        // reduced has in the other branch.
        glTextureParameteri(t->composite->id(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(t->composite->id(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    t->blurred = colorTarget(t->outWidth, t->outHeight);
    t->blurredFbo = framebufferFor(*t->blurred);
    t->final = colorTarget(t->outWidth, t->outHeight);
    t->finalFbo = framebufferFor(*t->final);
    // On failure t and what it holds are released and nothing is cached for this key.
    for (GLuint f : {t->compositeFbo.get(), t->blurredFbo.get(), t->finalFbo.get()})
        if (glCheckNamedFramebufferStatus(f, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
    t->bytes = GLFrameTargets::estimateBytes(width, height, factor, samples);
    return (targets_[key] = std::move(t)).get();
}

}  // namespace klipo
