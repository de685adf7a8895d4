#include "render/devicescene/RealityDeviceSceneRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "render/devicescene/DeviceModelLoader.hpp"
#include "render/devicescene/DeviceStudio.hpp"
#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/GLSharedState.hpp"
#include "render/devicescene/RealityKitBin.hpp"
#include "render/devicescene/ScreenTextureBlitter.hpp"
#include "render/devicescene/StudioEnvironment.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

namespace {

float radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }
glm::vec3 vec(const Vector3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// The fallback lines go to standard output, one line each.
void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Camera {
    glm::mat4 viewProjection;
    glm::vec3 position;
};

struct LightRig {
    DeviceStudio::Lights lights;
    glm::mat4 lightViewProjection;
};

}  // namespace

class RealityDeviceSceneRenderer::Impl {
public:
    Impl(Setup setup, ImageContext images)
        : state(setup),
          gl(std::move(setup.device)),
          images(std::move(images)),
          backdrop(std::move(setup.backdrop)),
          modelSource(std::move(setup.modelSource)),
          bin([thread = std::weak_ptr<GLRenderThread>(gl)](std::function<void()> task) {
              if (auto t = thread.lock()) t->post(std::move(task));
          }) {}

    ~Impl() { bin.park(); }

    DeviceSceneState state;
    std::shared_ptr<GLRenderThread> gl;
    ImageContext images;
    Image backdrop;
    std::function<std::shared_ptr<Entity>()> modelSource;

    std::shared_ptr<Entity> rig, phone, norm, model;
    DeviceStudio::PreparedModel prepared;
    double screenHeightFraction = 1;
    std::shared_ptr<ScreenTextureBlitter> blitter;
    std::shared_ptr<GLTexture> backdropTexture;
    bool backdropReady = false;
    std::shared_ptr<Raster> readback;

    bool liveMode = false;
    std::optional<double> lastBlitTime;
    bool loggedScreenTextureFailure = false;
    int screenUploads = 0;
    RealityKitBin bin;

    int outWidth() const { return std::max(1, static_cast<int>(state.outputWidth())); }
    int outHeight() const { return std::max(1, static_cast<int>(state.outputHeight())); }
    int factor() const { return static_cast<int>(state.renderScale()); }
    ImageRect outputBounds() const { return ImageRect::xywh(0, 0, state.outputWidth(), state.outputHeight()); }
    Image backdropFrame() const { return backdrop.cropped(outputBounds()); }

    void setLiveMode(bool on) {
        if (liveMode == on) return;
        liveMode = on;
        lastBlitTime.reset();
    }

    void build();
    Image renderFrame(const Image& deviceLayer, double t);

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
    void drawEnabled(const GLSharedState::ScenePass& pass, const Camera& cam, const LightRig& rig, bool toneMap);
    void drawShadowMap(GLSharedState& shared, const LightRig& rig);
    void forEachVisibleModel(const std::function<void(const ModelEntity&, const glm::mat4&)>& visit) const;
    Image readFrame(GLFrameTargets& targets, const std::optional<DeviceFramePlan::MotionBlur>& blur);
};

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
    model->transform.rotation = glm::quat(0, 0, 1, 0);  // 180° about y: the display faces the camera
    BoundingBox bounds = model->visualBounds();
    float height = bounds.extents().y;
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
        shared.environment();
    } catch (const std::exception& e) {
        reportBuildFailure(e.what());
        return;
    }
    if (!shared.targets(outWidth() * factor(), outHeight() * factor(), factor())) {
        state.failBuild();
        return;
    }
    bin.hold({rig, phone, prepared.screen, model, norm});
}

void RealityDeviceSceneRenderer::Impl::applyRearCameraVisibility(bool visible) {
    for (const auto& e : prepared.rearCameraHardware) e->isEnabled = visible;
    for (const auto& variant : prepared.rearCameraMeshes) variant.entity->model = visible ? variant.visible : variant.hidden;
}

