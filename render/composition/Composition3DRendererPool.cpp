/*
 * Keeps 3D renderers by layer key for reuse and works out how many lit layers fit the frame memory
 * budget. A caller tries `checkout` first and, on null, builds a renderer and hands it to `store`.
 * The map is touched only under the lock, while renderers are called or let go after it is
 * released, so slow renderer work does not block other users of the pool.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/composition/DeviceScene3D.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"

namespace klipo {

std::size_t Device3DBudget::layersFor(const ImageRect& bounds) {
    // Four bytes a pixel times four frames. 1920 × 1080 needs 33,177,600 bytes, so 16 fit and the
    // cap of 8 applies; at 3840 × 2160 only 4 fit. The minimum side of 1 avoids dividing by zero.
    const double frame = std::max(bounds.width(), 1.0) * std::max(bounds.height(), 1.0) * 4 * 4;
    const double fit = std::floor(double(frameBytes) / frame);
    return fit >= double(maxLayers) ? maxLayers : std::max(std::size_t(fit), std::size_t(1));
}

Composition3DRendererPool::Composition3DRendererPool() = default;
Composition3DRendererPool::~Composition3DRendererPool() = default;

std::string Composition3DRendererPool::key(std::int64_t scene, std::int64_t layer, const std::optional<std::string>& id) {
    return fmt::format("{}.{}", scene, id ? *id : fmt::format("{}", layer));
}

std::shared_ptr<RealityDeviceSceneRenderer> Composition3DRendererPool::checkout(const std::string& key,
                                                                               const Invariants& invariants) {
    // Locals are destroyed in reverse order, so this must stay declared above the guard for the
    // renderer to be released unlocked.
    std::shared_ptr<RealityDeviceSceneRenderer> dropped;  // released after the lock
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (it->second.invariants == invariants) return it->second.renderer;
    dropped = std::move(it->second.renderer);
    entries_.erase(it);
    return nullptr;
}

void Composition3DRendererPool::store(const std::string& key, const Invariants& invariants,
                                      std::shared_ptr<RealityDeviceSceneRenderer> renderer) {
    Entry entry{invariants, std::move(renderer)};  // takes the replaced one out of the lock
    std::vector<Entry> idle;                        // and those dropped
    std::lock_guard guard(lock_);
    // For a new key `entries_[key]` first creates an empty entry, so `entry` then holds either the
    // old renderer or nothing.
    std::swap(entries_[key], entry);
    if (entries_.size() <= Device3DBudget::maxLayers) return;
    // A use count of 1 can be relied on because the pool's pointers are copied only under the
    // lock. The key just stored is spared, as its caller may have kept no pointer. Renderers still
    // in use stay, so the map can remain above the limit.
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Held by the pool alone: no layer draws with it.
        if (it->first != key && it->second.renderer.use_count() == 1) {
            idle.push_back(std::move(it->second));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void Composition3DRendererPool::removeAll() {
    std::unordered_map<std::string, Entry> dropped;
    std::lock_guard guard(lock_);
    // Layers that hold a renderer keep it alive; the pool merely gives up its share.
    dropped.swap(entries_);
}

void Composition3DRendererPool::liveApply(const std::string& key, const DeviceScene3D& scene3D,
                                          const std::optional<DevicePlacementSpec>& placement) {
    std::shared_ptr<RealityDeviceSceneRenderer> renderer;
    {
        std::lock_guard guard(lock_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return;
        // This copy keeps the renderer alive if another thread replaces or removes the entry once
        // the lock is released.
        renderer = it->second.renderer;
    }
    renderer->applyScene(scene3D.asDeviceScene(), placement, scene3D.motionBlur, scene3D.depthTrack);
}

void Composition3DRendererPool::setLiveMode(bool on) {
    std::vector<std::shared_ptr<RealityDeviceSceneRenderer>> renderers;
    {
        std::lock_guard guard(lock_);
        // The mode goes to the renderers pooled at this moment; the pool itself does not record
        // it.
        for (const auto& [key, entry] : entries_) renderers.push_back(entry.renderer);
    }
    for (const auto& renderer : renderers) renderer->setLiveMode(on);
}

}  // namespace klipo
