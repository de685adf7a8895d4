#pragma once

#include <functional>
#include <memory>

#include "core/geometry/GeometryTypes.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/Image.hpp"

namespace klipo {

// The lit 3D phone of a reel, as the reel's renderer uses it: frames are
// drawn on the 3D thread, one after the other in call order.
class ReelDeviceScene {
public:
    virtual ~ReelDeviceScene() = default;
    // Draws the frame at `compositionSeconds` with `deviceLayer` on the
    // phone's screen and hands it to `done` on the 3D thread. Nothing that
    // owns a thread may have its last reference in `done`.
    virtual void renderAsync(Image deviceLayer, double compositionSeconds, std::function<void(Image)> done) = 0;
    // Returns at once; the next frame shows the tilt (degrees).
    virtual void liveUpdateTilt(const Vector3& tilt) = 0;
};

// Makes the 3D phone of a reel. The default makes it on the process's GL
// thread; tests and a renderer pool may give their own.
class ReelDeviceSceneFactory {
public:
    virtual ~ReelDeviceSceneFactory() = default;
    // False when no 3D device can be used at all.
    virtual bool hasDevice() const = 0;
    // Null when the phone cannot be made (no phone model).
    virtual std::shared_ptr<ReelDeviceScene> make(RealityDeviceSceneRenderer::Setup setup) const = 0;

    static std::shared_ptr<const ReelDeviceSceneFactory> glThread();
};

}  // namespace klipo
