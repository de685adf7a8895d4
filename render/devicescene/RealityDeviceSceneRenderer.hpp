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
#include "render/image/Raster.hpp"

namespace klipo {

class Entity;
class GLRenderThread;

// Draws a lit 3D phone over a backdrop, one picture per requested time,
// with a given picture on its display. Every call is posted to the GL thread
// and runs there in call order (made on the GL thread, it runs at once);
// nothing is built before the first frame. Frames never fail: whatever goes
// wrong yields the backdrop alone.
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
        // Frames come back at the output size divided by this whole number:
        // the GPU's reduction covers it with the supersample, so a caller
        // that wants a smaller picture gets it from the one readback.
        // Geometry, backdrop and motion blur stay in output pixels.
        int reduction = 1;
        // Multisamples of each drawn (supersampled) pixel.
        int samples = 4;
    };

    // Where a frame is read back to, given its width and height; the
    // renderer's own buffer when empty. The raster must not be in use.
    using ReadbackBuffer = std::function<std::shared_ptr<Raster>(int width, int height)>;

    // Null when there is no GL thread or no phone model resource. Records
    // the values only.
    static std::shared_ptr<RealityDeviceSceneRenderer> create(Setup setup);
    ~RealityDeviceSceneRenderer();
    RealityDeviceSceneRenderer(const RealityDeviceSceneRenderer&) = delete;
    RealityDeviceSceneRenderer& operator=(const RealityDeviceSceneRenderer&) = delete;

    // The phone at `outputSeconds` showing `deviceLayer`, over the backdrop,
    // within (0, 0, output width ÷ reduction, output height ÷ reduction):
    // the whole of it over a backdrop that shows; over a clear backdrop only
    // the part where the phone can be (nothing when it is out of sight), the
    // rest being clear. Frames of one renderer complete in call order.
    // Called on the GL thread, the frame is drawn before this returns.
    std::future<Image> renderAsync(Image deviceLayer, double outputSeconds, ReadbackBuffer into = {});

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
    // Posts `task`, or runs it now on the GL thread: a caller there is a
    // task itself, and what it asks for comes before what it draws next.
    void onThread(std::function<void()> task);
    std::shared_ptr<Impl> impl_;
    std::shared_ptr<GLRenderThread> thread_;
    std::atomic<bool> liveMode_{false};
};

}  // namespace klipo
