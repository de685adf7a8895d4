/*
 * Connects a reel to the lit 3D phone renderer on the process's GL thread. The factory takes that
 * thread, hands it to the renderer as its device and gives the same thread to the scene. Each
 * frame then takes two tasks there: the renderer's own, and a second that passes the finished
 * image to the caller's callback.
 */
#include "render/reel/ReelDeviceScene.hpp"

#include <future>

#include "render/devicescene/GLRenderThread.hpp"

namespace klipo {

namespace {

class RealityReelDeviceScene final : public ReelDeviceScene {
public:
    RealityReelDeviceScene(std::shared_ptr<RealityDeviceSceneRenderer> renderer, std::shared_ptr<GLRenderThread> thread)
        : renderer_(std::move(renderer)), thread_(std::move(thread)) {}
    void renderAsync(Image deviceLayer, double compositionSeconds, std::function<void(Image)> done) override {
        // Posted after the frame's own task, so the frame is ready when this
        // runs: nothing on the GL thread waits.
        std::shared_future<Image> frame = renderer_->renderAsync(std::move(deviceLayer), compositionSeconds).share();
        // The shared future can be copied into the task where a plain std::future could not. `get`
        // returns at once only because both tasks run in order on one thread.
        thread_->post([frame, done = std::move(done)] { done(frame.get()); });
    }
    void liveUpdateTilt(const Vector3& tilt) override { renderer_->liveUpdateTilt(tilt); }

private:
    std::shared_ptr<RealityDeviceSceneRenderer> renderer_;
    std::shared_ptr<GLRenderThread> thread_;
};

class GLThreadFactory final : public ReelDeviceSceneFactory {
public:
    bool hasDevice() const override { return GLRenderThread::shared() != nullptr; }
    std::shared_ptr<ReelDeviceScene> make(RealityDeviceSceneRenderer::Setup setup) const override {
        auto thread = GLRenderThread::shared();
        // Must be the thread the scene posts to, or `done` could run before its frame is drawn.
        setup.device = thread;
        auto renderer = RealityDeviceSceneRenderer::create(std::move(setup));
        if (!renderer) return nullptr;
        return std::make_shared<RealityReelDeviceScene>(std::move(renderer), std::move(thread));
    }
};

}  // namespace

std::shared_ptr<const ReelDeviceSceneFactory> ReelDeviceSceneFactory::glThread() {
    return std::make_shared<GLThreadFactory>();
}

}  // namespace klipo
