/*
 * Connects the editor model's preview interfaces to the composition renderer. The factory builds a
 * frame source from a spec, handing over the current preview's source and the shared renderer
 * pool, and either wraps it in a full preview or returns it alone to be set on an existing one.
 * Single live frames are delivered through a callback, which `renderLiveFrame` turns into a
 * blocking call.
 */
#include "editor/domain/runtime/LivePreviewFactory.hpp"

#include <cmath>
#include <future>
#include <mutex>

#include "render/composition/Composition3D.hpp"

namespace klipo {

void LivePreview::setFrameSource(std::shared_ptr<EditorFrameSource> source) {
    if (auto live = std::dynamic_pointer_cast<LiveFrameSource>(source)) built_.setFrameSource(live->source());
}

namespace {
// Answers the waiting caller once: with the frame, or with an empty image
// when the build that owes it is dropped (the box gone, a build that threw,
// the GL thread stopped) or the caller's stop comes first.
class FrameAnswer {
public:
    std::future<Image> future() { return promise_.get_future(); }
    // The frame, a stop and the destructor may all try to answer, from different threads. The
    // first one wins; without the once flag a second `set_value` would throw.
    void set(Image frame) {
        std::call_once(once_, [&] { promise_.set_value(std::move(frame)); });
    }
    // Without this, dropping the answer unset would make the waiting `get` throw a broken promise
    // instead of returning an empty image.
    ~FrameAnswer() { set(Image()); }

private:
    std::promise<Image> promise_;
    std::once_flag once_;
};
}  // namespace

// Blocks on a future that the build's callback, a stop or the loss of the last owner fulfils. If
// `stop` was already requested, the stop callback runs during its own construction, and the result
// is an empty image.
Image LivePreview::renderLiveFrame(double seconds, std::stop_token stop) {
    auto answer = std::make_shared<FrameAnswer>();
    std::future<Image> future = answer->future();
    // Weak: a build dropped unrun must still be the answer's last owner.
    const std::stop_callback stopped(stop, [weak = std::weak_ptr<FrameAnswer>(answer)] {
        if (auto waiting = weak.lock()) waiting->set(Image());
    });
    built_.renderLiveFrame(
        seconds, [answer](Image frame) { answer->set(std::move(frame)); }, stop);
    // Gives up this function's own share before waiting. If it were kept, a build dropped without
    // running would not destroy the answer, and `get` would wait forever.
    answer.reset();
    return future.get();
}

std::filesystem::path LivePreviewFactory::ensureCarrier(double seconds, const std::filesystem::path& at,
                                                        std::stop_token stop, const std::function<void()>& writing,
                                                        const std::function<void(const std::string&)>& kept) {
    return CompositionPreview::ensureCarrier(seconds, at, std::move(stop), writing, kept);
}

namespace {
// Null for no preview and for one of another kind, so a build then starts without a previous
// source.
std::shared_ptr<const CompositionFrameSource> currentSource(const EditorPreview* preview) {
    const auto* live = dynamic_cast<const LivePreview*>(preview);
    return live ? live->built().box->source() : nullptr;
}
}  // namespace

std::shared_ptr<EditorPreview> LivePreviewFactory::make(const CompositionSpec& spec,
                                                        const std::optional<std::filesystem::path>& assetRoot,
                                                        const std::filesystem::path& carrier,
                                                        const EditorPreview* current, std::stop_token stop) {
    // The shared pointer from `currentSource` is a temporary that lives until this statement ends,
    // so the previous source stays alive while the constructor uses it.
    auto source = std::make_shared<const CompositionFrameSource>(spec, assetRoot, options_.rendererPool,
                                                                 options_.device3D, currentSource(current).get(), stop);
    return std::make_shared<LivePreview>(
        CompositionPreview::make(std::move(source), spec.audio, assetRoot, carrier, options_.threads));
}

// Builds the source with the same arguments as `make` but needs no carrier or audio, so a changed
// picture can go into a running preview through `setFrameSource`.
std::shared_ptr<EditorFrameSource> LivePreviewFactory::makeFrameSource(
    const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot, const EditorPreview* current,
    std::stop_token stop) {
    return std::make_shared<LiveFrameSource>(std::make_shared<const CompositionFrameSource>(
        spec, assetRoot, options_.rendererPool, options_.device3D, currentSource(current).get(), stop));
}

void LivePreviewFactory::removeAllRenderers() {
    if (options_.rendererPool) options_.rendererPool->removeAll();
}

void LivePreviewFactory::setLiveMode(bool on) {
    if (options_.rendererPool) options_.rendererPool->setLiveMode(on);
}

void LivePreviewFactory::liveApply(const std::string& key, const DeviceScene3D& scene3D,
                                   const std::optional<DevicePlacementSpec>& placement) {
    if (options_.rendererPool) options_.rendererPool->liveApply(key, scene3D, placement);
}

}  // namespace klipo
