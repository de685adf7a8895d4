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
#include <unordered_map>
#include <mutex>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/DeviceFinish.hpp"
#include "render/composition/CompositionLayerContentRenderer.hpp"
#include "render/composition/CompositionMedia.hpp"
#include "render/image/ImageGeometry.hpp"

namespace klipo {

struct CompositionSpec;
struct DeviceContent;
struct DeviceScene3D;
class RealityDeviceSceneRenderer;

// The thread that owns the renderers which must draw there: the GL thread
// for 3D device layers in the application, inline in tests. Posted work runs
// in the order posted.
class RenderOwnerExecutor {
public:
    virtual ~RenderOwnerExecutor() = default;
    virtual void post(std::function<void()> work) = 0;

    // Queues `f` on the owner; the future carries its result or exception.
    template <class F>
    auto submit(F f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }
    // Runs `f` on the owner and waits for its result; its exception is
    // rethrown here. Never call it from the owner's own thread.
    template <class F>
    auto run(F f) -> std::invoke_result_t<F> {
        return submit(std::move(f)).get();
    }
};

// Runs work at once on the calling thread.
class InlineRenderOwnerExecutor final : public RenderOwnerExecutor {
public:
    void post(std::function<void()> work) override { work(); }
};

// The live 3D renderers the editor (and the preset gallery) keeps across
// preview rebuilds, one per 3D layer key, so a rebuilt layer takes over its
// predecessor's phone instead of loading the model again. The lock guards
// the entries alone: renderer calls happen outside it and are posted to the
// GL thread in call order.
class Composition3DRendererPool {
public:
    // What a pooled renderer was built for; anything else about a layer is
    // pushed into it afterwards. Compared exactly, without tolerance.
    struct Invariants {
        double canvasW = 0;  // the renderer's output, pixels
        double canvasH = 0;
        double fps = 0;
        PixelRect deviceRect;  // the phone's frame in output pixels
        DeviceFinish finish = DeviceFinish::silver;

        bool operator==(const Invariants&) const = default;
    };

    Composition3DRendererPool();
    ~Composition3DRendererPool();
    Composition3DRendererPool(const Composition3DRendererPool&) = delete;
    Composition3DRendererPool& operator=(const Composition3DRendererPool&) = delete;

    // The scene index, a full stop, then the layer's id when it has one (the
    // empty id too, unescaped), else the layer index: "0.phone", "2.1", "2.".
    static std::string key(std::int64_t scene, std::int64_t layer, const std::optional<std::string>& id);

    // The renderer kept under `key` when it was built for equal invariants
    // (the entry stays). A differing entry is dropped: the caller builds anew.
    std::shared_ptr<RealityDeviceSceneRenderer> checkout(const std::string& key, const Invariants& invariants);
    // Keeps a newly built renderer under `key`, replacing what was there.
    // Only the 3D layer stores. Past `Device3DBudget::maxLayers` entries,
    // every one no layer holds any more goes.
    void store(const std::string& key, const Invariants& invariants, std::shared_ptr<RealityDeviceSceneRenderer> renderer);
    void removeAll();

    // Pushes an edited scene and placement into the renderer of `key`;
    // nothing for a key that is not pooled.
    void liveApply(const std::string& key, const DeviceScene3D& scene3D, const std::optional<DevicePlacementSpec>& placement);
    // A renderer already in the mode keeps its last upload time.
    void setLiveMode(bool on);

private:
    struct Entry {
        Invariants invariants;
        std::shared_ptr<RealityDeviceSceneRenderer> renderer;
    };
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;  // lock_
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
    // Another layer of the same composition has this key already: the layer
    // gets a renderer of its own, outside the pool, so it never draws the
    // other's scene.
    bool ownRenderer = false;
    // Where the screen's picture or clip comes from, shared with the layers
    // showing the same.
    LayerMedia media{};
};

// How many 3D device layers one composition draws lit. Each holds a phone
// renderer (its model, display texture and read-back frames of the canvas'
// size) and costs a GL pass every frame, so a document repeating the phone
// would grow both without bound: the layers past the budget, in document
// order, draw flat as when the 3D pass is unavailable.
struct Device3DBudget {
    static constexpr std::size_t maxLayers = 8;
    // The read-back frames of all lit layers together (four frames each)
    // stay under this.
    static constexpr std::size_t frameBytes = std::size_t(512) << 20;
    // At least one; fewer than `maxLayers` on large canvases.
    static std::size_t layersFor(const ImageRect& bounds);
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
