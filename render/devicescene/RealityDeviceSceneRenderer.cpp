/*
 * Renders a 3D phone with a moving picture on its display, and returns each frame as an image over
 * a backdrop or with transparent surroundings. Public calls become tasks on the GL thread, where
 * Impl holds the scene. A frame builds the scene if needed, poses the entities, uploads the
 * display picture, draws a shadow map and two tiled passes, and hands the composite to readFrame()
 * for reduction, motion blur and read-back. Poses must be set before the camera box and lights are
 * worked out, since both read the entities' transforms. Failures end in the plain backdrop.
 */
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core/support/LogLines.hpp"
#include "render/devicescene/DeviceModelLoader.hpp"
#include "render/devicescene/DeviceStudio.hpp"
#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/GLSharedState.hpp"
#include "render/devicescene/RealityKitBin.hpp"
#include "render/devicescene/ReductionKernel.hpp"
#include "render/devicescene/ScreenTextureBlitter.hpp"
#include "render/devicescene/StudioEnvironment.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

namespace {

float radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }

// The sRGB transfer curve undone channel by channel: 0.5 becomes about 0.214. drawEnabled() uses
// it for lit materials, because lighting sums need linear values.
glm::vec3 srgbToLinear(const glm::vec3& c) {
    auto channel = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return {channel(c.x), channel(c.y), channel(c.z)};
}
glm::vec3 vec(const Vector3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// The fallback lines go to standard output, one line each.
void report(const std::string& line) { LogLines::standardOutput().write(line); }

// A pixel rectangle [x0, x1) × [y0, y1), rows from the bottom.
struct Box {
    // The upper edges are exclusive, so x1 - x0 is the width and a default box is empty.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // Intersecting boxes that do not touch leaves x1 below x0, so the test takes negative sizes as
    // well as zero. Check it before using width() or height().
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    Box grown(int n) const { return {x0 - n, y0 - n, x1 + n, y1 + n}; }
    // Exact in both directions thanks to the exclusive upper edge: [2, 5) scaled by 2 is [4, 10).
    Box scaled(int k) const { return {x0 * k, y0 * k, x1 * k, y1 * k}; }
    Box intersected(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    Box moved(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

// Leaves the scissor test on. glClear and framebuffer blits obey it too, so callers switch it off
// once their draw is done.
void scissor(const Box& b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0, b.y0, b.width(), b.height());
}

struct Camera {
    glm::mat4 viewProjection;
    glm::vec3 position;
};

// The lights after placement, with key and fill positions in world space, and the matrix that the
// shadow map is drawn and looked up with.
struct LightRig {
    DeviceStudio::Lights lights;
    glm::mat4 lightViewProjection;
};

}  // namespace

class RealityDeviceSceneRenderer::Impl {
public:
    // The members are initialised in the order of their declaration, and that order matters: state
    // reads setup before backdrop and modelSource are moved out of it, and backdrop needs
    // reduction. The constructor runs on the thread that calls create(), so the scene's GL work
    // waits for build().
    Impl(Setup setup, ImageContext images)
        : state(setup),
          gl(setup.device.get()),
          images(std::move(images)),
          reduction(std::max(setup.reduction, 1)),
          samples(std::max(setup.samples, 1)),
          backdrop(reduction > 1 ? setup.backdrop.transformed(ImageTransform::scale(1.0 / reduction, 1.0 / reduction))
                                 : std::move(setup.backdrop)),
          modelSource(std::move(setup.modelSource)),
          bin([thread = std::weak_ptr<GLRenderThread>(setup.device)](std::function<void()> task) {
              // The weak pointer keeps the bin from owning the thread; once the thread is gone,
              // tasks are dropped.
              if (auto t = thread.lock()) t->post(std::move(task));
          }) {}

    ~Impl() { bin.park(); }

    DeviceSceneState state;
    // The thread that runs this scene's tasks, and so outlives each of them;
    // not owned here, since the last owner must never be the thread itself.
    GLRenderThread* gl;
    ImageContext images;
    // How many times smaller than the output the read-back picture is, at least 1.
    int reduction = 1;
    int samples = 4;
    Image backdrop;  // at the read-back size
    std::function<std::shared_ptr<Entity>()> modelSource;

    // One chain from outside in: rig carries the placement, phone the tilt, norm the scaling and
    // centring, model the half turn towards the camera. The separate levels let poseEntities() set
    // each part without undoing another.
    std::shared_ptr<Entity> rig, phone, norm, model;
    BoundingBox modelBounds;  // in the normalisation entity's space
    double screenHeightFraction = 1;  // the display's share of the phone's height
    DeviceStudio::PreparedModel prepared;
    std::shared_ptr<ScreenTextureBlitter> blitter;
    std::shared_ptr<GLTexture> backdropTexture;
    // Set once the backdrop has been looked at, which may well end without a texture when it is
    // clear.
    bool backdropReady = false;
    // Used when the caller supplies no buffer, and used again while no earlier image still holds
    // it.
    std::shared_ptr<Raster> readback;

    bool liveMode = false;
    // Empty means that the next frame uploads the display whatever its time.
    std::optional<double> lastBlitTime;
    Image lastBlitScreen;  // the screen uploaded at lastBlitTime
    bool loggedScreenTextureFailure = false;
    int screenUploads = 0;
    RealityKitBin bin;

    // The read-back size, and the GPU reduction to it from the drawn size.
    int outWidth() const { return std::max(1, static_cast<int>(state.outputWidth() / reduction)); }
    int outHeight() const { return std::max(1, static_cast<int>(state.outputHeight() / reduction)); }
    // The drawn size is the read-back size times this. An output 1920 wide with render scale 2 and
    // reduction 2 is read back at 960 and drawn at 960 × 4 = 3840. A render scale below 1
    // truncates to 0, which targetsFit() refuses.
    int factor() const { return static_cast<int>(state.renderScale()) * reduction; }
    ImageRect outputBounds() const {
        return ImageRect::xywh(0, 0, state.outputWidth() / reduction, state.outputHeight() / reduction);
    }
    // What a frame falls back to when the phone cannot be drawn.
    Image backdropFrame() const { return backdrop.cropped(outputBounds()); }

    // Forgetting the last upload time makes the first frame after a switch upload the display
    // again.
    void setLiveMode(bool on) {
        if (liveMode == on) return;
        liveMode = on;
        lastBlitTime.reset();
    }

    void build();
    Image renderFrame(const Image& deviceLayer, double t, const ReadbackBuffer& into);

private:
    void reportBuildFailure(const std::string& error) {
        report("[Klipo] RealityKit device scene failed to build (" + error + "); frames render backdrop-only");
        state.failBuild();
    }
    void applyRearCameraVisibility(bool visible);
    void poseEntities(const DeviceFramePlan& plan);
    void uploadScreen(const Image& screen, double t);
    void prepareBackdrop();
    Camera camera() const;
    LightRig lightRig() const;
    void drawEnabled(const Camera& cam, const LightRig& rig, bool toneMap);
    Box phoneBox(const Camera& cam, int width, int height) const;
    void drawShadowMap(GLSharedState& shared, const LightRig& rig);
    void forEachVisibleModel(const std::function<void(const ModelEntity&, const glm::mat4&)>& visit) const;
    Image readFrame(GLFrameTargets& targets, const std::optional<DeviceFramePlan::MotionBlur>& blur, const Box& valid,
                    const Box& blurred, const ReadbackBuffer& into);
};

// Runs on the GL thread from the first frame. Each step that can fail marks the build as failed
// and returns, and renderFrame() asks for that mark right afterwards, so even a failure after
// completeBuild() gives the backdrop alone.
void RealityDeviceSceneRenderer::Impl::build() {
    if (!state.beginBuild()) return;
    try {
        model = modelSource ? modelSource() : DeviceModelLoader::freshModelInstance();
    } catch (const std::exception& e) {
        reportBuildFailure(e.what());
        return;
    }
    if (!model) {
        state.failBuild();
        return;
    }
    GLSharedState& shared = gl->state();
    try {
        shared.programs();
    } catch (const std::exception& e) {
        reportBuildFailure(e.what());
        return;
    }
    prepared = DeviceStudio::prepare(model, state.scene().finish);
    if (!prepared.screen) {
        state.failBuild();
        return;
    }
    // The turn comes before visualBounds(), because the box is kept in the space of norm, which
    // sees the model already turned.
    model->transform.rotation = glm::quat(0, 0, 1, 0);  // 180° about y: the display faces the camera
    BoundingBox bounds = model->visualBounds();
    modelBounds = bounds;
    float height = bounds.extents().y;
    // Scales the model to a height of one unit: a model 0.16 high gets 6.25. Without a height the
    // factor stays 1 and the division is avoided.
    double modelUnit = height > 0 ? 1.0 / height : 1.0;
    if (height > 0 && prepared.screen->model && prepared.screen->model->mesh)
        screenHeightFraction = prepared.screen->model->mesh->bounds().extents().y / height;

    norm = std::make_shared<Entity>("norm");
    norm->addChild(model);
    phone = std::make_shared<Entity>("phone");
    phone->addChild(norm);
    rig = std::make_shared<Entity>("rig");
    rig->addChild(phone);
    glm::vec3 c = bounds.center();
    state.completeBuild(modelUnit, Vector3{c.x, c.y, c.z});

    try {
        // Made here although the first draw would make it as well, so that a failure is reported
        // as a failed build and not met in the middle of a frame.
        shared.environment();
    } catch (const std::exception& e) {
        reportBuildFailure(e.what());
        return;
    }
    // Allocates with the same arguments that renderFrame() uses, so the first frame finds its
    // targets in the cache.
    if (!shared.targets(outWidth() * factor(), outHeight() * factor(), factor(), samples)) {
        state.failBuild();
        return;
    }
    bin.hold({rig, phone, prepared.screen, model, norm});
}

// Hardware entities are switched on or off, while the listed meshes are swapped between two
// prepared models. The second pass of renderFrame() puts in the hidden models itself and calls
// this afterwards to undo it.
void RealityDeviceSceneRenderer::Impl::applyRearCameraVisibility(bool visible) {
    for (const auto& e : prepared.rearCameraHardware) e->isEnabled = visible;
    for (const auto& variant : prepared.rearCameraMeshes) variant.entity->model = visible ? variant.visible : variant.hidden;
}

// Must run before lightRig() and phoneBox(), which read the transforms set here.
void RealityDeviceSceneRenderer::Impl::poseEntities(const DeviceFramePlan& plan) {
    const Vector3& p = plan.pose;
    glm::quat qz = glm::angleAxis(radians(-p.z), glm::vec3(0, 0, 1));
    glm::quat qy = glm::angleAxis(radians(p.y), glm::vec3(0, 1, 0));
    glm::quat qx = glm::angleAxis(radians(-p.x), glm::vec3(1, 0, 0));
    // The product applies from right to left: first the turn about x, then y, then z. The x and z
    // angles enter with their signs reversed.
    phone->transform.rotation = qz * qy * qx;
    const float s = static_cast<float>(state.normScale());
    norm->transform.scale = glm::vec3(s);
    // Moves the model's centre to the origin, so the phone turns about its middle. Scale acts
    // before translation, hence the factor: a centre at y = 0.5 with scale 2 lands at 1 and is
    // moved back by 1.
    norm->transform.translation = -vec(state.modelCenter()) * s;
    const auto& placement = state.rigPlacement();
    const double unit = state.sceneHalfHeight();
    // Offsets are measured in half scene heights. The y sign flips because a positive offset moves
    // the phone down while the world's y axis points up.
    rig->transform.translation =
        glm::vec3(float(placement.offset.x * unit), float(-placement.offset.y * unit), 0.0f);
    rig->transform.scale = glm::vec3(float(placement.scale));
}

// Brings the display texture up to date for time t. A failed upload does not stop the frame, and
// since the time is not recorded, the next frame tries again.
void RealityDeviceSceneRenderer::Impl::uploadScreen(const Image& screen, double t) {
    if (!blitter) {
        blitter = std::make_shared<ScreenTextureBlitter>(gl->state(), images);
        bin.hold({blitter});
    }
    // The same screen at the same time is on the texture already; another
    // screen (its picture saved again) goes up even at the same time.
    if (liveMode && lastBlitTime && *lastBlitTime == t && lastBlitScreen.sharesRecipeWith(screen)) return;
    // The display texture is about as tall as the display shows in the
    // frame, with room for the phone coming nearer.
    double display = state.deviceRect().height * state.renderScale() * screenHeightFraction;
    // Half as much again as the shown height, rounded up to a multiple of 8. A device 700 high at
    // render scale 2, with the display at 0.9 of the phone, shows 1260 rows, and 1890 becomes
    // 1896.
    double rows = std::ceil(display * 1.5 / 8) * 8;
    // The check comes before the cast, since converting a NaN or an oversized value to int is
    // undefined. Such values, and heights under 8, give 0; large ones stop at 16384.
    int maxHeight = std::isfinite(rows) && rows >= 8 ? int(std::min(rows, 16384.0)) : 0;
    try {
        blitter->blit(screen, *prepared.screen, maxHeight);
        lastBlitTime = t;
        lastBlitScreen = screen;
        ++screenUploads;
    } catch (const std::exception& error) {
        // Reported once per scene, otherwise a lasting failure would write a line for each frame.
        if (!loggedScreenTextureFailure) {
            loggedScreenTextureFailure = true;
            report(std::string("[Klipo] RealityKit screen texture update failed: ") + error.what());
        }
    }
}

// Renders the backdrop on the CPU once and keeps it as a texture for the final pass.
void RealityDeviceSceneRenderer::Impl::prepareBackdrop() {
    if (backdropReady) return;
    backdropReady = true;
    Raster raster = images.render(backdrop, PixelRegion{0, 0, outWidth(), outHeight()});
    // A fully transparent backdrop gets no texture, and readFrame() takes the missing texture as
    // leave to read back just the phone's part.
    bool clear = std::all_of(raster.pixels.begin(), raster.pixels.end(), [](uint32_t p) { return p == 0; });
    if (clear) return;  // nothing to draw under the phone
    auto texture = std::make_shared<GLTexture>(GL_RGBA8, raster.width, raster.height);
    // Pixel store settings belong to the context and may be left over from other uploads, so they
    // are set for these tightly packed rows of 4-byte pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(texture->id(), 0, 0, 0, raster.width, raster.height, GL_BGRA, GL_UNSIGNED_BYTE,
                        raster.pixels.data());
    backdropTexture = texture;
    bin.hold({backdropTexture});
}

// The camera stands on the z axis and looks along negative z without turning, so the view is a
// plain shift by its position. The field of view is the vertical one, as glm::perspective takes
// it.
Camera RealityDeviceSceneRenderer::Impl::camera() const {
    Camera cam;
    cam.position = glm::vec3(0, 0, float(state.cameraZ()));
    double aspect = state.outputHeight() > 0 ? state.outputWidth() / state.outputHeight() : 1;
    glm::mat4 projection = glm::perspective(radians(state.fovDegrees()), float(aspect), 0.01f, 100.0f);
    glm::mat4 view = glm::translate(glm::mat4(1.0f), -cam.position);
    cam.viewProjection = projection * view;
    return cam;
}

// The rig is the root of the scene, so its own matrix is its world matrix. It shifts and scales
// evenly but does not turn, so the light directions are used as they are.
LightRig RealityDeviceSceneRenderer::Impl::lightRig() const {
    LightRig out;
    out.lights = DeviceStudio::lights(state.scene());
    // The lights ride on the rig: placement moves and scales them with the phone.
    glm::mat4 m = rig->transform.matrix();
    out.lights.keyPosition = glm::vec3(m * glm::vec4(out.lights.keyPosition, 1));
    out.lights.fillPosition = glm::vec3(m * glm::vec4(out.lights.fillPosition, 1));
    // lookAt cannot build its axes when the up vector is parallel to the view direction, so a
    // nearly vertical light takes the z axis as up.
    glm::vec3 up = std::fabs(out.lights.keyDirection.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 view = glm::lookAt(out.lights.keyPosition, out.lights.keyPosition + out.lights.keyDirection, up);
    // The cone's full opening angle from the cosine of its half angle: a cosine of 0.5 is 60°,
    // which opens 120° or about 2.09 radians. Clamping the cosine keeps acos from returning NaN,
    // and the limit of 3.0 below stays under π, where a perspective projection breaks down.
    float aperture = std::acos(std::clamp(out.lights.keyCosOuter, -1.0f, 1.0f)) * 2;
    glm::mat4 projection = glm::perspective(std::clamp(aperture, 0.2f, 3.0f), 1.0f, 0.05f, 20.0f);
    out.lightViewProjection = projection * view;
    return out;
}

// Walks the tree from the rig downwards, multiplying each local matrix onto its parent's. A
// disabled entity hides everything below it, which is how the two passes of renderFrame() choose
// what is drawn.
void RealityDeviceSceneRenderer::Impl::forEachVisibleModel(
    const std::function<void(const ModelEntity&, const glm::mat4&)>& visit) const {
    std::function<void(const Entity&, const glm::mat4&)> walk = [&](const Entity& e, const glm::mat4& parent) {
        if (!e.isEnabled) return;
        glm::mat4 m = parent * e.transform.matrix();
        if (const ModelEntity* model = e.asModel(); model && model->model && model->model->mesh) visit(*model, m);
        for (const auto& child : e.children()) walk(*child, m);
    };
    walk(*rig, glm::mat4(1.0f));
}

// Draws depth as seen from the key light. It relies on renderFrame() having switched the depth
// test on and the scissor test off, as a scissored clear would leave old depths in place.
void RealityDeviceSceneRenderer::Impl::drawShadowMap(GLSharedState& shared, const LightRig& lights) {
    auto& programs = shared.programs();
    auto& map = shared.shadowMap();
    glBindFramebuffer(GL_FRAMEBUFFER, map.fbo.get());
    glViewport(0, 0, GLSharedState::shadowMapSize, GLSharedState::shadowMapSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(programs.depth.get());
    glUniformMatrix4fv(programs.depthLightViewProjection, 1, GL_FALSE, glm::value_ptr(lights.lightViewProjection));
    // Pushes the stored depths slightly away from the light, so that a lit surface does not shadow
    // itself through rounding.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2.0f, 4.0f);
    // Both sides of a surface cast a shadow here; culling is restored below for the colour passes.
    glDisable(GL_CULL_FACE);
    forEachVisibleModel([&](const ModelEntity& e, const glm::mat4& m) {
        glUniformMatrix4fv(programs.depthModel, 1, GL_FALSE, glm::value_ptr(m));
        for (const auto& model : e.model->mesh->contents().models)
            for (const auto& part : model.parts)
                if (auto draw = shared.mesh(part)) {
                    glBindVertexArray(draw->vertexArray);
                    glDrawElements(GL_TRIANGLES, draw->indexCount, GL_UNSIGNED_INT, nullptr);
                }
    });
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
}

// Draws the enabled entities into whatever framebuffer, viewport and scissor are set. Values for
// the whole frame go straight into the programs first, and the walk then sets those of each entity
// and material.
void RealityDeviceSceneRenderer::Impl::drawEnabled(const Camera& cam, const LightRig& lights, bool toneMap) {
    GLSharedState& shared = gl->state();
    auto& programs = shared.programs();
    const auto& pass = programs.scene;
    const auto& unlit = programs.unlit;
    const auto& env = shared.environment();
    GLuint lit = pass.program.get();
    glProgramUniformMatrix4fv(lit, pass.viewProjection, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glProgramUniformMatrix4fv(lit, pass.lightViewProjection, 1, GL_FALSE, glm::value_ptr(lights.lightViewProjection));
    glProgramUniform3fv(lit, pass.cameraPosition, 1, glm::value_ptr(cam.position));
    glProgramUniform1i(lit, pass.toneMap, toneMap ? 1 : 0);
    const auto& l = lights.lights;
    glProgramUniform3fv(lit, pass.keyPosition, 1, glm::value_ptr(l.keyPosition));
    glProgramUniform3fv(lit, pass.keyDirection, 1, glm::value_ptr(l.keyDirection));
    glProgramUniform3fv(lit, pass.keyRadiance, 1, glm::value_ptr(l.keyRadiance));
    glProgramUniform1f(lit, pass.keyCosInner, l.keyCosInner);
    glProgramUniform1f(lit, pass.keyCosOuter, l.keyCosOuter);
    glProgramUniform1f(lit, pass.keyRange, l.keyRange);
    glProgramUniform1f(lit, pass.keyFalloff, l.keyFalloff);
    glProgramUniform3fv(lit, pass.fillPosition, 1, glm::value_ptr(l.fillPosition));
    glProgramUniform3fv(lit, pass.fillRadiance, 1, glm::value_ptr(l.fillRadiance));
    glProgramUniform1f(lit, pass.fillRange, l.fillRange);
    glProgramUniform1f(lit, pass.fillFalloff, l.fillFalloff);
    glProgramUniform3fv(lit, pass.rimDirection, 1, glm::value_ptr(l.rimDirection));
    glProgramUniform3fv(lit, pass.rimRadiance, 1, glm::value_ptr(l.rimRadiance));
    glProgramUniform1f(lit, pass.environmentMaxLevel, env.maxLevel);
    glProgramUniform1f(lit, pass.environmentScale, l.environmentScale);
    // Uploads nine vectors from the address of the first, which works because std::array stores
    // them side by side.
    glProgramUniform3fv(lit, pass.irradiance, 9, glm::value_ptr(env.irradiance[0]));
    glProgramUniform1f(lit, pass.shadowTexel, 1.0f / GLSharedState::shadowMapSize);
    glProgramUniformMatrix4fv(unlit.program.get(), unlit.viewProjection, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glBindTextureUnit(1, env.texture->id());
    glBindTextureUnit(2, shared.shadowMap().depth->id());

    forEachVisibleModel([&](const ModelEntity& e, const glm::mat4& m) {
        // Plain multiplication by the model matrix would tilt normals under uneven scaling; the
        // inverse transpose keeps them perpendicular to the surface.
        glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(m));
        const auto& materials = e.model->materials;
        for (const auto& model : e.model->mesh->contents().models) {
            for (const auto& part : model.parts) {
                auto draw = shared.mesh(part);
                if (!draw) continue;
                // A part past the end of the list takes the last material.
                Material fallback;
                // With three materials, index 5 takes material 2 and a negative index takes
                // material 0. An empty list uses a default Material, which also keeps size() - 1
                // from wrapping around.
                const Material& mat =
                    materials.empty() ? fallback
                                      : materials[std::min(size_t(std::max(part.materialIndex, 0)), materials.size() - 1)];
                // Parts with an unlit material get their base colour as it stands and an optional
                // texture on unit 0; lit parts get the colour converted to linear.
                if (mat.kind == Material::Kind::unlit) {
                    glUseProgram(unlit.program.get());
                    glUniformMatrix4fv(unlit.model, 1, GL_FALSE, glm::value_ptr(m));
                    glUniform1i(unlit.textured, mat.texture ? 1 : 0);
                    glUniform3fv(unlit.baseColor, 1, glm::value_ptr(mat.baseColor));
                    if (mat.texture) glBindTextureUnit(0, mat.texture->id());
                } else {
                    glUseProgram(lit);
                    glUniformMatrix4fv(pass.model, 1, GL_FALSE, glm::value_ptr(m));
                    glUniformMatrix3fv(pass.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
                    glm::vec3 base = srgbToLinear(mat.baseColor);
                    glUniform3fv(pass.baseColor, 1, glm::value_ptr(base));
                    glUniform1f(pass.metallic, mat.metallic);
                    glUniform1f(pass.roughness, mat.roughness);
                    glUniform1f(pass.specular, mat.specular);
                    glUniform1f(pass.clearcoat, mat.clearcoat);
                    glUniform1f(pass.clearcoatRoughness, mat.clearcoatRoughness);
                }
                glBindVertexArray(draw->vertexArray);
                glDrawElements(GL_TRIANGLES, draw->indexCount, GL_UNSIGNED_INT, nullptr);
            }
        }
    });
}

// Where the phone can show in a frame of width × height pixels: its
// bounding box projected, rounded outwards; the whole frame when a corner
// lies behind the camera.
Box RealityDeviceSceneRenderer::Impl::phoneBox(const Camera& cam, int width, int height) const {
    const Box frame{0, 0, width, height};
    if (modelBounds.empty) return frame;
    // The corners start in the space of norm, so its world matrix adds the scale, tilt and
    // placement set by poseEntities().
    glm::mat4 m = cam.viewProjection * norm->worldMatrix();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // The three low bits of i choose minimum or maximum per axis, which gives the eight corners: i
    // = 5 is maximum x, minimum y, maximum z.
    for (int i = 0; i < 8; ++i) {
        glm::vec3 c((i & 1) ? modelBounds.max.x : modelBounds.min.x, (i & 2) ? modelBounds.max.y : modelBounds.min.y,
                    (i & 4) ? modelBounds.max.z : modelBounds.min.z);
        glm::vec4 clip = m * glm::vec4(c, 1);
        // Dividing by a w of zero or less would put the corner at a meaningless place, so no box
        // can be trusted and the whole frame is used.
        if (clip.w <= 1e-6f) return frame;
        // From the range -1 to 1 to pixels: a projected x of 0.5 in a frame 960 wide is 0.75 × 960
        // = 720.
        float px = (clip.x / clip.w * 0.5f + 0.5f) * width, py = (clip.y / clip.w * 0.5f + 0.5f) * height;
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
    // Corners close to the camera plane can project extremely far out, and converting a float
    // beyond the range of int is undefined.
    auto clampInt = [](float v) { return int(std::clamp(v, -1e7f, 1e7f)); };
    Box box{clampInt(std::floor(x0)), clampInt(std::floor(y0)), clampInt(std::ceil(x1)), clampInt(std::ceil(y1))};
    // The two extra pixels leave slack around the rounded outline. A phone wholly outside the
    // frame gives an empty box, which callers must check.
    return box.grown(2).intersected(frame);
}

// Produces one frame on the GL thread. The phone goes into the composite in two passes,
// tone-mapped body first and display second, so that the display picture keeps its own colours.
Image RealityDeviceSceneRenderer::Impl::renderFrame(const Image& deviceLayer, double t, const ReadbackBuffer& into) {
    if (!state.built()) build();
    if (state.buildFailed() || !rig || !phone || !prepared.screen) return backdropFrame();
    GLSharedState& shared = gl->state();
    GLFrameTargets* targets = shared.targets(outWidth() * factor(), outHeight() * factor(), factor(), samples);
    if (!targets) return backdropFrame();

    DeviceFramePlan plan = state.planFrame(t);
    if (plan.motionBlur && reduction > 1) {
        // Planned in output pixels; drawn at the read-back size.
        plan.motionBlur->radius /= reduction;
    }
    Image screen = state.screenImage(plan, deviceLayer);
    poseEntities(plan);
    applyRearCameraVisibility(plan.rearCameraVisible);
    uploadScreen(screen, t);
    prepareBackdrop();
    while (glGetError() != GL_NO_ERROR) {
    }  // errors of earlier work are not this frame's

    auto& programs = shared.programs();
    const Camera cam = camera();
    const LightRig lights = lightRig();
    const int W = targets->width, H = targets->height, f = targets->factor;
    const Box frameBox{0, 0, targets->outWidth, targets->outHeight};

    // Only the neighbourhood of the phone is cleared, drawn and filtered:
    // `blurred` is where the phone can show after the motion blur, `valid`
    // what the blur reads, `drawn` what the reduction reads.
    const Box phoneOut = phoneBox(cam, targets->outWidth, targets->outHeight);
    // The blur's radius rounded up plus two pixels of slack: a radius of 5.5 gives 8.
    const int reach = plan.motionBlur ? int(std::ceil(plan.motionBlur->radius)) + 2 : 0;
    const Box blurred = phoneOut.grown(reach).intersected(frameBox);
    // Blurred pixels lie up to one reach from the phone, and each reads up to one reach further,
    // hence twice the distance.
    const Box valid = phoneOut.grown(2 * reach).intersected(frameBox);
    // The reduction reads neighbours around each output pixel, so the drawn part is wider by 3f +
    // 2: with f = 2, [100, 200) becomes [200, 400) and then [192, 408). Drawing less would let old
    // pixels into the phone's surroundings.
    const Box drawn = valid.scaled(f).grown(f > 1 ? 3 * f + 2 : 0).intersected(Box{0, 0, W, H});

    // The context is shared and readFrame() leaves depth test and culling off, so each frame sets
    // the whole state again.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);

    // First pass: the whole phone, tone-mapped.
    prepared.screen->isEnabled = true;
    for (const auto& e : prepared.body) e->isEnabled = true;
    // Drawn once, while both body and display are enabled, and then used by both passes, so the
    // second pass still receives shadows from the parts it hides.
    if (!drawn.empty()) drawShadowMap(shared, lights);
    // The tiles start at the drawn part's corner, so one tile usually holds
    // all of it.
    if (!drawn.empty() && !targets->fitTile(std::min(drawn.width(), targets->tileWidth),
                                            std::min(drawn.height(), targets->tileHeight)))
        return backdropFrame();
    const GLFrameTargets::Tile& tile = targets->tile;
    // Each tile: its share of `drawn`, in tile and in frame coordinates.
    auto tiles = [&](const std::function<void(const Box& local, const Box& global, int tx, int ty)>& each) {
        // Needed before the loops: with nothing drawn fitTile() was skipped, the tile may still be
        // 0 × 0, and a step of 0 would never end.
        if (drawn.empty()) return;
        for (int ty = drawn.y0; ty < drawn.y1; ty += tile.height)
            for (int tx = drawn.x0; tx < drawn.x1; tx += tile.width) {
                Box global = drawn.intersected(Box{tx, ty, tx + tile.width, ty + tile.height});
                if (!global.empty()) each(global.moved(-tx, -ty), global, tx, ty);
            }
    };
    auto renderTile = [&](const Box& local, int tx, int ty, bool toneMap) {
        glBindFramebuffer(GL_FRAMEBUFFER, tile.msaa.get());
        // The viewport keeps the size of the whole frame and is shifted, so frame pixel (tx, ty)
        // falls on tile pixel (0, 0) and the same camera matrix serves all tiles without seams.
        glViewport(-tx, -ty, W, H);
        // The clear must reach the whole buffer and glClear obeys the scissor box, so the box is
        // set after it.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scissor(local);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        drawEnabled(cam, lights, toneMap);
        glDisable(GL_SCISSOR_TEST);
    };
    tiles([&](const Box& local, const Box& global, int tx, int ty) {
        renderTile(local, tx, ty, true);
        // Averages the samples of each pixel on the way. A multisampled source allows no scaling,
        // so both rectangles have the same size.
        glBlitNamedFramebuffer(tile.msaa.get(), targets->compositeFbo.get(), local.x0, local.y0, local.x1, local.y1,
                               global.x0, global.y0, global.x1, global.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    });

    // Second pass: the display and the parts that cover its edges, laid
    // over the body without tone mapping.
    for (const auto& e : prepared.body) e->isEnabled = false;
    // Comes after the body has been switched off, so a part in both lists is still drawn and can
    // hide the display behind it.
    for (const auto& e : prepared.screenOccluders) e->isEnabled = true;
    for (const auto& variant : prepared.rearCameraMeshes) variant.entity->model = variant.hidden;
    prepared.screen->isEnabled = true;
    tiles([&](const Box& local, const Box& global, int tx, int ty) {
        renderTile(local, tx, ty, false);
        glBlitNamedFramebuffer(tile.msaa.get(), tile.screenFbo.get(), local.x0, local.y0, local.x1, local.y1,
                               local.x0, local.y0, local.x1, local.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, targets->compositeFbo.get());
        glViewport(global.x0, global.y0, global.width(), global.height());
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Lays the tile over the body with colours already multiplied by alpha: a clear pixel
        // leaves the body as it is, an opaque one replaces it.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(programs.copy.get());
        // The shift from frame pixels to tile pixels, the same as between global and local.
        glUniform2i(programs.copyOffset, -tx, -ty);
        glBindTextureUnit(0, tile.screen->id());
        glBindVertexArray(programs.emptyVertexArray.get());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_BLEND);
    });
    // The entities outlive the frame, so what the second pass hid is switched back on before any
    // return below.
    for (const auto& e : prepared.body) e->isEnabled = true;
    applyRearCameraVisibility(plan.rearCameraVisible);
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        report(fmt::format("[Klipo] RealityKit render failed (GL error 0x{:04X}); frame renders backdrop-only", error));
        return backdropFrame();
    }

    Image frame = readFrame(*targets, plan.motionBlur, valid, blurred, into);
    // Waits until both passes are done, since it may delete vertex arrays that mesh() has handed
    // out.
    shared.sweepMeshes();
    return frame;
}

// Takes the composite through the reduction, the optional blur and the final pass, then copies the
// result to memory. Here valid is the part of the reduced picture with fresh pixels and blurred
// the part that the blur fills, both at read-back size.
Image RealityDeviceSceneRenderer::Impl::readFrame(GLFrameTargets& targets,
                                                  const std::optional<DeviceFramePlan::MotionBlur>& blur,
                                                  const Box& valid, const Box& blurred, const ReadbackBuffer& into) {
    auto& programs = gl->state().programs();
    const int w = targets.outWidth, h = targets.outHeight, f = targets.factor;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(programs.emptyVertexArray.get());
    const bool anything = !valid.empty();
    if (f > 1 && anything) {
        const ReductionKernel kernel = ReductionKernel::lanczos(f);
        glUseProgram(programs.reduce.get());
        glUniform1i(programs.reduceFactor, f);
        glUniform1i(programs.reduceFirst, kernel.first);
        glUniform1i(programs.reduceCount, int(kernel.weights.size()));
        glUniform1fv(programs.reduceWeights, GLsizei(kernel.weights.size()), kernel.weights.data());
        glBindFramebuffer(GL_FRAMEBUFFER, targets.reducedRowsFbo.get());
        glViewport(0, 0, w, targets.height);
        // The second pass reads rows above and below its target, so the first one makes 3f + 1
        // more on either side: with f = 2, rows [100, 200) need [193, 407), which lies within what
        // renderFrame() drew.
        Box rows{valid.x0, std::max(0, valid.y0 * f - 3 * f - 1), valid.x1, std::min(targets.height, valid.y1 * f + 3 * f + 1)};
        scissor(rows);
        // The reduction runs along x first and then along y, which costs far fewer reads than a
        // two-dimensional kernel and gives the same result for separable weights.
        glUniform2i(programs.reduceAxis, 1, 0);
        glBindTextureUnit(0, targets.composite->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, targets.reducedFbo.get());
        glViewport(0, 0, w, h);
        scissor(valid);
        glUniform2i(programs.reduceAxis, 0, 1);
        glBindTextureUnit(0, targets.reducedRows->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_SCISSOR_TEST);
    }
    const GLTexture* source = &targets.output();
    // Remembers which part of source is fresh. The targets are not cleared between frames, so
    // pixels outside it may come from an earlier one; the final pass receives the box for that
    // reason.
    Box holds = valid;
    if (blur && anything) {
        glUseProgram(programs.motionBlur.get());
        glBindFramebuffer(GL_FRAMEBUFFER, targets.blurredFbo.get());
        glViewport(0, 0, w, h);
        scissor(blurred);
        glUniform2f(programs.blurDirection, float(std::cos(blur->angle)), float(std::sin(blur->angle)));
        glUniform1f(programs.blurRadius, float(blur->radius));
        // About one step per pixel of radius, from 1 to at most 64: a radius of 5.5 gives 6.
        glUniform1i(programs.blurSteps, std::clamp(int(std::ceil(blur->radius)), 1, 64));
        glBindTextureUnit(0, source->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_SCISSOR_TEST);
        source = targets.blurred.get();
        holds = blurred;
    }
    glUseProgram(programs.final.get());
    glBindFramebuffer(GL_FRAMEBUFFER, targets.finalFbo.get());
    glViewport(0, 0, w, h);
    glUniform1i(programs.finalHasBackdrop, backdropTexture ? 1 : 0);
    glUniform4i(programs.finalFrameBox, holds.x0, holds.y0, holds.x1, holds.y1);
    glBindTextureUnit(0, source->id());
    glBindTextureUnit(1, backdropTexture ? backdropTexture->id() : 0);
    // Over a backdrop the whole frame is read back. With nothing under the
    // phone only the part where it can be is drawn and read: the frame is
    // transparent everywhere else, and a smaller picture is cheaper to read
    // and to lay over the composition.
    const Box read = backdropTexture ? Box{0, 0, w, h} : holds;
    // Without a backdrop and with the phone out of sight there is nothing to read, and an empty
    // image is returned.
    if (read.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return Image();
    }
    // With h = 1080, rows [100, 500) of the box are written to [580, 980), and glReadPixels below
    // starts at the same 580.
    if (!backdropTexture) scissor(Box{read.x0, h - read.y1, read.x1, h - read.y0});  // the frame is written upside down
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_SCISSOR_TEST);

    const int rw = read.width(), rh = read.height();
    // The caller's buffer must hold rw × rh pixels of 4 bytes in packed rows, since GL writes
    // straight into it. A missing function or a null answer falls back to the scene's own raster.
    std::shared_ptr<Raster> target = into ? into(rw, rh) : nullptr;
    if (!target) {
        // A count above 1 means that an image of an earlier frame still uses the raster; writing
        // into it would change that picture, so a new one is made.
        if (!readback || readback.use_count() > 1) readback = std::make_shared<Raster>();
        readback->reshape(rw, rh);
        target = readback;
    }
    glNamedFramebufferReadBuffer(targets.finalFbo.get(), GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.finalFbo.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Returns after the GPU has finished the frame, because the pixels go directly to memory.
    glReadPixels(read.x0, h - read.y1, rw, rh, GL_BGRA, GL_UNSIGNED_BYTE, target->pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A smaller picture carries its corner along, so that it lands where the phone was in the
    // frame.
    return Image::fromRaster(std::shared_ptr<const Raster>(std::move(target)), read.x0, read.y0);
}

// ---- the public face: every call becomes a task on the GL thread

RealityDeviceSceneRenderer::RealityDeviceSceneRenderer(std::shared_ptr<Impl> impl,
                                                       std::shared_ptr<GLRenderThread> thread)
    : impl_(std::move(impl)), thread_(std::move(thread)) {}

// Returns null without a device or a model. The image context and the thread are copied out first,
// because setup is moved into the Impl afterwards.
std::shared_ptr<RealityDeviceSceneRenderer> RealityDeviceSceneRenderer::create(Setup setup) {
    if (!setup.device) return nullptr;
    if (!DeviceModelLoader::modelURL()) return nullptr;
    ImageContext images = setup.imageContext ? *setup.imageContext : setup.device->imageContext();
    std::shared_ptr<GLRenderThread> thread = setup.device;
    auto impl = std::make_shared<Impl>(std::move(setup), std::move(images));
    return std::shared_ptr<RealityDeviceSceneRenderer>(new RealityDeviceSceneRenderer(std::move(impl), std::move(thread)));
}

RealityDeviceSceneRenderer::~RealityDeviceSceneRenderer() {
    // The scene and its GL objects end on the GL thread, after the frames
    // already queued.
    thread_->post([impl = std::move(impl_)]() mutable { impl.reset(); });
}

// On the GL thread itself the task runs at once, ahead of anything queued; from other threads it
// takes its place in the queue.
void RealityDeviceSceneRenderer::onThread(std::function<void()> task) {
    if (GLRenderThread::isCurrent())
        task();
    else
        thread_->post(std::move(task));
}

// The future always yields an image: exceptions from the frame turn into the backdrop. The task
// copies the shared pointer, so the scene survives even if the renderer is destroyed while the
// frame waits.
std::future<Image> RealityDeviceSceneRenderer::renderAsync(Image deviceLayer, double outputSeconds, ReadbackBuffer into) {
    auto frame = [impl = impl_, layer = std::move(deviceLayer), outputSeconds, into = std::move(into)] {
        try {
            return impl->renderFrame(layer, outputSeconds, into);
        } catch (const std::exception&) {
            return impl->backdropFrame();
        }
    };
    // On the GL thread the frame is rendered in place, since waiting there for a queued task would
    // block the very thread that has to run it.
    if (!GLRenderThread::isCurrent()) return thread_->submit(std::move(frame));
    std::promise<Image> now;
    now.set_value(frame());
    return now.get_future();
}

void RealityDeviceSceneRenderer::applyScene(const DeviceScene& scene, const std::optional<DevicePlacementSpec>& placement,
                                            std::optional<double> motionBlur,
                                            std::optional<std::vector<DeviceScalarKeyframe>> depthTrack) {
    // The arguments are captured by value because the task may run after the caller's objects are
    // gone.
    onThread([impl = impl_, scene, placement, motionBlur, depthTrack = std::move(depthTrack)] {
        impl->state.applyScene(scene, placement, motionBlur, depthTrack);
    });
}

// Tells what was last asked for, which can be ahead of the Impl's own flag while the task is still
// queued.
bool RealityDeviceSceneRenderer::liveMode() const { return liveMode_.load(); }

void RealityDeviceSceneRenderer::setLiveMode(bool on) {
    // The atomic serves readers on other threads; the Impl's flag changes on the GL thread, in
    // step with the frames queued around it.
    liveMode_.store(on);
    onThread([impl = impl_, on] { impl->setLiveMode(on); });
}

void RealityDeviceSceneRenderer::liveUpdateTilt(const Vector3& tilt) {
    onThread([impl = impl_, tilt] { impl->state.liveUpdateTilt(tilt); });
}

std::future<RealityDeviceSceneRenderer::Inspection> RealityDeviceSceneRenderer::inspect() {
    // Copies the values on the GL thread, so the caller gets a consistent snapshot without sharing
    // the state.
    return thread_->submit([impl = impl_] { return Inspection{impl->state, impl->lastBlitTime, impl->screenUploads}; });
}

}  // namespace klipo
