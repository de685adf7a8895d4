#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "render/devicescene/DeviceSceneState.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"

namespace klipo {

class Entity;
class GLRenderThread;

// Draws a lit 3D phone over a backdrop, one picture per requested time,
// with a given picture on its display. Every call is posted to the GL thread
// and runs there in call order; nothing is built before the first frame.
// Frames never fail: whatever goes wrong yields the backdrop alone.
class RealityDeviceSceneRenderer {
public:
    struct Setup : DeviceSceneState::Setup {
        // The GL thread; creation fails without one.
        std::shared_ptr<GLRenderThread> device;
        // Draws the screen and backdrop pictures; the GL thread's when absent.
        std::optional<ImageContext> imageContext;
        // What the phone is drawn over, and the whole frame when the phone
        // cannot be drawn.
        Image backdrop;
        // Where the phone comes from; the shipped model when empty.
        std::function<std::shared_ptr<Entity>()> modelSource;
    };

    // Null when there is no GL thread or no phone model resource. Records
    // the values only.
    static std::shared_ptr<RealityDeviceSceneRenderer> create(Setup setup);
    ~RealityDeviceSceneRenderer();
    RealityDeviceSceneRenderer(const RealityDeviceSceneRenderer&) = delete;
    RealityDeviceSceneRenderer& operator=(const RealityDeviceSceneRenderer&) = delete;

    // The phone at `outputSeconds` showing `deviceLayer`, over the backdrop,
    // with the extent (0, 0, output width, output height). Frames of one
    // renderer complete in call order. Never wait on the result from the GL
    // thread.
    std::future<Image> renderAsync(Image deviceLayer, double outputSeconds);

    // Replaces the scene and the given live values before the next frame.
    void applyScene(const DeviceScene& scene, const std::optional<DevicePlacementSpec>& placement,
                    std::optional<double> motionBlur, std::optional<std::vector<DeviceScalarKeyframe>> depthTrack);

    // In live mode a frame at the time of the last upload keeps the display
    // as it is; a change of mode forgets that time.
    bool liveMode() const;
    void setLiveMode(bool on);

    // Sets the scene's rest tilt without rebuilding anything.
    void liveUpdateTilt(const Vector3& tilt);

    // What the renderer holds, read on the GL thread after everything posted
    // before.
    struct Inspection {
        DeviceSceneState state;
        std::optional<double> lastBlitTime;
        int screenUploads = 0;
    };
    std::future<Inspection> inspect();

    class Impl;

private:
    RealityDeviceSceneRenderer(std::shared_ptr<Impl> impl, std::shared_ptr<GLRenderThread> thread);
    std::shared_ptr<Impl> impl_;
    std::shared_ptr<GLRenderThread> thread_;
    std::atomic<bool> liveMode_{false};
};

}  // namespace klipo
