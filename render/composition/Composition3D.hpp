#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

struct CompositionSpec;
struct DeviceContent;
struct DeviceScene3D;

// The thread that owns the renderers which must draw there: the GL thread
// for 3D device layers in the application, inline in tests. Posted work runs
// in the order posted.
class RenderOwnerExecutor {
public:
    virtual ~RenderOwnerExecutor() = default;
    virtual void post(std::function<void()> work) = 0;

    // Runs `f` on the owner and waits for its result; its exception is
    // rethrown here. Never call it from the owner's own thread.
    template <class F>
    auto run(F f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> task(std::move(f));
        auto result = task.get_future();
        auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
        post([shared] { (*shared)(); });
        return result.get();
    }
};

// Runs work at once on the calling thread.
class InlineRenderOwnerExecutor final : public RenderOwnerExecutor {
public:
    void post(std::function<void()> work) override { work(); }
};

// The live 3D renderers the editor keeps across preview rebuilds, found by
// each layer's key. Render jobs carry it through to the 3D layer factory
// and call nothing else on it.
class Composition3DRendererPool {
public:
    virtual ~Composition3DRendererPool() = default;

    // The scene index, a full stop, then the layer's id when it has one, else
    // the layer index: "0.phone", "2.1".
    static std::string key(std::int64_t scene, std::int64_t layer, const std::optional<std::string>& id);
};

// What a 3D device layer is made from.
struct Device3DLayerRequest {
    const DeviceContent& device;
    const DeviceScene3D& scene3D;
    const CompositionSpec& spec;
    std::optional<std::filesystem::path> assetRoot;
    ImageRect bounds;
    double fps = 0;
    std::shared_ptr<Composition3DRendererPool> pool;  // may be null
    std::string key;
};

// Makes the content renderers of 3D device layers. Its renderers report
// `needsMainActorRender` and are asked for content on `renderOwner()`.
class Device3DLayerFactory {
public:
    virtual ~Device3DLayerFactory() = default;
    // Null when the 3D pass cannot be set up (no phone model, no GL); the
    // layer then draws as a flat mockup.
    virtual std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest& request) const = 0;
    virtual std::shared_ptr<RenderOwnerExecutor> renderOwner() const = 0;
};

}  // namespace klipo