void RealityDeviceSceneRenderer::Impl::poseEntities(const DeviceFramePlan& plan) {
    const Vector3& p = plan.pose;
    glm::quat qz = glm::angleAxis(radians(-p.z), glm::vec3(0, 0, 1));
    glm::quat qy = glm::angleAxis(radians(p.y), glm::vec3(0, 1, 0));
    glm::quat qx = glm::angleAxis(radians(-p.x), glm::vec3(1, 0, 0));
    phone->transform.rotation = qz * qy * qx;
    const float s = static_cast<float>(state.normScale());
    norm->transform.scale = glm::vec3(s);
    norm->transform.translation = -vec(state.modelCenter()) * s;
    const auto& placement = state.rigPlacement();
    const double unit = state.sceneHalfHeight();
    rig->transform.translation =
        glm::vec3(float(placement.offset.x * unit), float(-placement.offset.y * unit), 0.0f);
    rig->transform.scale = glm::vec3(float(placement.scale));
}

void RealityDeviceSceneRenderer::Impl::uploadScreen(const Image& screen, double t) {
    if (!blitter) {
        blitter = std::make_shared<ScreenTextureBlitter>(images);
        bin.hold({blitter});
    }
    if (liveMode && lastBlitTime && *lastBlitTime == t) return;
    // Drawn at about the size the display takes in the frame (with room for
    // the phone coming nearer), never larger than the picture itself.
    Image picture = screen;
    const ImageRect e = screen.extent();
    double display = state.deviceRect().height * state.renderScale() * screenHeightFraction;
    double target = std::ceil(display * 1.5 / 8) * 8;
    if (e.height() > target && target >= 8 && std::isfinite(e.height())) {
        double k = target / e.height();
        picture = screen.transformed(ImageTransform::scale(k, k));
    }
    try {
        blitter->blit(picture, *prepared.screen);
        lastBlitTime = t;
        ++screenUploads;
    } catch (const std::exception& error) {
        if (!loggedScreenTextureFailure) {
            loggedScreenTextureFailure = true;
            report(std::string("[Klipo] RealityKit screen texture update failed: ") + error.what());
        }
    }
}

void RealityDeviceSceneRenderer::Impl::prepareBackdrop() {
    if (backdropReady) return;
    backdropReady = true;
    Raster raster = images.render(backdrop, PixelRegion{0, 0, outWidth(), outHeight()});
    bool clear = std::all_of(raster.pixels.begin(), raster.pixels.end(), [](uint32_t p) { return p == 0; });
    if (clear) return;  // nothing to draw under the phone
    auto texture = std::make_shared<GLTexture>(GL_RGBA8, raster.width, raster.height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(texture->id(), 0, 0, 0, raster.width, raster.height, GL_BGRA, GL_UNSIGNED_BYTE,
                        raster.pixels.data());
    backdropTexture = texture;
    bin.hold({backdropTexture});
}

Camera RealityDeviceSceneRenderer::Impl::camera() const {
    Camera cam;
    cam.position = glm::vec3(0, 0, float(state.cameraZ()));
    double aspect = state.outputHeight() > 0 ? state.outputWidth() / state.outputHeight() : 1;
    glm::mat4 projection = glm::perspective(radians(state.fovDegrees()), float(aspect), 0.01f, 100.0f);
    glm::mat4 view = glm::translate(glm::mat4(1.0f), -cam.position);
    cam.viewProjection = projection * view;
    return cam;
}

LightRig RealityDeviceSceneRenderer::Impl::lightRig() const {
    LightRig out;
    out.lights = DeviceStudio::lights(state.scene());
    // The lights ride on the rig: placement moves and scales them with the phone.
    glm::mat4 m = rig->transform.matrix();
    out.lights.keyPosition = glm::vec3(m * glm::vec4(out.lights.keyPosition, 1));
    out.lights.fillPosition = glm::vec3(m * glm::vec4(out.lights.fillPosition, 1));
    glm::vec3 up = std::fabs(out.lights.keyDirection.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 view = glm::lookAt(out.lights.keyPosition, out.lights.keyPosition + out.lights.keyDirection, up);
    float aperture = std::acos(std::clamp(out.lights.keyCosOuter, -1.0f, 1.0f)) * 2;
    glm::mat4 projection = glm::perspective(std::clamp(aperture, 0.2f, 3.0f), 1.0f, 0.05f, 20.0f);
    out.lightViewProjection = projection * view;
    return out;
}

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

void RealityDeviceSceneRenderer::Impl::drawShadowMap(GLSharedState& shared, const LightRig& lights) {
    auto& programs = shared.programs();
    auto& map = shared.shadowMap();
    glBindFramebuffer(GL_FRAMEBUFFER, map.fbo.get());
    glViewport(0, 0, GLSharedState::shadowMapSize, GLSharedState::shadowMapSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(programs.depth.get());
    glUniformMatrix4fv(programs.depthLightViewProjection, 1, GL_FALSE, glm::value_ptr(lights.lightViewProjection));
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2.0f, 4.0f);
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

void RealityDeviceSceneRenderer::Impl::drawEnabled(const GLSharedState::ScenePass& pass, const Camera& cam,
                                                   const LightRig& lights, bool toneMap) {
    GLSharedState& shared = gl->state();
    glUseProgram(pass.program.get());
    glUniformMatrix4fv(pass.viewProjection, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glUniformMatrix4fv(pass.lightViewProjection, 1, GL_FALSE, glm::value_ptr(lights.lightViewProjection));
    glUniform3fv(pass.cameraPosition, 1, glm::value_ptr(cam.position));
    glUniform1i(pass.toneMap, toneMap ? 1 : 0);
    const auto& l = lights.lights;
    glUniform3fv(pass.keyPosition, 1, glm::value_ptr(l.keyPosition));
    glUniform3fv(pass.keyDirection, 1, glm::value_ptr(l.keyDirection));
    glUniform3fv(pass.keyRadiance, 1, glm::value_ptr(l.keyRadiance));
    glUniform1f(pass.keyCosInner, l.keyCosInner);
    glUniform1f(pass.keyCosOuter, l.keyCosOuter);
    glUniform1f(pass.keyRange, l.keyRange);
    glUniform1f(pass.keyFalloff, l.keyFalloff);
    glUniform3fv(pass.fillPosition, 1, glm::value_ptr(l.fillPosition));
    glUniform3fv(pass.fillRadiance, 1, glm::value_ptr(l.fillRadiance));
    glUniform1f(pass.fillRange, l.fillRange);
    glUniform1f(pass.fillFalloff, l.fillFalloff);
    glUniform3fv(pass.rimDirection, 1, glm::value_ptr(l.rimDirection));
    glUniform3fv(pass.rimRadiance, 1, glm::value_ptr(l.rimRadiance));
    const auto& env = shared.environment();
    glUniform1f(pass.environmentMaxLevel, env.maxLevel);
    glUniform1f(pass.environmentScale, l.environmentScale);
    glUniform3fv(pass.irradiance, 9, glm::value_ptr(env.irradiance[0]));
    glUniform1f(pass.shadowTexel, 1.0f / GLSharedState::shadowMapSize);
    glBindTextureUnit(1, env.texture->id());
    glBindTextureUnit(2, shared.shadowMap().depth->id());

    forEachVisibleModel([&](const ModelEntity& e, const glm::mat4& m) {
        glUniformMatrix4fv(pass.model, 1, GL_FALSE, glm::value_ptr(m));
        glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(m));
        glUniformMatrix3fv(pass.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        const auto& materials = e.model->materials;
        for (const auto& model : e.model->mesh->contents().models) {
            for (const auto& part : model.parts) {
                auto draw = shared.mesh(part);
                if (!draw) continue;
                // A part past the end of the list takes the last material.
                Material fallback;
                const Material& mat =
                    materials.empty() ? fallback
                                      : materials[std::clamp<size_t>(size_t(std::max(part.materialIndex, 0)), 0,
                                                                     materials.size() - 1)];
                int kind = 0;
                if (mat.kind == Material::Kind::unlit) {
                    kind = mat.texture ? 1 : 2;
                    if (mat.texture) glBindTextureUnit(0, mat.texture->id());
                }
                glUniform1i(pass.kind, kind);
                glUniform3fv(pass.baseColor, 1, glm::value_ptr(mat.baseColor));
                glUniform1f(pass.metallic, mat.metallic);
                glUniform1f(pass.roughness, mat.roughness);
                glUniform1f(pass.specular, mat.specular);
                glUniform1f(pass.clearcoat, mat.clearcoat);
                glUniform1f(pass.clearcoatRoughness, mat.clearcoatRoughness);
                glBindVertexArray(draw->vertexArray);
                glDrawElements(GL_TRIANGLES, draw->indexCount, GL_UNSIGNED_INT, nullptr);
            }
        }
    });
}

Image RealityDeviceSceneRenderer::Impl::renderFrame(const Image& deviceLayer, double t) {
    if (!state.built()) build();
    if (state.buildFailed() || !rig || !phone || !prepared.screen) return backdropFrame();
    GLSharedState& shared = gl->state();
    GLFrameTargets* targets = shared.targets(outWidth() * factor(), outHeight() * factor(), factor());
    if (!targets) return backdropFrame();

    DeviceFramePlan plan = state.planFrame(t);
    Image screen = state.screenImage(plan, deviceLayer);
    poseEntities(plan);
    applyRearCameraVisibility(plan.rearCameraVisible);
    uploadScreen(screen, t);
    prepareBackdrop();

    auto& programs = shared.programs();
    const Camera cam = camera();
    const LightRig lights = lightRig();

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
    drawShadowMap(shared, lights);
    const int W = targets->width, H = targets->height;
    auto tiles = [&](const std::function<void(int, int, int, int)>& each) {
        for (int ty = 0; ty < H; ty += targets->tileHeight)
            for (int tx = 0; tx < W; tx += targets->tileWidth)
                each(tx, ty, std::min(targets->tileWidth, W - tx), std::min(targets->tileHeight, H - ty));
    };
    auto renderTile = [&](int tx, int ty, bool toneMap) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets->msaa.get());
        glViewport(-tx, -ty, W, H);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawEnabled(programs.scene, cam, lights, toneMap);
    };
    tiles([&](int tx, int ty, int tw, int th) {
        renderTile(tx, ty, true);
        glBlitNamedFramebuffer(targets->msaa.get(), targets->compositeFbo.get(), 0, 0, tw, th, tx, ty, tx + tw, ty + th,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    });

    // Second pass: the display and the parts that cover its edges, laid
    // over the body without tone mapping.
    for (const auto& e : prepared.body) e->isEnabled = false;
    for (const auto& e : prepared.screenOccluders) e->isEnabled = true;
    for (const auto& variant : prepared.rearCameraMeshes) variant.entity->model = variant.hidden;
    prepared.screen->isEnabled = true;
    tiles([&](int tx, int ty, int tw, int th) {
        renderTile(tx, ty, false);
        glBlitNamedFramebuffer(targets->msaa.get(), targets->screenTileFbo.get(), 0, 0, tw, th, 0, 0, tw, th,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, targets->compositeFbo.get());
        glViewport(tx, ty, tw, th);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(programs.copy.get());
        glUniform2i(programs.copyOffset, -tx, -ty);
        glBindTextureUnit(0, targets->screenTile->id());
        glBindVertexArray(programs.emptyVertexArray.get());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_BLEND);
    });
    for (const auto& e : prepared.body) e->isEnabled = true;
    applyRearCameraVisibility(plan.rearCameraVisible);

    Image frame = readFrame(*targets, plan.motionBlur);
    shared.sweepMeshes();
    return frame;
}

Image RealityDeviceSceneRenderer::Impl::readFrame(GLFrameTargets& targets,
                                                  const std::optional<DeviceFramePlan::MotionBlur>& blur) {
    auto& programs = gl->state().programs();
    const int w = targets.outWidth, h = targets.outHeight;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(programs.emptyVertexArray.get());
    if (targets.factor > 1) {
        glUseProgram(programs.lanczos.get());
        glUniform1i(programs.lanczosFactor, targets.factor);
        glBindFramebuffer(GL_FRAMEBUFFER, targets.reducedRowsFbo.get());
        glViewport(0, 0, w, targets.height);
        glUniform2i(programs.lanczosAxis, 1, 0);
        glBindTextureUnit(0, targets.composite->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, targets.reducedFbo.get());
        glViewport(0, 0, w, h);
        glUniform2i(programs.lanczosAxis, 0, 1);
        glBindTextureUnit(0, targets.reducedRows->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    const GLTexture* source = &targets.output();
    if (blur) {
        glUseProgram(programs.motionBlur.get());
        glBindFramebuffer(GL_FRAMEBUFFER, targets.blurredFbo.get());
        glViewport(0, 0, w, h);
        glUniform2f(programs.blurDirection, float(std::cos(blur->angle)), float(std::sin(blur->angle)));
        glUniform1f(programs.blurRadius, float(blur->radius));
        glUniform1i(programs.blurSteps, std::clamp(int(std::ceil(blur->radius)), 1, 64));
        glBindTextureUnit(0, source->id());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        source = targets.blurred.get();
    }
    glUseProgram(programs.final.get());
    glBindFramebuffer(GL_FRAMEBUFFER, targets.finalFbo.get());
    glViewport(0, 0, w, h);
    glUniform1i(programs.finalHasBackdrop, backdropTexture ? 1 : 0);
    glBindTextureUnit(0, source->id());
    glBindTextureUnit(1, backdropTexture ? backdropTexture->id() : 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    if (!readback || readback.use_count() > 1 || readback->width != w || readback->height != h)
        readback = std::make_shared<Raster>(Raster::uninitialized(w, h));
    glNamedFramebufferReadBuffer(targets.finalFbo.get(), GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.finalFbo.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, readback->pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return Image::fromRaster(std::shared_ptr<const Raster>(readback)).cropped(outputBounds());
}

// ---- the public face: every call becomes a task on the GL thread

RealityDeviceSceneRenderer::RealityDeviceSceneRenderer(std::shared_ptr<Impl> impl)
    : impl_(std::move(impl)), thread_(impl_->gl) {}

std::shared_ptr<RealityDeviceSceneRenderer> RealityDeviceSceneRenderer::create(Setup setup) {
    if (!setup.device) return nullptr;
    if (!DeviceModelLoader::modelURL()) return nullptr;
    ImageContext images = setup.imageContext ? *setup.imageContext : setup.device->imageContext();
    auto impl = std::make_shared<Impl>(std::move(setup), std::move(images));
    return std::shared_ptr<RealityDeviceSceneRenderer>(new RealityDeviceSceneRenderer(std::move(impl)));
}

RealityDeviceSceneRenderer::~RealityDeviceSceneRenderer() {
    // The scene and its GL objects end on the GL thread, after the frames
    // already queued.
    thread_->post([impl = std::move(impl_)]() mutable { impl.reset(); });
}

std::future<Image> RealityDeviceSceneRenderer::renderAsync(Image deviceLayer, double outputSeconds) {
    return thread_->submit([impl = impl_, layer = std::move(deviceLayer), outputSeconds] {
        try {
            return impl->renderFrame(layer, outputSeconds);
        } catch (const std::exception&) {
            return impl->backdropFrame();
        }
    });
}

void RealityDeviceSceneRenderer::applyScene(const DeviceScene& scene, const std::optional<DevicePlacementSpec>& placement,
                                            std::optional<double> motionBlur,
                                            std::optional<std::vector<DeviceScalarKeyframe>> depthTrack) {
    thread_->post([impl = impl_, scene, placement, motionBlur, depthTrack = std::move(depthTrack)] {
        impl->state.applyScene(scene, placement, motionBlur, depthTrack);
    });
}

bool RealityDeviceSceneRenderer::liveMode() const { return liveMode_.load(); }

void RealityDeviceSceneRenderer::setLiveMode(bool on) {
    liveMode_.store(on);
    thread_->post([impl = impl_, on] { impl->setLiveMode(on); });
}

void RealityDeviceSceneRenderer::liveUpdateTilt(const Vector3& tilt) {
    thread_->post([impl = impl_, tilt] { impl->state.liveUpdateTilt(tilt); });
}

std::future<RealityDeviceSceneRenderer::Inspection> RealityDeviceSceneRenderer::inspect() {
    return thread_->submit([impl = impl_] { return Inspection{impl->state, impl->lastBlitTime, impl->screenUploads}; });
}

}  // namespace klipo
